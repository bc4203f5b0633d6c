// Vector files: round trips of every form, the older and byte-swapped binary
// forms built byte by byte, the text reader, and a table of malformed files.
#include "dsp/vecfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using dsptest::Vec;
namespace fs = std::filesystem;

// A scratch directory per test, removed afterwards.
class VecFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep parallel runs apart. Names of parameterised
        // tests contain slashes, so the path can be several levels deep, which is why
        // create_directories is used below.
        dir_ = fs::temp_directory_path() /
               ("vecfile_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    std::string write_bytes(const std::string &name, const std::string &bytes) const {
        std::string p = path(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string read_bytes(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

// Reads every vector of the file; returns the status of the last read.
int read_all(const std::string &p, std::vector<std::vector<double>> &samples,
             std::vector<dsp_vector> *shapes = nullptr) {
    FILE *f = dspf_fopen(p.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    // ASSERT macros need a void function, so the failure is returned by hand. -2 is none of the
    // statuses the tests expect from dspf_fread: 1 for a vector read, 0 for the end of the file,
    // -1 for an error.
    if (f == nullptr) return -2;
    int r;
    for (;;) {
        // A fresh record for each read, so nothing left by the previous vector can hide a field
        // the reader failed to set.
        Vec v;
        r = dspf_fread(&v, f);
        if (r != 1) break;
        samples.push_back(v.doubles());
        // The copy carries no storage: v frees its samples at the end of this pass, and a copied
        // pointer would dangle.
        if (shapes != nullptr) shapes->push_back(dsp_vector{v->delta, nullptr, 0, v->points, v->complex, 0});
    }
    EXPECT_EQ(dspf_fclose(f), 0);
    return r;
}

void expect_same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "index " << i;
}

TEST_F(VecFile, BinaryRoundTripKeepsEveryBitAndEndsWithZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Vec real{1.5, -0.0, nan, inf, 1e-310, 3.141592653589793};
    real->delta = 0.125;
    Vec cx;
    cx.set_complex({1, 2, -3, 4.5, 1e300, -inf});
    cx->delta = 2e-9;
    Vec empty;
    const std::string p = path("round.bin");
    FILE *f = dspf_fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dspf_fwrite(&real, f), 0);
    ASSERT_EQ(dspf_fwrite(&cx, f), 0);
    ASSERT_EQ(dspf_fwrite(&empty, f), 0);
    ASSERT_EQ(dspf_fclose(f), 0);
    // Three headers of 24 bytes (four 4-byte words and the 8-byte delta), then 6 real samples and
    // 3 complex points of two doubles each: 72 + 96 = 168 bytes. The empty vector adds a header
    // and nothing else.
    EXPECT_EQ(read_bytes(p).size(), 3 * 24 + (6 + 6) * 8u);

    std::vector<std::vector<double>> got;
    std::vector<dsp_vector> shapes;
    ASSERT_EQ(read_all(p, got, &shapes), 0);
    ASSERT_EQ(got.size(), 3u);
    expect_same_bits(got[0], real.doubles());
    expect_same_bits(got[1], cx.doubles());
    EXPECT_TRUE(got[2].empty());
    EXPECT_EQ(shapes[0].delta, 0.125);
    EXPECT_EQ(shapes[0].complex, 0);
    EXPECT_EQ(shapes[1].delta, 2e-9);
    EXPECT_EQ(shapes[1].complex, 1);
    EXPECT_EQ(shapes[1].points, 3);
    EXPECT_EQ(shapes[2].points, 0);
}

TEST_F(VecFile, BinaryLayoutAndHeaderFlagsCompose) {
    Vec v{1.0, 2.0};
    v->delta = 0.5;
    const std::string full = path("full.bin");
    const std::string split = path("split.bin");
    FILE *f = dspf_fopen(full.c_str(), "wb");
    ASSERT_EQ(dspf_fwrite(&v, f), 0);
    dspf_fclose(f);
    f = dspf_fopen(split.c_str(), "wb");
    // Writing the header alone and then the samples alone must give the same bytes as one plain
    // write, so a caller can send the two parts separately.
    ASSERT_EQ(dspf_fwrite2(&v, f, DSPF_BINARY | DSPF_HEADER_ONLY), 0);
    ASSERT_EQ(dspf_fwrite2(&v, f, DSPF_BINARY | DSPF_NO_HEADER), 0);
    dspf_fclose(f);
    const std::string bytes = read_bytes(full);
    EXPECT_EQ(bytes, read_bytes(split));
    ASSERT_EQ(bytes.size(), 40u);
    std::uint32_t magic, type;
    std::int32_t points, cx;
    double delta;
    // The fields are copied out with memcpy because the string's bytes have no guaranteed
    // alignment for wider types. The offsets 0, 4, 8, 12 and 16 are the header layout that files
    // on disk depend on.
    std::memcpy(&magic, bytes.data(), 4);
    std::memcpy(&type, bytes.data() + 4, 4);
    std::memcpy(&points, bytes.data() + 8, 4);
    std::memcpy(&cx, bytes.data() + 12, 4);
    std::memcpy(&delta, bytes.data() + 16, 8);
    EXPECT_EQ(magic, 0xEB0330BEu);
    EXPECT_EQ(type, 1032u);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(delta, 0.5);
}

TEST_F(VecFile, TextRoundTripAndLayout) {
    Vec cx;
    // The extremes too: "%.16g" writes the largest double above its decimal value.
    cx.set_complex({0.1, -2.5, 1e-300, 123456789.123, std::nan(""), 7, std::numeric_limits<double>::max(),
                    -std::numeric_limits<double>::infinity()});
    cx->delta = 1.0 / 3.0;
    Vec real{1, 2, 3};
    const std::string p = path("round.txt");
    FILE *f = dspf_fopen(p.c_str(), "w");
    ASSERT_EQ(dspf_fwrite_ascii(&cx, f), 0);
    ASSERT_EQ(dspf_fwrite_ascii(&real, f), 0);
    // The three vectors share one stream with no separator. The point count in each text header
    // tells the reader where that vector ends, so the next read starts at the following header or
    // at the binary magic.
    ASSERT_EQ(dspf_fwrite(&real, f), 0);  // a binary vector may follow a text one
    dspf_fclose(f);
    const std::string text = read_bytes(p);
    EXPECT_EQ(text.substr(0, text.find("#DSP delta")),
              "#DSP ASCII data from zudivi package\n#DSP points = 4\n#DSP complex = 1\n#DSP type = 8\n");
    EXPECT_NE(text.find("#DSP delta = 0.3333333333333333\n0.1 -2.5\n1e-300 123456789.123\n"),
              std::string::npos);

    std::vector<std::vector<double>> got;
    std::vector<dsp_vector> shapes;
    ASSERT_EQ(read_all(p, got, &shapes), 0);
    ASSERT_EQ(got.size(), 3u);
    // 16 significant digits: equal to rounding, not to the bit.
    EXPECT_EQ(shapes[0].points, 4);
    EXPECT_EQ(shapes[0].complex, 1);
    EXPECT_NEAR(shapes[0].delta, 1.0 / 3.0, 1e-16);
    const auto want = cx.doubles();
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN and infinity need their own branches: EXPECT_NEAR takes a difference, and that is
        // NaN for a NaN or for two equal infinities.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[0][i]));
        } else if (std::isinf(want[i])) {
            EXPECT_EQ(got[0][i], want[i]);
        } else {
            // Rounding to 16 significant digits shifts a value by at most 5e-16 of its size, so a
            // relative bound of 1e-15 leaves room for the rounding on reading. A fixed bound would
            // be meaningless across 1e-300 and the largest double.
            EXPECT_NEAR(got[0][i], want[i], 1e-15 * std::fabs(want[i])) << i;
        }
    }
    EXPECT_EQ(got[1], real.doubles());
    EXPECT_EQ(got[2], real.doubles());
}

