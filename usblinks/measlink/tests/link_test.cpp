// The measurement link against the simulated bus: start-up, exact bytes on the
// pipes, every result code, the FIFO recovery and the revision query.
#include "link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "firmware.h"
#include "hexfiles.h"
#include "measlink/measlink.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

using namespace hexfiles;
namespace sim = usbkit::sim;
using usbkit::AllocSite;

namespace {

// Calls the link's exported functions against a simulated bus and checks their results together
// with the exact bytes on each pipe. The fixture sets up the process-wide state, which is the
// backend, the wait limit, the revision retry, the failing allocations and the firmware path, and
// puts it back afterwards. Most tests start the link with a plugged device, clear the log, and
// then compare the logged transfers with words spelled low byte first by le32. A table provokes
// the result codes one by one, and the last tests need no started link.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// Leaves out control transfers, so the counts in the tests cover only the register, FIFO and
// revision pipes.
std::vector<sim::TransferRecord> bulk_log() {
    std::vector<sim::TransferRecord> out;
    for (auto& r : sim::transfers())
        if (!r.control) out.push_back(r);
    return out;
}

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        sim::reset();
        usbkit::set_wait_cap(std::chrono::milliseconds(5000));
        // The retry works once per process; without re-arming it, the revision tests would depend
        // on the order in which tests run.
        measlink::rearm_revision_retry();
    }
    void TearDown() override {
        // Closes the link while the simulated bus still has its devices; the reset comes after. A
        // test that never started the link may end here too, as closing then also succeeds.
        magCloseLib();
        sim::reset();
        usbkit::set_wait_cap(std::chrono::milliseconds(0));
        for (auto site : {AllocSite::DeviceNode, AllocSite::SyncObject, AllocSite::FirmwareImage})
            usbkit::fail_allocations(site, 0);
        measlink::set_firmware_path_override("");
    }

    // A started link with the measurement firmware device.
    void start_with_device() {
        device_ = std::make_shared<sim::MeasDevice>();
        id_ = sim::plug(device_);
        ASSERT_EQ(magInitLib(), MEASLINK_OK);
        // The transfers of the start-up itself would otherwise shift the counts and indexes used
        // by the tests.
        sim::clear_transfers();
    }

    std::shared_ptr<sim::MeasDevice> device_;
    sim::DeviceId id_ = 0;
};

TEST_F(Link, StartUpLoadsFirmwareAndWaitsForReEnumeration) {
    std::string text;
    // 48 records of 16 bytes, contiguous from 0 and all below 0x2000, so no loader is needed.
    for (unsigned a = 0; a < 0x300; a += 16) text += data(static_cast<std::uint16_t>(a), pattern(16, a));
    TempFile file(text + eof());
    measlink::set_firmware_path_override(file.path());
    auto fx2 = std::make_shared<sim::Fx2Device>();
    sim::plug(fx2);

    ASSERT_EQ(magInitLib(), MEASLINK_OK);
    EXPECT_EQ(isMeasHWReady(), 1);
    // The bare chip has left the list and only its successor is counted.
    EXPECT_EQ(measlink::device_count(), 1u);
    auto successor = std::dynamic_pointer_cast<sim::MeasDevice>(fx2->successor());
    ASSERT_NE(successor, nullptr);
    const auto memory = fx2->memory();
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin(), memory.begin() + 16), pattern(16, 0));

    // The link now talks to the re-enumerated device.
    ASSERT_EQ(WriteSharedMemAddr(0x40, 1234), MEASLINK_OK);
    EXPECT_EQ(successor->reg(0x40), 1234u);
}

TEST_F(Link, StartUpWithFirmwareRunningDownloadsNothing) {
    start_with_device();
    EXPECT_EQ(isMeasHWReady(), 1);
    for (const auto& r : sim::transfers()) EXPECT_FALSE(r.control);
}

