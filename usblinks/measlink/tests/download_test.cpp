// The download protocol against the simulated FX2: chunking, CPU control,
// the built-in loader path for both families, failures, and the fw.hex location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "firmware.h"
#include "hexfiles.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

using namespace measlink;
using namespace hexfiles;
namespace sim = usbkit::sim;

namespace {

using SetupPacket = std::array<std::uint8_t, 8>;

// Builds the eight setup bytes of a vendor request to the device: value and length go low byte
// first and the index stays 0. setup_of(0xA0, 0xE600, 1) gives 40 A0 00 E6 00 00 01 00.
SetupPacket setup_of(std::uint8_t request, std::uint16_t value, std::uint16_t length) {
    return {0x40, request, static_cast<std::uint8_t>(value),  static_cast<std::uint8_t>(value >> 8),
            0,    0,       static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

// The simulator is reached through free functions, so its state outlives a test; it is reset on
// both sides of each one.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        sim::reset();
    }
    void TearDown() override {
        sim::reset();
        // An allocation failure that a test armed must not carry over into the next test.
        usbkit::fail_allocations(usbkit::AllocSite::FirmwareImage, 0);
    }

    // Remembers the id for handle() and returns the chip so that the test can look at its memory,
    // its CPU state and its successor.
    std::shared_ptr<sim::Fx2Device> plug_fx2(bool fx2_family = true) {
        auto fx2 = std::make_shared<sim::Fx2Device>(nullptr, fx2_family);
        id_ = sim::plug(fx2);
        return fx2;
    }
    // Refers to the device plugged last by plug_fx2, which must run first. The id stays that of
    // the original device even after it re-enumerates.
    usbkit::DeviceHandle handle() const { return sim::handle_of(id_); }

    sim::DeviceId id_ = 0;
};

// 130 bytes make chunks of 64, 64 and 2 at 0x0100, 0x0140 and 0x0180.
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
    // The log proves what was sent; this proves that it landed at the right place in the chip.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), fx2->memory().begin() + 0x100));
}

// A length of 0 succeeds before the pointer matters, so null is accepted here.
TEST_F(Download, EmptyBufferSendsNothing) {
    plug_fx2();
    EXPECT_TRUE(download_buffer(handle(), kRequestInternal, 0, nullptr, 0));
    EXPECT_TRUE(sim::transfers().empty());
}

// The records at 0x0000 and 0x0010 touch and merge into one 32-byte segment, while 0x0400 stays
// apart. With the hold and the release that makes four transfers, and as everything lies below
// 0x2000 no loader is sent.
TEST_F(Download, FirmwareBelowLoaderBoundaryLoadsDirectlyAndReEnumerates) {
    auto fx2 = plug_fx2();
    TempFile file(data(0x0000, pattern(16, 1)) + data(0x0010, pattern(16, 2)) + data(0x0400, pattern(3, 3)) +
                  eof());
    ASSERT_TRUE(download_firmware(handle(), file.path(), true)) << download_diagnostic();
    EXPECT_STREQ(download_diagnostic(), "");

    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 4u);
    // A one-byte write of 1 to 0xE600 holds the CPU; it has to come before the code is replaced,
    // and the matching 0 at the end starts the new code.
    EXPECT_EQ(log[0].setup, setup_of(0xA0, 0xE600, 1));
    EXPECT_EQ(log[0].data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(log[1].setup, setup_of(0xA0, 0x0000, 32));
    EXPECT_EQ(log[2].setup, setup_of(0xA0, 0x0400, 3));
    EXPECT_EQ(log[3].setup, setup_of(0xA0, 0xE600, 1));
    EXPECT_EQ(log[3].data, std::vector<std::uint8_t>{0});

    EXPECT_FALSE(fx2->cpu_held());
    ASSERT_NE(fx2->successor(), nullptr);
    const auto present = sim::devices();
    // Re-enumeration replaces the device instead of adding one: a single device is left, under a
    // new id.
    ASSERT_EQ(present.size(), 1u);
    EXPECT_NE(present[0], id_);
}

// Keeps only the setup packets, so a whole sequence of transfers can be compared in one check
// without its data.
std::vector<SetupPacket> setups_of(const std::vector<sim::TransferRecord>& log) {
    std::vector<SetupPacket> setups;
    for (const auto& r : log) setups.push_back(r.setup);
    return setups;
}

// The setups that write `length` bytes at `address` in 64-byte chunks.
void add_chunks(std::vector<SetupPacket>& out, std::uint8_t request, std::uint32_t address,
                std::uint32_t length) {
    // The last chunk carries the remainder: 72 bytes at 0x2000 become 64 at 0x2000 and 8 at
    // 0x2040.
    for (std::uint32_t at = 0; at < length; at += 64)
        out.push_back(setup_of(request, static_cast<std::uint16_t>(address + at),
                               static_cast<std::uint16_t>(std::min<std::uint32_t>(64, length - at))));
}