TEST_F(VecFile, TextHeaderFlags) {
    Vec v{4, 5};
    v->delta = 0.25;
    const std::string p = path("flags.txt");
    FILE *f = dspf_fopen(p.c_str(), "w");
    // The samples are written before the header on purpose: the expected text shows that each flag
    // drops exactly its own part, whatever was written earlier.
    ASSERT_EQ(dspf_fwrite2(&v, f, DSPF_TEXT | DSPF_NO_HEADER), 0);
    ASSERT_EQ(dspf_fwrite2(&v, f, DSPF_TEXT | DSPF_HEADER_ONLY), 0);
    dspf_fclose(f);
    EXPECT_EQ(read_bytes(p),
              "4\n5\n#DSP ASCII data from zudivi package\n#DSP points = 2\n#DSP complex = 0\n#DSP type = 8\n"
              "#DSP delta = 0.25\n");
}

std::string summary_of(const dsp_vector *v, int flags = DSPF_SUMMARY) {
    FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(dspf_fwrite2(v, f, flags), 0);
    // A stream that was written needs a reposition before it may be read; this also takes it back
    // to the start.
    std::rewind(f);
    std::string s;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    std::fclose(f);
    return s;
}

TEST(VecFileSummary, FormsAndNumberFormats) {
    std::vector<double> ramp(40);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
    Vec long_vec;
    long_vec.set_real(ramp);
    long_vec->delta = 0.5;
    const std::string s = summary_of(&long_vec);
    EXPECT_EQ(s.substr(0, 11), "[40/0.5] 0 ");
    // The ramp runs from 0 to 39 but the listing stops at 31, so 32 values are shown and the dots
    // stand for the remaining 8.
    EXPECT_EQ(s.substr(s.size() - 11), " 30 31 ...\n");

    Vec nums{12345.6, -999999999, 1e9, 0.000123456, 9998.5};
    // Large values are rounded to whole numbers and keep all their digits up to 999999999, while
    // 1e9 changes to exponent form. Smaller ones get four significant digits: 9998.5 lies exactly
    // halfway and goes to the even 9998.
    EXPECT_EQ(summary_of(&nums), "[5/1] 12346 -999999999 1e+09 0.0001235 9998\n");
    Vec cx;
    cx.set_complex({1, -2, 0.5, 10000});
    cx->delta = 20000;
    EXPECT_EQ(summary_of(&cx), "[2/20000] 1,-2 0.5,10000\n");
    EXPECT_EQ(summary_of(&cx, DSPF_SUMMARY | DSPF_NO_HEADER), "1,-2 0.5,10000\n");
    EXPECT_EQ(summary_of(&cx, DSPF_SUMMARY | DSPF_HEADER_ONLY), "[2/20000]\n");
    Vec empty;
    EXPECT_EQ(summary_of(&empty), "[0/1]\n");
}

