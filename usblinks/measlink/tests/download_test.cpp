// The download protocol against the simulated FX2: chunking, CPU control,
// the loader path with a stand-in loader, failures, and the fw.hex location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "firmware.h"
#include "hexfiles.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

using namespace measlink;
using namespace hexfiles;
namespace sim = usbkit::sim;

namespace {

using SetupPacket = std::array<std::uint8_t, 8>;

SetupPacket setup_of(std::uint8_t request, std::uint16_t value, std::uint16_t length) {
    return {0x40, request, static_cast<std::uint8_t>(value),  static_cast<std::uint8_t>(value >> 8),
            0,    0,       static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        sim::reset();
    }
    void TearDown() override {
        sim::reset();
        usbkit::fail_allocations(usbkit::AllocSite::FirmwareImage, 0);
    }

    std::shared_ptr<sim::Fx2Device> plug_fx2(std::vector<std::uint8_t> signature = {}) {
        auto fx2 = std::make_shared<sim::Fx2Device>(nullptr, std::move(signature));
        id_ = sim::plug(fx2);
        return fx2;
    }
    usbkit::DeviceHandle handle() const { return sim::handle_of(id_); }

    sim::DeviceId id_ = 0;
};

TEST_F(Download, BufferGoesOutIn64ByteChunks) {
    auto fx2 = plug_fx2();
    const auto bytes = pattern(130, 7);
    ASSERT_TRUE(download_buffer(handle(), kRequestInternal, 0x0100, bytes.data(), 130));
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 3u);
    const std::uint16_t lengths[3] = {64, 64, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(log[i].control);
        EXPECT_EQ(log[i].setup, setup_of(0xA0, static_cast<std::uint16_t>(0x0100 + 64 * i), lengths[i]));
        EXPECT_EQ(log[i].data,
                  std::vector<std::uint8_t>(bytes.begin() + 64 * i, bytes.begin() + 64 * i + lengths[i]));
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), fx2->memory().begin() + 0x100));
}

TEST_F(Download, EmptyBufferSendsNothing) {
    plug_fx2();
    EXPECT_TRUE(download_buffer(handle(), kRequestInternal, 0, nullptr, 0));
    EXPECT_TRUE(sim::transfers().empty());
}

TEST_F(Download, FirmwareBelowLoaderBoundaryLoadsDirectlyAndReEnumerates) {
    auto fx2 = plug_fx2();
    TempFile file(data(0x0000, pattern(16, 1)) + data(0x0010, pattern(16, 2)) + data(0x0400, pattern(3, 3)) +
                  eof());
    ASSERT_TRUE(download_firmware(handle(), file.path(), true)) << download_diagnostic();
    EXPECT_STREQ(download_diagnostic(), "");

    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].setup, setup_of(0xA0, 0xE600, 1));
    EXPECT_EQ(log[0].data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(log[1].setup, setup_of(0xA0, 0x0000, 32));
    EXPECT_EQ(log[2].setup, setup_of(0xA0, 0x0400, 3));
    EXPECT_EQ(log[3].setup, setup_of(0xA0, 0xE600, 1));
    EXPECT_EQ(log[3].data, std::vector<std::uint8_t>{0});

    EXPECT_FALSE(fx2->cpu_held());
    ASSERT_NE(fx2->successor(), nullptr);
    const auto present = sim::devices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_NE(present[0], id_);
}

TEST_F(Download, HighSegmentsWithoutBuiltInLoaderFailBeforeSendingAnything) {
    plug_fx2();
    TempFile file(data(0x0000, pattern(16, 1)) + data(0x2000, pattern(16, 2)) + eof());
    EXPECT_FALSE(builtin_loader(true).present);
    EXPECT_FALSE(download_firmware(handle(), file.path(), true));
    EXPECT_NE(std::strstr(download_diagnostic(), "loader is not available"), nullptr)
        << download_diagnostic();
    EXPECT_TRUE(sim::transfers().empty());
}

// A stand-in loader of two adjacent records (merged into one block) and the
// closing record; the simulated FX2 recognises it by its first bytes.
struct StandInLoader {
    std::vector<LoaderRecord> records;
    LoaderImage image{};
    std::vector<std::uint8_t> bytes;
    StandInLoader() {
        records.resize(3);
        std::memset(records.data(), 0, records.size() * sizeof(LoaderRecord));
        bytes = pattern(96, 9);
        records[0].length = 64;
        records[0].address = 0;
        std::memcpy(records[0].data, bytes.data(), 64);
        records[1].length = 32;
        records[1].address = 64;
        std::memcpy(records[1].data, bytes.data() + 64, 32);
        records[2].end = 1;
        image = LoaderImage{records.data(), records.size(), true, "stand-in"};
    }
};