// What differs between the two chip families: cpucs is the address that holds and releases the
// CPU, and high lists pairs of address and length.
struct Family {
    bool fx2;
    std::uint16_t cpucs;
    // The file's segments from 0x2000 up, as the parse merges them.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> high;
};

// GoogleTest finds this overload by argument lookup and prints the family's name instead of raw
// bytes when a case fails.
void PrintTo(const Family& f, std::ostream* os) { *os << (f.fx2 ? "FX2" : "earlier EZ-USB"); }

class HighSegments : public Download, public ::testing::WithParamInterface<Family> {};

// Hold, loader, release, 0xA3 writes, hold, low segments, release; the
// simulated chip runs the loader only when it received exactly the library's
// image for its family, and the memory ends up as python3-intelhex reads the file.
TEST_P(HighSegments, LoadThroughTheBuiltInLoaderEndToEnd) {
    const Family f = GetParam();
    auto fx2 = plug_fx2(f.fx2);
    TempFile file(firmware_with_high_segments(f.fx2));
    ASSERT_TRUE(download_firmware(handle(), file.path(), f.fx2)) << download_diagnostic();
    EXPECT_STREQ(download_diagnostic(), "");

    // The expected length comes from the library's own image, so the test follows the loader if
    // its size changes.
    const LoaderRecord& loader = builtin_loader(f.fx2).records[0];
    std::vector<SetupPacket> expected = {setup_of(0xA0, f.cpucs, 1)};
    add_chunks(expected, 0xA0, 0, loader.length);
    expected.push_back(setup_of(0xA0, f.cpucs, 1));
    for (const auto& [address, length] : f.high) add_chunks(expected, 0xA3, address, length);
    expected.push_back(setup_of(0xA0, f.cpucs, 1));
    // The low code covers addresses from 0 up, where the loader itself sits, so it can go out only
    // after the 0xA3 writes are done and the CPU is held again. Its 64 records of 48 bytes merge
    // into one segment of 0xC00 bytes.
    add_chunks(expected, 0xA0, 0, 0xC00);
    expected.push_back(setup_of(0xA0, f.cpucs, 1));
    const auto log = sim::transfers();
    EXPECT_EQ(setups_of(log), expected);
    // Stops the test on a size mismatch, so front() and back() below are not called on an empty
    // log.
    ASSERT_EQ(log.size(), expected.size());
    const std::vector<std::uint8_t> hold{1}, run{0};
    EXPECT_EQ(log.front().data, hold);
    EXPECT_EQ(log.back().data, run);

    EXPECT_EQ(fx2->loader_starts(), 1u);
    EXPECT_EQ(fx2->refused(), 0u);
    ASSERT_NE(fx2->successor(), nullptr) << "the firmware runs and the device re-enumerates";

    // The skip comes after the protocol checks, so those still run on a machine without the Python
    // package.
    if (!intelhex_available()) GTEST_SKIP() << "python3-intelhex is not installed";
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(intelhex_image(file.path(), &reference));
    EXPECT_EQ(fx2->memory(), reference);
}

// The 72 bytes at 0x2000 are the merged records of 64 and 8 bytes, and 0x5000 is offset 0x4000 on
// a segment base of 0x1000. The last FX2 segment ends at 0xE1F0 + 16 = 0xE200, the last one of the
// other family at 0x10000.
INSTANTIATE_TEST_SUITE_P(
    Families, HighSegments,
    ::testing::Values(
        Family{true, 0xE600, {{0x2000, 72}, {0x3000, 5}, {0x5000, 40}, {0xE1F0, 16}}},
        Family{false,
               0x7F92,
               {{0x2000, 72}, {0x3000, 5}, {0x5000, 40}, {0x7B30, 16}, {0x8000, 20}, {0xFFF0, 16}}}),
    [](const ::testing::TestParamInfo<Family>& p) {
        return std::string(p.param.fx2 ? "Fx2" : "EarlierEzUsb");
    });