TEST_F(Link, StartUpFailures) {
    // Several steps below wait until the limit runs out, so it is cut to 20 ms.
    usbkit::set_wait_cap(std::chrono::milliseconds(20));
    EXPECT_EQ(magInitLib(), MEASLINK_TIMEOUT) << "no device on the bus";
    EXPECT_EQ(isMeasHWReady(), 0);

    // A bare FX2 whose firmware file is missing never re-enumerates.
    measlink::set_firmware_path_override("/nonexistent/fw.hex");
    sim::plug(std::make_shared<sim::Fx2Device>());
    EXPECT_EQ(magInitLib(), MEASLINK_TIMEOUT);
    EXPECT_NE(std::strstr(measlink::download_diagnostic(), "Can't open /nonexistent/fw.hex"), nullptr);
    EXPECT_EQ(measlink::device_count(), 0u) << "released on failure";
    sim::reset();

    // A device refused because its list node cannot be allocated.
    usbkit::fail_allocations(AllocSite::DeviceNode, 1);
    sim::plug(std::make_shared<sim::MeasDevice>());
    EXPECT_EQ(magInitLib(), MEASLINK_TIMEOUT);

    // Events and the mutex cannot be created: insufficient resources.
    usbkit::fail_allocations(AllocSite::SyncObject, 1);
    // Unlike a missing device, this failure does not wait: without its events the link cannot
    // start at all.
    EXPECT_EQ(magInitLib(), MEASLINK_USB_FAILURE);

    // With the allocation working again the same device is taken.
    EXPECT_EQ(magInitLib(), MEASLINK_OK);

    // With no backend there is no bus to wait for, which is why this is a USB failure and not a
    // time-out.
    usbkit::select_backend(usbkit::BackendKind::None);
    EXPECT_EQ(magInitLib(), MEASLINK_USB_FAILURE);
    EXPECT_EQ(magCloseLib(), MEASLINK_OK);
    // Closing a link that is already closed succeeds as well.
    EXPECT_EQ(magCloseLib(), MEASLINK_OK);
}

TEST_F(Link, RegisterWriteSendsAddressThenValue) {
    start_with_device();
    // The value does not fit a positive int; the cast keeps its bits, and those are what the pipe
    // must carry.
    ASSERT_EQ(WriteSharedMemAddr(0x12345678, static_cast<int>(0x9ABCDEF0u)), MEASLINK_OK);
    const auto log = bulk_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pipe, 0x02u);
    EXPECT_FALSE(log[0].read);
    EXPECT_EQ(log[0].data, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}));
    EXPECT_EQ(device_->reg(0x12345678), 0x9ABCDEF0u);
}

// A read takes two transfers: the address goes out on pipe 0x02 and the value comes back on 0x84,
// where the top bit marks the direction to the host. The value -5 travels as 0xFFFFFFFB, so the
// sign survives the trip.
TEST_F(Link, RegisterReadRoundTrip) {
    start_with_device();
    ASSERT_EQ(WriteSharedMemAddr(0x1C, -5), MEASLINK_OK);
    sim::clear_transfers();
    int value = 0;
    ASSERT_EQ(ReadSharedMemAddr(0x1C, &value), MEASLINK_OK);
    EXPECT_EQ(value, -5);
    const auto log = bulk_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].pipe, 0x02u);
    EXPECT_EQ(log[0].data, le32({0x1C}));
    EXPECT_EQ(log[1].pipe, 0x84u);
    EXPECT_TRUE(log[1].read);
    EXPECT_EQ(log[1].data, le32({0xFFFFFFFBu}));
}

// No address is put in front, unlike a register write: three words give exactly 12 bytes.
TEST_F(Link, MultipleWriteSendsTheWordsAsTheyAre) {
    start_with_device();
    const std::uint32_t words[3] = {0x01020304, 0xA0B0C0D0, 7};
    ASSERT_EQ(WriteMultiple(words, 3), MEASLINK_OK);
    const auto log = bulk_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pipe, 0x02u);
    EXPECT_EQ(log[0].data, le32({0x01020304, 0xA0B0C0D0, 7}));
    EXPECT_EQ(device_->multi_words(), std::vector<std::uint32_t>(words, words + 3));
}

TEST_F(Link, FifoReadDeliversTheWords) {
    start_with_device();
    // 4096 is the largest count that is accepted; the table below shows 4097 being refused.
    std::vector<std::uint32_t> expected(4096);
    // The odd multiplier gives each word a different value, so a lost or swapped word is noticed.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint32_t>(i * 2654435761u);
    device_->push_fifo(expected);
    std::vector<std::uint32_t> words(4096);
    ASSERT_EQ(GetFifoData(4096, words.data()), MEASLINK_OK);
    EXPECT_EQ(words, expected);

    sim::clear_transfers();
    // A count of 0 succeeds without using the buffer or the bus, so null is allowed here.
    EXPECT_EQ(GetFifoData(0, nullptr), MEASLINK_OK);
    EXPECT_TRUE(sim::transfers().empty());
}

