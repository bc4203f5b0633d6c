// Intel HEX parsing: fixed columns, segment building, and every malformed input.
#include <gtest/gtest.h>

#include <memory>

#include "firmware.h"
#include "hexfiles.h"

using namespace measlink;
using namespace hexfiles;

namespace {

// Runs the Intel HEX parser on small generated files and checks the image, the segment list and
// the diagnostic text. parse_text carries most tests: it writes the text to a scratch file, parses
// it into a new image and copies the message into the result, since the diagnostic is shared and a
// later parse can replace it. Tests of accepted input come first. A table then pairs malformed
// files with the exact message expected for each.
struct Parsed {
    bool ok;
    std::unique_ptr<FirmwareImage> fw;
    std::string message;
};

Parsed parse_text(const std::string& text) {
    TempFile file(text);
    Parsed p{false, std::make_unique<FirmwareImage>(), ""};
    // Without this, text left by an earlier parse could be taken for the message of this one.
    clear_diagnostic();
    p.ok = parse_hex_file(file.path(), *p.fw);
    p.message = download_diagnostic();
    return p;
}

TEST(HexParse, RecordsLandAtTheirAddressesAndChecksumIsNotRead) {
    const auto a = pattern(16, 1);
    std::string bad_checksum = data(0x0100, {0xAA, 0xBB});
    // The line ends in a newline, so its two checksum digits are third and second from the end.
    // The right value here is 98: 02 + 01 + 00 + 00 + AA + BB is 0x168, and its low byte negated
    // is 0x98.
    bad_checksum[bad_checksum.size() - 3] = '0';  // corrupt the checksum field
    bad_checksum[bad_checksum.size() - 2] = '0';
    const Parsed p = parse_text(data(0x0000, a) + bad_checksum + eof());
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_EQ(std::vector<std::uint8_t>(p.fw->image, p.fw->image + 16), a);
    EXPECT_EQ(p.fw->image[0x100], 0xAA);
    EXPECT_EQ(p.fw->image[0x101], 0xBB);
    // Bytes that no record covers read as 0.
    EXPECT_EQ(p.fw->image[0x102], 0);
    EXPECT_EQ(p.fw->segment_count, 2u);
}

TEST(HexParse, LineOfExactly255CharactersIsRead) {
    // 122 data bytes: 1 + 2 + 4 + 2 + 244 + 2 = 255 characters before the line end.
    const auto bytes = pattern(122, 5);
    const std::string line = data(0x0200, bytes);
    ASSERT_EQ(line.size(), 256u);  // with its '\n'
    // The carriage return does not count towards the 255 characters, so both endings must pass.
    for (const std::string& ending : {std::string("\n"), std::string("\r\n")}) {
        const Parsed p = parse_text(line.substr(0, 255) + ending + eof());
        ASSERT_TRUE(p.ok) << p.message;
        EXPECT_EQ(std::vector<std::uint8_t>(p.fw->image + 0x200, p.fw->image + 0x200 + 122), bytes);
        ASSERT_EQ(p.fw->segment_count, 1u);
        EXPECT_EQ(p.fw->segments[0].length, 122u);
    }
    const Parsed longer = parse_text(":" + line.substr(0, 255) + "\n" + eof());
    EXPECT_FALSE(longer.ok);
    EXPECT_EQ(longer.message, "Error loading file: line 1 is longer than 255 characters\n");
}

// The second record starts at 0x10, where the first ends, so they merge into 32 bytes. Moved to
// 0x20, it leaves a gap of 16 bytes and gets a segment of its own.
TEST(HexParse, AdjacentRecordsMergeIntoOneSegment) {
    const Parsed joined = parse_text(data(0x0000, pattern(16, 1)) + data(0x0010, pattern(16, 2)) + eof());
    ASSERT_TRUE(joined.ok);
    ASSERT_EQ(joined.fw->segment_count, 1u);
    EXPECT_EQ(joined.fw->segments[0].address, 0u);
    EXPECT_EQ(joined.fw->segments[0].length, 32u);

    const Parsed apart = parse_text(data(0x0000, pattern(16, 1)) + data(0x0020, pattern(16, 2)) + eof());
    ASSERT_TRUE(apart.ok);
    ASSERT_EQ(apart.fw->segment_count, 2u);
    EXPECT_EQ(apart.fw->segments[1].address, 0x20u);
    // The offset counts the gap as well: a segment's bytes sit in the image at their address and
    // are not packed together.
    EXPECT_EQ(apart.fw->segments[1].offset, 0x20u);
    EXPECT_EQ(apart.fw->segments[1].length, 16u);
}

TEST(HexParse, SegmentsStopGrowingAt4096Bytes) {
    std::string text;
    // 257 records make 4112 bytes: the first segment is full at 4096 and the last record opens a
    // second one, although there is no gap between them.
    for (unsigned i = 0; i < 257; ++i)  // 257 x 16 bytes, contiguous from 0
        text += data(static_cast<std::uint16_t>(i * 16), pattern(16, i));
    const Parsed p = parse_text(text + eof());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.fw->segment_count, 2u);
    EXPECT_EQ(p.fw->segments[0].length, 4096u);
    EXPECT_EQ(p.fw->segments[1].address, 4096u);
    EXPECT_EQ(p.fw->segments[1].length, 16u);
}