// The simulated chip's own checks: 0xA0 never reaches 0x2000-0xDFFF, 0xA3 is
// taken only from a running loader, and only the family's own loader runs.
TEST_F(Download, SimulatedChipRefusesWhatTheRealOneCannotDo) {
    const auto bytes = pattern(64, 5);
    const auto a0 = [&](std::uint32_t at, std::uint32_t n) {
        return download_buffer(handle(), kRequestInternal, at, bytes.data(), n);
    };
    const auto a3 = [&](std::uint32_t at, std::uint32_t n) {
        return download_buffer(handle(), kRequestLoader, at, bytes.data(), n);
    };
    auto fx2 = plug_fx2(true);
    EXPECT_TRUE(cpu_control(handle(), true, true));
    // 0x1FC0 + 64 ends exactly at 0x2000 and passes; starting one byte later, the same length
    // reaches into the refused range.
    EXPECT_TRUE(a0(0x1FC0, 64));
    EXPECT_TRUE(a0(0xE000, 64));
    EXPECT_FALSE(a0(0x1FC1, 64));
    EXPECT_FALSE(a0(0x2000, 1));
    EXPECT_FALSE(a0(0xDFFF, 1));
    EXPECT_FALSE(a3(0x2000, 64)) << "no loader runs while the CPU is held";
    // Three 0xA0 writes and one 0xA3 write were refused above.
    EXPECT_EQ(fx2->refused(), 4u);

    // The other family's loader is not this chip's loader: it runs as firmware.
    ASSERT_TRUE(load_loader(handle(), builtin_loader(false), true));
    EXPECT_EQ(fx2->loader_starts(), 0u);
    EXPECT_NE(fx2->successor(), nullptr);
    EXPECT_FALSE(a3(0x2000, 64));

    // A loader image with one byte changed does not run either.
    sim::reset();
    fx2 = plug_fx2(true);
    // Works on a copy, because the library's own image is used again further down.
    std::vector<LoaderRecord> changed(builtin_loader(true).records, builtin_loader(true).records + 2);
    changed[0].data[changed[0].length / 2] ^= 0x40;
    ASSERT_TRUE(load_loader(handle(), LoaderImage{changed.data(), changed.size(), "changed"}, true));
    EXPECT_EQ(fx2->loader_starts(), 0u);

    // The real one runs; it takes 0xA3 in its range until the CPU is held again.
    sim::reset();
    fx2 = plug_fx2(true);
    ASSERT_TRUE(load_loader(handle(), builtin_loader(true), true));
    EXPECT_EQ(fx2->loader_starts(), 1u);
    EXPECT_TRUE(a3(0x2000, 64));
    // 0xE1C0 + 64 ends exactly at 0xE200, the top of the loader's range; 0xE1C1 would pass it by
    // one byte, and 0x1FFF lies just below the bottom.
    EXPECT_TRUE(a3(0xE1C0, 64));
    EXPECT_FALSE(a3(0x1FFF, 1));
    EXPECT_FALSE(a3(0xE1C1, 64));
    EXPECT_TRUE(cpu_control(handle(), true, true));
    EXPECT_FALSE(a3(0x2000, 64));
}

// Loader records that follow each other go out as one block.
TEST_F(Download, AdjacentLoaderRecordsGoOutAsOneBlock) {
    plug_fx2();
    std::vector<LoaderRecord> records(3);
    // Zeroes the fields that are not set below, among them the first record's address and the end
    // marks of both data records.
    std::memset(records.data(), 0, records.size() * sizeof(LoaderRecord));
    const auto bytes = pattern(96, 9);
    records[0].length = 64;
    std::memcpy(records[0].data, bytes.data(), 64);
    records[1].length = 32;
    // Equals the end of the first record, which is what makes the two adjacent.
    records[1].address = 64;
    std::memcpy(records[1].data, bytes.data() + 64, 32);
    records[2].end = 1;
    ASSERT_TRUE(load_loader(handle(), LoaderImage{records.data(), records.size(), "stand-in"}, true));
    const std::vector<SetupPacket> expected = {
        setup_of(0xA0, 0xE600, 1),                               // hold
        setup_of(0xA0, 0x0000, 64), setup_of(0xA0, 0x0040, 32),  // one 96-byte block
        setup_of(0xA0, 0xE600, 1),                               // release
    };
    EXPECT_EQ(setups_of(sim::transfers()), expected);
}

// The first record lands at 0x0100 + 0x0005 = 0x0105. The run from 0x400 is 103 records of 50
// bytes, 5150 in all, which is more than one segment of 4096 can hold. The last record ends at
// 0x2000, so the file still loads without the loader.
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
    // The hold, the 16-byte segment and the stalled chunk, which is logged too. The remaining 36
    // bytes and the release are not sent.
    EXPECT_EQ(sim::transfers().size(), 3u);  // nothing after the failed chunk
    // With no release after the failure, the half-loaded code does not run.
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
    // Covers both failures above: the file is read before the first transfer, so neither one
    // touches the chip.
    EXPECT_TRUE(sim::transfers().empty());
}

TEST_F(Download, EarlierEzUsbFamilyUsesItsCpucsAddress) {
    auto chip = plug_fx2(false);
    // The last argument asks for release, so one byte goes to 0x7F92 instead of 0xE600.
    EXPECT_TRUE(cpu_control(handle(), false, false));
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup, setup_of(0xA0, 0x7F92, 1));
    EXPECT_FALSE(chip->cpu_held());
}

TEST(FirmwarePath, IsBesideTheRunningExecutable) {
    set_firmware_path_override("");
    char exe[4096];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string expected(exe, static_cast<std::size_t>(n));
    // Keeps the path up to and including its last slash: /a/b/test becomes /a/b/fw.hex.
    expected = expected.substr(0, expected.rfind('/') + 1) + "fw.hex";
    EXPECT_EQ(firmware_path(), expected);
    set_firmware_path_override("/tmp/x.hex");
    EXPECT_EQ(firmware_path(), "/tmp/x.hex");
    // The override is shared by the whole process, so it must not stay set for later tests.
    set_firmware_path_override("");
}

}  // namespace
