// The measurement hardware link: start-up with firmware download over the
// kit's link session, then register, FIFO and revision transfers.
#include "link.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "firmware.h"
#include "measlink/measlink.h"
#include "rfmeas/boundary.h"
#include "usbkit/kit.h"
#include "usbkit/link_session.h"

using namespace usbkit;

namespace measlink {

namespace {

constexpr std::uint16_t kVendor = 0x04B4;
constexpr std::uint16_t kProductBare = 0x8613;
constexpr std::uint16_t kProductFirmware = 0x1004;
constexpr std::uint32_t kPipeRegOut = 0x02;
constexpr std::uint32_t kPipeRegIn = 0x84;
constexpr std::uint32_t kPipeFifo = 0x86;
constexpr std::uint32_t kPipeRevOut = 0x01;
constexpr std::uint32_t kPipeRevIn = 0x81;
constexpr std::uint32_t kTransferTimeoutMs = 3000;
constexpr auto kAttachWait = std::chrono::milliseconds(20000);
constexpr std::uint32_t kStagingBytes = 16384;
constexpr int kFifoReads = 10;
constexpr int kRecoveryRounds = 30;

LinkSession g_session({kTransferTimeoutMs, false, nullptr});
std::atomic<bool> g_revision_retried{false};
alignas(4) std::uint8_t g_staging[kStagingBytes];

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t write_register(std::uint32_t address, std::uint32_t value) {
    std::uint8_t message[8];
    put32(message, address);
    put32(message + 4, value);
    std::uint32_t transferred = 0;
    return g_session.transfer(kPipeRegOut, false, message, sizeof message, &transferred);
}

std::uint32_t start() {
    static const MatchEntry kMatch[2] = {{kVendor, kProductBare, 0, 0, 0, 0, 0},
                                         {kVendor, kProductFirmware, 0, 0, 0, 0, 0}};
    std::uint32_t status = g_session.open(kMatch, 2);
    if (status != KIT_OK) return status;
    if ((status = g_session.wait_attach(kAttachWait)) != KIT_OK) return status;

    std::uint16_t product = 0;
    DeviceHandle first = nullptr;
    if (g_session.first_device(&product, &first) && product == kProductBare) {
        // The result is not examined: the wait below tells whether the firmware came up.
        download_firmware(first, firmware_path(), true);
        if ((status = g_session.wait_attach(kAttachWait)) != KIT_OK) return status;
    }
    g_session.make_active_current();
    return KIT_OK;
}

}  // namespace

void rearm_revision_retry() { g_revision_retried.store(false); }

unsigned device_count() { return g_session.device_count(); }

}  // namespace measlink

using namespace measlink;