// Encodes a binary vector file as another machine would write it.
struct Encoder {
    bool swap;
    int size;  // 4 or 8
    std::string bytes;

    void u32(std::uint32_t x) {
        for (int i = 0; i < 4; ++i) {
            // Without swap the lowest byte goes first (shifts 0, 8, 16, 24), with swap the
            // highest. For 0x01020304 that gives 04 03 02 01 and 01 02 03 04. Shifting makes the
            // result independent of the byte order of the machine running the test.
            const int shift = swap ? 24 - 8 * i : 8 * i;
            bytes.push_back(static_cast<char>((x >> shift) & 0xFF));
        }
    }
    void number(double x) {
        if (size == 4) {
            u32(std::bit_cast<std::uint32_t>(static_cast<float>(x)));
            return;
        }
        const auto u = std::bit_cast<std::uint64_t>(x);
        // A swapped double is reversed over all 8 bytes, so the halves change places as well as
        // the bytes that u32 reverses within each half.
        if (swap) {
            u32(static_cast<std::uint32_t>(u >> 32));
            u32(static_cast<std::uint32_t>(u));
        } else {
            u32(static_cast<std::uint32_t>(u));
            u32(static_cast<std::uint32_t>(u >> 32));
        }
    }
};

struct FormCase {
    const char *name;
    std::uint32_t magic;  // as the writing machine saw it
    bool type_word;
    std::uint32_t type;
    int size;
    bool swap;
};

class VecFileForms : public VecFile, public ::testing::WithParamInterface<FormCase> {};