TEST_F(Download, HighSegmentsGoThroughTheLoader) {
    StandInLoader loader;
    auto fx2 = plug_fx2(std::vector<std::uint8_t>(loader.bytes.begin(), loader.bytes.begin() + 16));
    std::string text;
    for (unsigned a = 0; a < 0x100; a += 16)  // covers the loader's bytes
        text += data(static_cast<std::uint16_t>(a), pattern(16, a));
    text += data(0x2000, pattern(64, 20)) + data(0x2040, pattern(8, 21)) + data(0x3000, pattern(5, 22));
    text += eof();
    TempFile file(text);
    ASSERT_TRUE(download_firmware(handle(), file.path(), true, &loader.image)) << download_diagnostic();

    const auto log = sim::transfers();
    std::vector<SetupPacket> setups;
    for (const auto& r : log) setups.push_back(r.setup);
    const std::vector<SetupPacket> expected = {
        setup_of(0xA0, 0xE600, 1),                               // hold
        setup_of(0xA0, 0x0000, 64), setup_of(0xA0, 0x0040, 32),  // the loader as one 96-byte block
        setup_of(0xA0, 0xE600, 1),                               // release: the loader runs
        setup_of(0xA3, 0x2000, 64), setup_of(0xA3, 0x2040, 8),  setup_of(0xA3, 0x3000, 5),
        setup_of(0xA0, 0xE600, 1),  // hold
        setup_of(0xA0, 0x0000, 64), setup_of(0xA0, 0x0040, 64), setup_of(0xA0, 0x0080, 64),
        setup_of(0xA0, 0x00C0, 64), setup_of(0xA0, 0xE600, 1),  // release: the firmware runs
    };
    EXPECT_EQ(setups, expected);
    ASSERT_NE(fx2->successor(), nullptr);

    if (!intelhex_available()) GTEST_SKIP() << "python3-intelhex is not installed";
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(intelhex_image(file.path(), &reference));
    EXPECT_EQ(fx2->memory(), reference);
}

TEST_F(Download, DeviceImageMatchesPythonIntelHex) {
    if (!intelhex_available()) GTEST_SKIP() << "python3-intelhex is not installed";
    auto fx2 = plug_fx2();
    std::string text = record(2, 0, {0x00, 0x10}) + data(0x0005, pattern(77, 1));  // base 0x100
    text += record(2, 0, {0x00, 0x00});
    for (unsigned a = 0x400; a < 0x1800; a += 50) text += data(static_cast<std::uint16_t>(a), pattern(50, a));
    text += data(0x1FF0, pattern(16, 3)) + eof();
    TempFile file(text);
    ASSERT_TRUE(download_firmware(handle(), file.path(), true)) << download_diagnostic();
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(intelhex_image(file.path(), &reference));
    EXPECT_EQ(fx2->memory(), reference);
}

TEST_F(Download, FailedChunkStopsTheDownloadWithTheKitText) {
    auto fx2 = plug_fx2();
    TempFile file(data(0x0000, pattern(16, 1)) + data(0x0100, pattern(100, 2)) + eof());
    // The hold and the first segment pass; the first chunk of the second segment stalls.
    sim::inject({sim::FaultKind::Stall, 0, 2, 1, 0, 0});
    EXPECT_FALSE(download_firmware(handle(), file.path(), true));
    EXPECT_STREQ(
        download_diagnostic(),
        "DownLoadBuf: WDU_TransferDefaultPipe failed with status 0xc0000004 - Host controller: stall PID\n");
    EXPECT_EQ(sim::transfers().size(), 3u);  // nothing after the failed chunk
    EXPECT_TRUE(fx2->cpu_held());
    EXPECT_EQ(fx2->successor(), nullptr);
}

TEST_F(Download, MissingFileAndAllocationFailureReportTheirMessages) {
    plug_fx2();
    EXPECT_FALSE(download_firmware(handle(), "/nonexistent/fw.hex", true));
    EXPECT_NE(std::strstr(download_diagnostic(), "Can't open /nonexistent/fw.hex file."), nullptr);

    usbkit::fail_allocations(usbkit::AllocSite::FirmwareImage, 1);
    TempFile file(data(0, {1}) + eof());
    EXPECT_FALSE(download_firmware(handle(), file.path(), true));
    EXPECT_STREQ(download_diagnostic(), "DownloadFirmware: Insufficient resources\n");
    EXPECT_TRUE(sim::transfers().empty());
}

TEST_F(Download, EarlierEzUsbFamilyUsesItsCpucsAddress) {
    plug_fx2();
    EXPECT_TRUE(cpu_control(handle(), true, false));  // taken as a memory write by the FX2 model
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup, setup_of(0xA0, 0x7F92, 1));
}

TEST(FirmwarePath, IsBesideTheRunningExecutable) {
    set_firmware_path_override("");
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string expected(exe, static_cast<std::size_t>(n));
    expected = expected.substr(0, expected.rfind('/') + 1) + "fw.hex";
    EXPECT_EQ(firmware_path(), expected);
    set_firmware_path_override("/tmp/x.hex");
    EXPECT_EQ(firmware_path(), "/tmp/x.hex");
    set_firmware_path_override("");
}

}  // namespace