// A type 2 record sets a base of its value times 16: 0x0100 becomes 0x1000, and the data at 0x0010
// lands at 0x1010.
TEST(HexParse, ExtendedSegmentAddressShiftsLaterRecords) {
    const Parsed p = parse_text(record(2, 0, {0x01, 0x00}) + data(0x0010, {1, 2, 3}) + eof());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.fw->image[0x1010], 1);
    EXPECT_EQ(p.fw->image[0x1012], 3);
    EXPECT_EQ(p.fw->segments[0].address, 0x1010u);
}

TEST(HexParse, CrLfLowerCaseAndStartAddressRecordsAreAccepted) {
    std::string line = data(0x0040, {0xAB, 0xCD});
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Puts the carriage return just before the newline.
    line.insert(line.size() - 1, "\r");
    const Parsed p = parse_text(line + record(3, 0, {0, 0, 0, 0}) + eof());
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_EQ(p.fw->image[0x40], 0xAB);
    EXPECT_EQ(p.fw->image[0x41], 0xCD);
}

TEST(HexParse, MissingFileNamesThePath) {
    auto fw = std::make_unique<FirmwareImage>();
    EXPECT_FALSE(parse_hex_file("/nonexistent/dir/fw.hex", *fw));
    EXPECT_STREQ(download_diagnostic(),
                 "Can't open /nonexistent/dir/fw.hex file.\n"
                 "Please make sure that the file exists in the specified location\n");
}

// A directory can be opened for reading on Linux but its reads fail. That must give a message of
// its own, not the one for a missing end record.
TEST(HexParse, UnreadableFileIsNotReportedAsAMissingRecord) {
    auto fw = std::make_unique<FirmwareImage>();
    EXPECT_FALSE(parse_hex_file("/tmp", *fw));
    EXPECT_STREQ(download_diagnostic(), "Error loading file: the file cannot be read\n");
}

TEST(HexParse, MatchesPythonIntelHex) {
    if (!intelhex_available()) GTEST_SKIP() << "python3-intelhex is not installed";
    std::string text;
    text += data(0x0000, pattern(32, 1));
    text += data(0x0020, pattern(7, 2));
    text += data(0x0100, pattern(16, 3));
    text += record(2, 0, {0x02, 0x00});  // base 0x2000
    text += data(0x0000, pattern(120, 4));
    text += data(0x1F00, pattern(100, 5));
    text += record(2, 0, {0x00, 0x00});
    // 0xFFF0 + 16 is exactly 0x10000, so the record fills the image to its end without passing it.
    text += data(0xFFF0, pattern(16, 6));  // last bytes of the image
    text += eof();
    TempFile file(text);
    auto fw = std::make_unique<FirmwareImage>();
    ASSERT_TRUE(parse_hex_file(file.path(), *fw)) << download_diagnostic();
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(intelhex_image(file.path(), &reference));
    // Compares all 65536 bytes, so a stray write into a gap between records would show too.
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), fw->image));
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits only.
struct Malformed {
    const char* name;
    std::string text;
    const char* message;
};