extern "C" {

MEASLINK_API int magInitLib(void) {
    return rfmeas::guarded<int>(
        MEASLINK_USB_FAILURE,
        [&]() -> int {
            // A second start begins from scratch; a failed one releases everything it made.
            const std::uint32_t status = start();
            if (status != KIT_OK) g_session.close();
            return map_status(status);
        },
        [] { g_session.close(); });
}

MEASLINK_API int magCloseLib(void) {
    return rfmeas::guarded<int>(MEASLINK_OK, [&]() -> int {
        g_session.close();
        return MEASLINK_OK;
    });
}

MEASLINK_API int isMeasHWReady(void) {
    return rfmeas::guarded<int>(0, [&]() -> int { return g_session.attached(); });
}

MEASLINK_API int WriteSharedMemAddr(int address, int value) {
    return rfmeas::guarded<int>(MEASLINK_USB_FAILURE, [&]() -> int {
        if (!g_session.attached()) return MEASLINK_NOT_READY;
        return map_status(
            write_register(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(value)));
    });
}

MEASLINK_API int ReadSharedMemAddr(int address, int* value) {
    return rfmeas::guarded<int>(MEASLINK_READ_FAILED, [&]() -> int {
        if (value == nullptr) return MEASLINK_READ_FAILED;
        if (!g_session.attached()) {
            *value = -1;
            return MEASLINK_NOT_READY;
        }
        *value = 0;
        std::uint8_t request[4];
        put32(request, static_cast<std::uint32_t>(address));
        std::uint8_t reply[4] = {0, 0, 0, 0};
        std::uint32_t transferred = 0;
        const std::uint32_t sent = g_session.transfer(kPipeRegOut, false, request, 4, &transferred);
        const std::uint32_t received = g_session.transfer(kPipeRegIn, true, reply, 4, &transferred);
        if (sent != KIT_OK || received != KIT_OK) {
            *value = -1;
            return MEASLINK_READ_FAILED;
        }
        *value = static_cast<int>(get32(reply));
        return MEASLINK_OK;
    });
}

MEASLINK_API int WriteMultiple(const uint32_t* words, int count) {
    return rfmeas::guarded<int>(MEASLINK_USB_FAILURE, [&]() -> int {
        if (!g_session.attached()) return MEASLINK_NOT_READY;
        if (count < 0 || count > 0x1FFFFFFF || (words == nullptr && count > 0)) return MEASLINK_USB_FAILURE;
        std::uint32_t transferred = 0;
        // An outgoing transfer only reads the buffer.
        return map_status(g_session.transfer(kPipeRegOut, false, const_cast<uint32_t*>(words),
                                             static_cast<std::uint32_t>(count) * 4, &transferred));
    });
}

MEASLINK_API int GetFifoData(int count, uint32_t* words) {
    return rfmeas::guarded<int>(MEASLINK_USB_FAILURE, [&]() -> int {
        if (!g_session.attached()) return MEASLINK_NOT_READY;
        // The count is checked before it is scaled: a large count would wrap to a small byte size.
        if (count < 0 || count > static_cast<int>(kStagingBytes / 4) || (words == nullptr && count > 0))
            return MEASLINK_FIFO_COUNT_INVALID;
        const std::uint32_t bytes = static_cast<std::uint32_t>(count) * 4u;
        std::memset(g_staging, 0, bytes);
        if (count == 0) return MEASLINK_OK;

        std::uint32_t status = 0;
        std::uint32_t transferred = 0;
        status = g_session.read_full(kPipeFifo, g_staging, bytes, kFifoReads, &transferred);
        if (status == KIT_OK && transferred == bytes) {
            std::memcpy(words, g_staging, bytes);
            return MEASLINK_OK;
        }

        static const std::uint32_t kRecovery[8][2] = {{0x5C, 0},   {0x50, 3},  {0x50, 0}, {0x38, 16},
                                                      {0x3C, 300}, {0x38, 32}, {0x38, 0}, {0x5C, 4}};
        for (int round = 0; round < kRecoveryRounds; ++round) {
            for (const auto& w : kRecovery) write_register(w[0], w[1]);
            transferred = 0;
            status = g_session.transfer(kPipeFifo, true, g_staging, 16, &transferred);
            if (transferred == 16) break;
        }
        std::memset(words, 0, bytes);
        return status == KIT_OK ? MEASLINK_FIFO_RECOVERED : map_status(status);
    });
}

MEASLINK_API int ClearUSB(void) {
    return rfmeas::guarded<int>(MEASLINK_USB_FAILURE, [&]() -> int {
        g_session.halt(kPipeRegOut);
        g_session.halt(kPipeFifo);
        g_session.reset_pipe(kPipeRegOut);
        return map_status(g_session.reset_pipe(kPipeFifo));
    });
}

MEASLINK_API int ReadCypressRevision(uint16_t* revision) {
    return rfmeas::guarded<int>(MEASLINK_USB_FAILURE, [&]() -> int {
        if (revision == nullptr) return static_cast<int>(KIT_INVALID_PARAMETER);
        static const std::uint8_t kRequest[5] = {0x52, 0x00, 0x00, 0x00, 0x20};
        std::uint8_t request[5];
        std::memcpy(request, kRequest, sizeof request);
        std::uint32_t transferred = 0;
        g_session.transfer(kPipeRevOut, false, request, sizeof request, &transferred);
        std::uint8_t reply[7] = {};
        transferred = 0;
        std::uint32_t status = g_session.transfer(kPipeRevIn, true, reply, sizeof reply, &transferred);
        if (transferred != sizeof reply && !g_revision_retried.exchange(true)) {
            std::memset(reply, 0, sizeof reply);
            transferred = 0;
            status = g_session.transfer(kPipeRevIn, true, reply, sizeof reply, &transferred);
        }
        if (status == KIT_OK) {
            for (int i = 0; i < 7; ++i) revision[i] = reply[i];
            return 0;
        }
        static const char kFallback[] = "X.00.01";
        for (int i = 0; i < 7; ++i)
            revision[i] = static_cast<uint16_t>(static_cast<unsigned char>(kFallback[i]));
        return status == KIT_TIME_OUT ? 0 : static_cast<int>(status);
    });
}

}  // extern "C"