// The recovery sequence as it must appear on pipe 2.
const std::vector<std::vector<std::uint8_t>>& recovery_writes() {
    // Each entry is one register write, an address word followed by a value word. The order is
    // part of the check.
    static const std::vector<std::vector<std::uint8_t>> writes = {
        le32({0x5C, 0}),   le32({0x50, 3}),  le32({0x50, 0}), le32({0x38, 16}),
        le32({0x3C, 300}), le32({0x38, 32}), le32({0x38, 0}), le32({0x5C, 4})};
    return writes;
}

TEST_F(Link, FifoShortReadsRunTheRecoverySequence) {
    start_with_device();
    device_->push_fifo(std::vector<std::uint32_t>(20, 0x55AA55AA));
    // Ten reads in a row return 4 bytes instead of the 32 asked for, and the tenth is what starts
    // the recovery.
    sim::inject({sim::FaultKind::ShortRead, 0x86, 0, 10, 4, 0});
    std::vector<std::uint32_t> words(8, 0xDEADBEEF);
    EXPECT_EQ(GetFifoData(8, words.data()), MEASLINK_FIFO_RECOVERED);
    // After a recovery the caller gets zeros, not the partial data and not the old contents of the
    // buffer.
    EXPECT_EQ(words, std::vector<std::uint32_t>(8, 0));

    const auto log = bulk_log();
    // Ten short reads, the eight recovery writes and one read of 16 bytes that ends the recovery.
    ASSERT_EQ(log.size(), 10u + 8u + 1u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(log[i].pipe, 0x86u);
        EXPECT_TRUE(log[i].read);
        EXPECT_EQ(log[i].data.size(), 4u);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(log[10 + i].pipe, 0x02u);
        EXPECT_EQ(log[10 + i].data, recovery_writes()[i]);
    }
    EXPECT_EQ(log[18].pipe, 0x86u);
    EXPECT_EQ(log[18].data.size(), 16u);
}

TEST_F(Link, FifoRecoveryGivesUpAfterThirtyRounds) {
    start_with_device();  // the FIFO stays empty: every read is short
    std::vector<std::uint32_t> words(2, 1);
    EXPECT_EQ(GetFifoData(2, words.data()), MEASLINK_FIFO_RECOVERED);
    EXPECT_EQ(words, std::vector<std::uint32_t>(2, 0));
    const auto log = bulk_log();
    // A round is eight writes and one read, so 30 rounds add 270 transfers to the first ten.
    EXPECT_EQ(log.size(), 10u + 30u * 9u);
}

TEST_F(Link, FifoCountWhoseByteSizeWrapsIsRefused) {
    start_with_device();
    device_->push_fifo({0x11111111});
    std::uint32_t words[2] = {7, 7};
    // 0x40000001 words is 4 bytes once multiplied in 32 bits: must not pass as one word.
    EXPECT_EQ(GetFifoData(0x40000001, words), MEASLINK_FIFO_COUNT_INVALID);
    // This count wraps as well: 0x7FFFFFFF * 4 is 0x1FFFFFFFC, which leaves 0xFFFFFFFC in 32 bits.
    EXPECT_EQ(GetFifoData(0x7FFFFFFF, words), MEASLINK_FIFO_COUNT_INVALID);
    EXPECT_TRUE(sim::transfers().empty());
    // A refused count leaves the buffer as it was, whereas a read that fails fills it with zeros.
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(device_->fifo_size(), 1u);
}

TEST_F(Link, FifoReadWithFailingRecoveryReturnsTheMappedStatus) {
    start_with_device();
    // Enough time-outs for the first ten reads and for the one read in each of the 30 rounds. When
    // that last read fails outright, its status is returned, while a FIFO that merely stays empty
    // still reports a recovery.
    sim::inject({sim::FaultKind::Timeout, 0x86, 0, 10 + 30, 0, 0});
    std::vector<std::uint32_t> words(4, 9);
    EXPECT_EQ(GetFifoData(4, words.data()), MEASLINK_TIMEOUT);
    EXPECT_EQ(words, std::vector<std::uint32_t>(4, 0));
}