TEST_P(VecFileForms, ReadsRealAndComplexWithWidening) {
    const FormCase &fc = GetParam();
    // Both shapes run through each form; the complex pass overwrites the file of the real one,
    // which has been closed by then.
    for (int cx : {0, 1}) {
        Encoder e{fc.swap, fc.size, {}};
        e.u32(fc.magic);
        if (fc.type_word) e.u32(fc.type);
        e.u32(3);
        e.u32(static_cast<std::uint32_t>(cx));
        e.number(0.25);
        // Each of these values, and the delta of 0.25, is exact as a float, so the 4-byte forms
        // can be compared with == after widening. A value such as 0.1 would fail there.
        const std::vector<double> values = {1.5, -2.0, 3.25, 1e6, -0.125, 42.0};
        for (int i = 0; i < 3 * (cx ? 2 : 1); ++i) e.number(values[static_cast<std::size_t>(i)]);
        const std::string p = write_bytes(std::string(fc.name) + ".bin", e.bytes);
        FILE *f = dspf_fopen(p.c_str(), "rb");
        Vec v;
        ASSERT_EQ(dspf_fread(&v, f), 1) << "complex " << cx;
        EXPECT_EQ(v->points, 3);
        EXPECT_EQ(v->complex, cx);
        EXPECT_EQ(v->delta, 0.25);
        EXPECT_EQ(v.doubles(), std::vector<double>(values.begin(), values.begin() + 3 * (cx ? 2 : 1)));
        // The second read must find a clean end: a reader that took too few bytes would meet
        // leftover data here and not return 0.
        EXPECT_EQ(dspf_fread(&v, f), 0);
        dspf_fclose(f);
    }
}

// Rows with type_word false have no type word in the file, so their 0 is not written. In the
// others 1032 goes with 8-byte and 1028 with 4-byte elements; the last row holds a bare 4, which
// must read as floats too.
const FormCase kForms[] = {
    {"doubles", 0xEB0110BE, false, 0, 8, false},
    {"floats", 0xEB0220BE, false, 0, 4, false},
    {"current", 0xEB0330BE, true, 1032, 8, false},
    {"current_floats", 0xEB0330BE, true, 1028, 4, false},
    {"doubles_swapped", 0xEB0110BE, false, 0, 8, true},
    {"floats_swapped", 0xEB0220BE, false, 0, 4, true},
    {"current_swapped", 0xEB0330BE, true, 1032, 8, true},
    {"current_floats_swapped", 0xEB0330BE, true, 4, 4, true},
};

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Magics, VecFileForms, ::testing::ValuesIn(kForms),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

struct TextCase {
    const char *name;
    std::string text;
    int status;
    int points;
    int complex_flag;
    double delta;
    std::vector<double> doubles;
};

class VecFileText : public VecFile, public ::testing::WithParamInterface<TextCase> {};

TEST_P(VecFileText, Reads) {
    const TextCase &tc = GetParam();
    const std::string p = write_bytes("in.txt", tc.text);
    FILE *f = dspf_fopen(p.c_str(), "r");
    Vec v;
    ASSERT_EQ(dspf_fread(&v, f), tc.status);
    dspf_fclose(f);
    EXPECT_EQ(v->points, tc.points);
    EXPECT_EQ(v->complex, tc.complex_flag);
    // Delta is compared after a good read alone, so that column has no effect in rows with status
    // -1. Points and samples are compared in every row, because a failed read may keep what it had
    // already taken.
    if (tc.status == 1) {
        EXPECT_EQ(v->delta, tc.delta);
    }
    EXPECT_EQ(v.doubles(), tc.doubles);
}

const std::string kLongComment = "# " + std::string(5000, 'z') + "\n";