std::string too_many_segments() {
    std::string text;
    // The <= writes one record more than the limit. The free byte after each one prevents merging,
    // and the last address, 4096 * 2 = 0x2000, is still inside the image, so the segment limit is
    // what stops the parse.
    for (unsigned i = 0; i <= kMaxSegments; ++i)  // one byte every other address
        text += data(static_cast<std::uint16_t>(i * 2), {static_cast<std::uint8_t>(i)});
    return text + eof();
}

class HexMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(HexMalformed, FailsCleanlyWithItsMessage) {
    const Parsed p = parse_text(GetParam().text);
    EXPECT_FALSE(p.ok);
    // The whole text is compared, line number included, so each case also fixes which check fires
    // first.
    EXPECT_EQ(p.message, GetParam().message);
}

// The three address cases pass the 64 KiB image in different ways: the second byte of a record at
// 0xFFFF, a segment base of 0x1000 * 16 = 0x10000, and a linear base of 1 * 65536.
// ByteCountPastLine announces 16 bytes but its line ends long before that.
INSTANTIATE_TEST_SUITE_P(
    Table, HexMalformed,
    ::testing::Values(
        Malformed{"FirstLineWithoutColon", "10000000" + data(0, {1}) + eof(),
                  "Error loading file: line 1 does not begin with ':'\n"},
        Malformed{"BlankLine", data(0, {1}) + "\n" + eof(),
                  "Error loading file: line 2 does not begin with ':'\n"},
        Malformed{"ShortLine", ":0100\n" + eof(), "Error loading file: line 1 is too short\n"},
        Malformed{"NonHexByteCount", ":G1000000AA55\n" + eof(),
                  "Error loading file: line 1 holds a character that is not a hexadecimal digit\n"},
        Malformed{"NonHexAddress", ":0100Z000AA55\n" + eof(),
                  "Error loading file: line 1 holds a character that is not a hexadecimal digit\n"},
        Malformed{"NonHexType", ":010000x0AA55\n" + eof(),
                  "Error loading file: line 1 holds a character that is not a hexadecimal digit\n"},
        Malformed{"NonHexData", ":02000000A?55\n" + eof(),
                  "Error loading file: line 1 holds a character that is not a hexadecimal digit\n"},
        Malformed{"ByteCountPastLine", ":10000000AABB\n" + eof(),
                  "Error loading file: the byte count of line 1 runs past the end of the line\n"},
        Malformed{"DataPastImage", data(0xFFFF, {1, 2}) + eof(),
                  "Error loading file: address out of range\n"},
        Malformed{"SegmentBasePastImage", record(2, 0, {0x10, 0x00}) + data(0, {1}) + eof(),
                  "Error loading file: address out of range\n"},
        Malformed{"LinearAddressAbove64K", record(4, 0, {0x00, 0x01}) + data(0, {1}) + eof(),
                  "Error loading file: address out of range\n"},
        Malformed{"ShortSegmentRecord", ":02000002\n" + eof(), "Error loading file: line 1 is too short\n"},
        Malformed{"TooManySegments", too_many_segments(), "Error loading file: more than 4096 segments\n"},
        Malformed{"OnlyEndRecord", eof(), "Error loading file: the file holds no data\n"},
        Malformed{"EmptyFile", "", "Error loading file: no end-of-file record\n"},
        Malformed{"NoEndRecord", data(0, {1, 2, 3}), "Error loading file: no end-of-file record\n"},
        Malformed{"LineLongerThan255", ":" + std::string(300, '0') + "\n" + eof(),
                  "Error loading file: line 1 is longer than 255 characters\n"}),
    [](const ::testing::TestParamInfo<Malformed>& param_info) { return std::string(param_info.param.name); });

}  // namespace