TEST_F(Link, RevisionIsWidenedTo16BitCharacters) {
    start_with_device();
    // One element more than the seven characters that are written, so that a write past them
    // shows.
    std::uint16_t revision[8];
    std::fill(std::begin(revision), std::end(revision), 0xFFFF);
    ASSERT_EQ(ReadCypressRevision(revision), 0);
    const std::u16string expected = u"1.04.02";
    EXPECT_EQ(std::u16string(revision, revision + 7), expected);
    EXPECT_EQ(revision[7], 0xFFFF) << "no terminator is written";
    const auto log = bulk_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].pipe, 0x01u);
    EXPECT_EQ(log[0].data, (std::vector<std::uint8_t>{0x52, 0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(log[1].pipe, 0x81u);
}

TEST_F(Link, RevisionFallBackAndTheOneTimeRetry) {
    start_with_device();
    std::uint16_t revision[7];
    // Two faults, one for the read and one for its retry, so the call has to use the fixed text.
    sim::inject({sim::FaultKind::Timeout, 0x81, 0, 2, 0, 0});
    EXPECT_EQ(ReadCypressRevision(revision), 0) << "a time-out still reports success";
    EXPECT_EQ(std::u16string(revision, revision + 7), u"X.00.01");
    EXPECT_EQ(bulk_log().size(), 3u) << "request, read, one retry";

    sim::clear_transfers();
    // A single fault is enough now: the retry is spent, so the first stall ends the call.
    sim::inject({sim::FaultKind::Stall, 0x81, 0, 1, 0, 0});
    // This call returns the kit's status itself, not a mapped result code. The cast makes the
    // comparison unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(ReadCypressRevision(revision)), usbkit::KIT_STALL);
    EXPECT_EQ(std::u16string(revision, revision + 7), u"X.00.01");
    EXPECT_EQ(bulk_log().size(), 2u) << "no second retry in the life of the library";
}

TEST_F(Link, DetachClearsReadyUntilTheNextAttach) {
    start_with_device();
    sim::unplug(id_);
    // The checks below hold only once the link has handled the detach.
    sim::settle();
    EXPECT_EQ(isMeasHWReady(), 0);
    EXPECT_EQ(measlink::device_count(), 0u);
    int value = 7;
    EXPECT_EQ(ReadSharedMemAddr(0, &value), MEASLINK_NOT_READY);
    // A failed read stores -1, so the caller does not keep an old value.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(WriteSharedMemAddr(0, 0), MEASLINK_NOT_READY);
    EXPECT_TRUE(sim::transfers().empty());
    EXPECT_EQ(ClearUSB(), MEASLINK_DEVICE_NOT_FOUND) << "goes to the kit with the last handle";

    auto again = std::make_shared<sim::MeasDevice>();
    sim::plug(again);
    sim::settle();
    // The link takes the new device without a second magInitLib.
    EXPECT_EQ(isMeasHWReady(), 1);
    EXPECT_EQ(WriteSharedMemAddr(4, 5), MEASLINK_OK);
    EXPECT_EQ(again->reg(4), 5u);
}

// Every result code, each provoked by a fault on the bus or a bad argument.
struct CodeCase {
    const char* name;
    // Runs after the link has started, with the id of the plugged device; call then makes the one
    // call whose result is compared.
    std::function<void(sim::DeviceId)> arrange;
    std::function<int()> call;
    int expected;
};

// Takes the id only to fit the signature of arrange.
void no_fault(sim::DeviceId) {}
std::function<void(sim::DeviceId)> fault(sim::FaultKind kind, std::uint32_t pipe, std::uint32_t status = 0) {
    // Copies its arguments, because the returned function runs long after fault has ended. The
    // fault hits the first matching transfer and then is used up.
    return [=](sim::DeviceId) { sim::inject({kind, pipe, 0, 1, 0, status}); };
}
void detached(sim::DeviceId id) {
    sim::unplug(id);
    sim::settle();
}
int write_reg() { return WriteSharedMemAddr(1, 2); }
int read_reg() {
    int v = 0;
    return ReadSharedMemAddr(1, &v);
}
int fifo(int count) {
    // One word more than the limit, so the case with 4097 words passes a buffer of the size it
    // claims.
    static std::uint32_t words[4097];
    return GetFifoData(count, words);
}
int multi() {
    const std::uint32_t w[2] = {1, 2};
    return WriteMultiple(w, 2);
}

class LinkResultCode : public Link, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(LinkResultCode, IsReturned) {
    start_with_device();
    // The fault is set only after the start-up, so it meets the call under test and not an earlier
    // transfer.
    GetParam().arrange(id_);
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// The same fault can give different codes. A stall on pipe 0x02 is MEASLINK_STALL for a write but
// MEASLINK_READ_FAILED for a register read, and on 0x86 it leads a FIFO read into recovery. A
// negative count is MEASLINK_FIFO_COUNT_INVALID for the FIFO but MEASLINK_USB_FAILURE for
// WriteMultiple. After a detach ClearUSB reports MEASLINK_DEVICE_NOT_FOUND, the other calls
// MEASLINK_NOT_READY.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkResultCode,
    ::testing::Values(
        CodeCase{"WriteOk", no_fault, write_reg, MEASLINK_OK},
        CodeCase{"FifoTooMany", no_fault, [] { return fifo(4097); }, MEASLINK_FIFO_COUNT_INVALID},
        CodeCase{"FifoNegative", no_fault, [] { return fifo(-1); }, MEASLINK_FIFO_COUNT_INVALID},
        CodeCase{"FifoNoBuffer", no_fault, [] { return GetFifoData(1, nullptr); },
                 MEASLINK_FIFO_COUNT_INVALID},
        CodeCase{"FifoStall", fault(sim::FaultKind::Stall, 0x86), [] { return fifo(1); },
                 MEASLINK_FIFO_RECOVERED},
        CodeCase{"ReadRequestFails", fault(sim::FaultKind::Stall, 0x02), read_reg, MEASLINK_READ_FAILED},
        CodeCase{"ReadReplyTimesOut", fault(sim::FaultKind::Timeout, 0x84), read_reg, MEASLINK_READ_FAILED},
        CodeCase{"WriteDetached", detached, write_reg, MEASLINK_NOT_READY},
        CodeCase{"ReadDetached", detached, read_reg, MEASLINK_NOT_READY},
        CodeCase{"MultiDetached", detached, multi, MEASLINK_NOT_READY},
        CodeCase{"FifoDetached", detached, [] { return fifo(1); }, MEASLINK_NOT_READY},
        CodeCase{"WriteTimeout", fault(sim::FaultKind::Timeout, 0x02), write_reg, MEASLINK_TIMEOUT},
        CodeCase{"WriteDetachMidTransfer", fault(sim::FaultKind::DetachMidTransfer, 0x02), write_reg,
                 MEASLINK_DEVICE_NOT_FOUND},
        CodeCase{"MultiStall", fault(sim::FaultKind::Stall, 0x02), multi, MEASLINK_STALL},
        CodeCase{"WriteOtherStatus", fault(sim::FaultKind::Status, 0x02, usbkit::KIT_IO_ERROR), write_reg,
                 MEASLINK_USB_FAILURE},
        CodeCase{"MultiNegativeCount", no_fault, [] { return WriteMultiple(nullptr, -1); },
                 MEASLINK_USB_FAILURE},
        CodeCase{"ClearOk", no_fault, ClearUSB, MEASLINK_OK},
        CodeCase{"ClearResetStalls", fault(sim::FaultKind::Stall, 0x86), ClearUSB, MEASLINK_STALL},
        CodeCase{"ClearDetached", detached, ClearUSB, MEASLINK_DEVICE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<CodeCase>& param_info) { return std::string(param_info.param.name); });

TEST(LinkResults, EveryCodeHasAUniqueName) {
    std::set<std::string> names;
    for (int i = 0; i < measlink::kResultCodeCount; ++i) {
        const char* name = measlink::result_name(measlink::kResultCodes[i]);
        ASSERT_NE(name, nullptr) << measlink::kResultCodes[i];
        names.insert(name);
    }
    // The set drops duplicates, so equal sizes mean that no two codes share a name.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(measlink::kResultCodeCount));
    for (int unused : {1, 49, 54, 55, 60, -1}) EXPECT_EQ(measlink::result_name(unused), nullptr) << unused;
}

TEST(LinkResults, KitStatusesMapOntoResultCodes) {
    EXPECT_EQ(measlink::map_status(0), MEASLINK_OK);
    EXPECT_EQ(measlink::map_status(0x20000015), MEASLINK_TIMEOUT);
    EXPECT_EQ(measlink::map_status(0x2000000F), MEASLINK_DEVICE_NOT_FOUND);
    EXPECT_EQ(measlink::map_status(0xC0000004), MEASLINK_STALL);
    // Walks the kit's whole status table, so a status added there is checked for the general
    // failure code without a change here.
    for (std::size_t i = 0; i < usbkit::status_table_size(); ++i) {
        const std::uint32_t s = usbkit::status_table_code(i);
        if (s != 0 && s != 0x20000015 && s != 0x2000000F && s != 0xC0000004) {
            EXPECT_EQ(measlink::map_status(s), MEASLINK_USB_FAILURE) << std::hex << s;
        }
    }
}

// Uses no fixture and never starts the link, so the calls must cope with a link that has no
// device. The 3 put in first shows that -1 is really stored.
TEST(LinkNotStarted, CallsBeforeAnyAttachReturnNotReady) {
    int value = 3;
    EXPECT_EQ(ReadSharedMemAddr(0, &value), MEASLINK_NOT_READY);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(isMeasHWReady(), 0);
    EXPECT_EQ(magCloseLib(), MEASLINK_OK);
}

}  // namespace