// Some rows are meant to be read in pairs. Samples 1 2 3 with complex set are padded to two
// points; that succeeds without a declared count but fails when the header promises 2 points. A
// count of 999999999999 does not fit an int and leaves nothing, while 2000000000 fits and fails at
// the end of the data with 2 samples kept. 1.797693134862316e+308 is the largest double rounded up
// and is accepted; the same digits ending in 7 are an overflow.
const TextCase kTextCases[] = {
    {"bare_numbers", "1 2 3", 1, 3, 0, 1.0, {1, 2, 3}},
    {"hex", "0x10 -0x10 0X1f\n", 1, 3, 0, 1.0, {16, -16, 31}},
    {"exponents_and_signs", " +1.5e2\t-2.5E-1\n.5\n", 1, 3, 0, 1.0, {150, -0.25, 0.5}},
    {"header_and_comments",
     "#DSP ASCII data from zudivi package\n# a note\n#DSP points = 2\n#DSP complex = 1\n#DSP type = 8\n"
     "#DSP delta = 0.001\n1 2\n3 4\n",
     1,
     2,
     1,
     0.001,
     {1, 2, 3, 4}},
    {"complex_without_points_pads_odd", "#DSP complex = 1\n1 2 3\n", 1, 2, 1, 1.0, {1, 2, 3, 0}},
    {"empty_header", "#DSP points = 0\n#DSP complex = 0\n#DSP delta = 2\n", 1, 0, 0, 2.0, {}},
    {"header_after_samples_applies", "1\n#DSP delta = 4\n2\n", 1, 2, 0, 4.0, {1, 2}},
    {"fewer_than_header", "#DSP points = 4\n1 2 3\n", -1, 3, 0, 1.0, {1, 2, 3}},
    {"complex_missing_last_imaginary",
     "#DSP points = 2\n#DSP complex = 1\n1 2 3\n",
     -1,
     2,
     1,
     1.0,
     {1, 2, 3, 0}},
    {"negative_points_counts_as_zero", "#DSP points = -5\n7\n", -1, 1, 0, 1.0, {7}},
    {"huge_points", "#DSP points = 999999999999\n1 2\n", -1, 0, 0, 1.0, {}},
    {"claim_beyond_data", "#DSP points = 2000000000\n1 2\n", -1, 2, 0, 1.0, {1, 2}},
    {"garbage_after_numbers", "1 2 abc\n", -1, 2, 0, 1.0, {1, 2}},
    {"bare_hex_prefix", "0x\n", -1, 0, 0, 1.0, {}},
    {"token_longer_than_buffer", std::string(300, '1') + "\n", -1, 0, 0, 1.0, {}},
    // A number after the declared count is an extra sample, not a second vector.
    {"more_than_header", "#DSP points = 2\n1\n2\n3\n", -1, 2, 0, 1.0, {1, 2}},
    {"more_than_empty_header", "#DSP points = 0\n#DSP delta = 2\n5\n", -1, 0, 0, 2.0, {}},
    {"complex_more_than_header", "#DSP points = 1\n#DSP complex = 1\n1 2 3\n", -1, 1, 1, 1.0, {1, 2}},
    // Beyond the range of a double, whatever the sign; inf and nan as written still read.
    {"overflow", "1\n1e999\n", -1, 1, 0, 1.0, {1}},
    {"negative_overflow", "-2e308\n", -1, 0, 0, 1.0, {}},
    {"overflow_beyond_rounding", "1.797693134862317e308 2e308\n", -1, 0, 0, 1.0, {}},
    {"hex_float_overflow", "0x1p1024\n", -1, 0, 0, 1.0, {}},
    {"underflow_reads_as_zero", "1e-999\n", 1, 1, 0, 1.0, {0}},
    {"delta_overflow", "#DSP points = 1\n#DSP delta = 1e999\n1\n", -1, 0, 0, 1.0, {}},
    {"delta_largest_rounded",
     "#DSP points = 1\n#DSP delta = 1.797693134862316e+308\n1\n",
     1,
     1,
     0,
     std::numeric_limits<double>::max(),
     {1}},
    // DBL_MAX as "%.16g" and "%.15g" write it, both above DBL_MAX in decimal.
    {"largest_rounded_to_its_digits",
     "1.797693134862316e+308 -1.797693134862316e+308 1.79769313486232E308\n",
     1,
     3,
     0,
     1.0,
     {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::max()}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VecFileText, ::testing::ValuesIn(kTextCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(VecFile, LongCommentLinesAreSkippedAndTextStopsAtHeaderCount) {
    // The first points line has 400 blanks and no number, and the valid line after it must still
    // take effect. The count of 2 ends the first vector after 5 6, so the comment and header that
    // follow belong to the second.
    const std::string p =
        write_bytes("long.txt", kLongComment + "#DSP points = " + std::string(400, ' ') +
                                    "\n#DSP points = 2\n5 6\n# next\n#DSP points = 1\n7\n\n");
    std::vector<std::vector<double>> got;
    // The blank line at the end must not count as a third vector or as an error.
    EXPECT_EQ(read_all(p, got), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<double>{5, 6}));
    EXPECT_EQ(got[1], (std::vector<double>{7}));
}

// After a text error the stream stands on an extra sample or just after what
// is at fault, so that a caller can tell the line.
TEST_F(VecFile, TextErrorLeavesStreamAfterTheFault) {
    // The length of before is the expected offset. In the first row the extra sample 33 stays
    // unread, so the position is 20, at its first digit; in the second the reader has passed 1e999
    // and stands at 9.
    const struct {
        const char *text;
        const char *before;  // the text up to the stream position
    } cases[] = {
        {"#DSP points = 2\n1\n2\n33 4\n", "#DSP points = 2\n1\n2\n"},
        {"1\n2 1e999\n3\n", "1\n2 1e999"},
        {"1\n2\nthree\n4\n", "1\n2\nthree"},
        {"#DSP points = 4\n1\n2\n", "#DSP points = 4\n1\n2\n"},
        {"1\n#DSP points = 999999999999\n2\n", "1\n#DSP points = 999999999999"},
        {"#DSP delta = -1e400\n2\n", "#DSP delta = -1e400"},
    };
    for (const auto &c : cases) {
        const std::string p = write_bytes("bad.txt", c.text);
        FILE *f = dspf_fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        Vec v;
        EXPECT_EQ(dspf_fread(&v, f), -1) << c.text;
        EXPECT_EQ(std::ftell(f), static_cast<long>(std::strlen(c.before))) << c.text;
        dspf_fclose(f);
    }
}

// max_points is an upper bound, not an exact count.
struct Malformed {
    const char *name;
    std::string bytes;
    int status;
    int max_points;  // points the record may hold afterwards
};

std::string le32(std::uint32_t x) {
    Encoder e{false, 8, {}};
    e.u32(x);
    return e.bytes;
}

std::string le64(double d) {
    Encoder e{false, 8, {}};
    e.number(d);
    return e.bytes;
}

// Builds the 24-byte header in little-endian order with a delta of 1. Negative counts pass through
// the cast as two's complement, so -3 is stored as 0xFFFFFFFD.
std::string current_header(std::int32_t points, std::int32_t cx, std::uint32_t type = 1032) {
    return le32(0xEB0330BE) + le32(type) + le32(static_cast<std::uint32_t>(points)) +
           le32(static_cast<std::uint32_t>(cx)) + le64(1.0);
}

class VecFileMalformed : public VecFile, public ::testing::WithParamInterface<Malformed> {};

TEST_P(VecFileMalformed, FailsCleanlyWithoutLargeAllocation) {
    const Malformed &m = GetParam();
    const std::string p = write_bytes("bad.bin", m.bytes);
    FILE *f = dspf_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Vec v;
    EXPECT_EQ(dspf_fread(&v, f), m.status);
    dspf_fclose(f);
    EXPECT_LE(v->points, m.max_points);
    // Storage follows the data read, not the claim.
    EXPECT_LE(v->allocated, 4096);
}

// An empty file is a normal end with status 0; every other row is an error. substr(4) removes the
// good magic so that the wrong one is the sole fault. Cutting at 13 falls inside the complex word
// and at 20 inside the delta. Three doubles after a complex header make one whole point, hence the
// limit of 1, and INT32_MAX complex points need more doubles than an int can count.
const Malformed kMalformed[] = {
    {"empty", "", 0, 0},
    {"wrong_magic", le32(0xEB0440BE) + current_header(1, 0).substr(4) + le64(1), -1, 0},
    {"wrong_magic_other_order", le32(0xBE4004EB) + current_header(1, 0).substr(4) + le64(1), -1, 0},
    {"truncated_magic", std::string("\xBE\x30\x03", 3), -1, 0},
    {"truncated_header", current_header(1, 0).substr(0, 13), -1, 0},
    {"truncated_delta", current_header(1, 0).substr(0, 20), -1, 0},
    {"element_size_2", current_header(1, 0, 1026) + le64(1), -1, 0},
    {"element_size_0", current_header(1, 0, 1024) + le64(1), -1, 0},
    {"negative_points", current_header(-3, 0) + le64(1), -1, 0},
    {"huge_points_complex", current_header(INT32_MAX, 1) + le64(1) + le64(2), -1, 0},
    {"claims_more_than_held", current_header(1000000000, 0) + le64(1) + le64(2) + le64(3), -1, 3},
    {"claims_more_complex", current_header(1000000000, 1) + le64(1) + le64(2) + le64(3), -1, 1},
    {"partial_sample", current_header(2, 0) + le64(1) + le64(2).substr(0, 5), -1, 1},
    {"binary_garbage_first_byte_text", std::string("\x01\x02\x03", 3), -1, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, VecFileMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(VecFile, ClaimBeyondDataKeepsWhatWasRead) {
    std::string bytes = current_header(50000, 0);
    for (int i = 0; i < 3000; ++i) bytes += le64(i);
    const std::string p = write_bytes("claim.bin", bytes);
    FILE *f = dspf_fopen(p.c_str(), "rb");
    Vec v;
    EXPECT_EQ(dspf_fread(&v, f), -1);
    dspf_fclose(f);
    ASSERT_EQ(v->points, 3000);
    // The storage may exceed the 3000 samples read, as it grows in steps, but must stay below the
    // 50000 claimed.
    EXPECT_LT(v->allocated, 50000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(v->data[i], i);
}

TEST_F(VecFile, FailedStorageGivesMinusOne) {
    const std::string p = write_bytes("ok.bin", current_header(2, 0) + le64(1) + le64(2));
    const std::string t = write_bytes("ok.txt", "1 2 3\n");
    for (const std::string &name : {p, t}) {
        // Made anew for each file, so the call count restarts and the very first storage request
        // fails. Declared before v, so the hooks are still installed when v is destroyed.
        dsptest::FailingHooks hooks(1);
        FILE *f = dspf_fopen(name.c_str(), "rb");
        Vec v;
        EXPECT_EQ(dspf_fread(&v, f), -1) << name;
        EXPECT_EQ(v->points, 0);
        dspf_fclose(f);
    }
}

// Storage that fails while a long binary file is coming in frees what was
// read, so the record must not keep claiming those samples.
TEST_F(VecFile, FailedGrowthMidFileLeavesNoSamplesWithoutStorage) {
    std::string bytes = current_header(3000, 0);
    for (int i = 0; i < 3000; ++i) bytes += le64(i);
    const std::string p = write_bytes("grow.bin", bytes);
    dsptest::FailingHooks hooks(2);  // the first block is had, the second growth fails
    FILE *f = dspf_fopen(p.c_str(), "rb");
    Vec v;
    EXPECT_EQ(dspf_fread(&v, f), -1);
    dspf_fclose(f);
    // Exactly two calls: the first block and the failed growth. The reader must give up there and
    // not ask again.
    EXPECT_EQ(hooks.calls(), 2);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(v->points, 0);
}

TEST_F(VecFile, WritesReportFailures) {
    Vec v{1, 2, 3};
    FILE *f = std::fopen("/dev/full", "wb");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without buffering each write reaches the device at once. A buffered stream could take these
    // few bytes and show the error no earlier than the flush, after the call had returned.
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(dspf_fwrite(&v, f), -1);
    EXPECT_EQ(dspf_fwrite_ascii(&v, f), -1);
    EXPECT_EQ(dspf_fwrite2(&v, f, DSPF_SUMMARY), -1);
    std::fclose(f);

    FILE *ok = std::tmpfile();
    EXPECT_EQ(dspf_fwrite2(&v, ok, 3), -1);
    EXPECT_EQ(dspf_fwrite2(nullptr, ok, DSPF_BINARY), -1);
    Vec hollow;
    hollow->points = 4;  // samples without storage
    EXPECT_EQ(dspf_fwrite(&hollow, ok), -1);
    // Takes the false claim back, so that the record is consistent when hollow is destroyed.
    hollow->points = 0;
    std::fclose(ok);
    EXPECT_EQ(dspf_fread(&v, nullptr), -1);
}

TEST(VecFileOpen, DashIsStandardStreams) {
    EXPECT_EQ(dspf_fopen("-", "r"), stdin);
    EXPECT_EQ(dspf_fopen("-", "rb"), stdin);
    EXPECT_EQ(dspf_fopen("-", "w"), stdout);
    // A dash stands for input or output by mode; appending has no standard stream and is refused.
    EXPECT_EQ(dspf_fopen("-", "a"), nullptr);
    EXPECT_EQ(dspf_fopen(nullptr, "r"), nullptr);
    // Closing a standard stream must report success and leave it open, since the rest of the
    // program, the test output included, still uses it.
    EXPECT_EQ(dspf_fclose(stdin), 0);
    EXPECT_EQ(dspf_fclose(stdout), 0);
    EXPECT_NE(::fileno(stdin), -1);  // still open
    EXPECT_EQ(dspf_fclose(nullptr), -1);
    EXPECT_EQ(dspf_fopen("/nonexistent-dir/x.bin", "rb"), nullptr);
}

}  // namespace
