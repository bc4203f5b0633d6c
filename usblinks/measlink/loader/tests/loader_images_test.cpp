// The form of the committed loader images: one record at address 0 that
// starts with a jump into itself and carries its family's USB strings, then
// the closing record. What the firmware does is tested in s51.
#include "loader_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A USB string descriptor: its length, type 3, the text in UTF-16LE.
std::vector<std::uint8_t> string_descriptor(const std::string& text) {
    std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) d.insert(d.end(), {static_cast<std::uint8_t>(c), 0});
    return d;
}

bool contains(const ezusb_loader::Record& r, const std::vector<std::uint8_t>& needle) {
    return std::search(r.data, r.data + r.length, needle.begin(), needle.end()) != r.data + r.length;
}

struct Variant {
    bool fx2;
    const char* manufacturer;
    const char* product;
};

class LoaderImage : public ::testing::TestWithParam<Variant> {};

TEST_P(LoaderImage, IsOneRecordAtZeroThatJumpsIntoItselfThenTheClosingRecord) {
    const auto& image = ezusb_loader::image(GetParam().fx2);
    ASSERT_EQ(image.count, 2u);
    const auto& code = image.records[0];
    EXPECT_EQ(code.end, 0);
    EXPECT_EQ(code.address, 0);
    ASSERT_GT(code.length, 3);
    ASSERT_LE(code.length, ezusb_loader::kRecordData);
    EXPECT_NE(image.records[1].end, 0);
    // Reset starts at 0: an LJMP whose target lies inside the image.
    EXPECT_EQ(code.data[0], 0x02);
    EXPECT_LT(code.data[1] << 8 | code.data[2], code.length);
    // Nothing past the image's length is part of it.
    EXPECT_TRUE(std::all_of(code.data + code.length, code.data + ezusb_loader::kRecordData,
                            [](std::uint8_t b) { return b == 0; }));

    const auto memory = ezusb_loader::memory(image);
    EXPECT_EQ(std::count(memory.covered.begin(), memory.covered.end(), true), code.length);
    EXPECT_TRUE(std::equal(code.data, code.data + code.length, memory.bytes.begin()));
}

TEST_P(LoaderImage, CarriesItsOwnFamilysStrings) {
    const Variant v = GetParam();
    const auto& code = ezusb_loader::image(v.fx2).records[0];
    EXPECT_TRUE(contains(code, string_descriptor(v.manufacturer)));
    EXPECT_TRUE(contains(code, string_descriptor(v.product)));
    const auto& other = ezusb_loader::image(!v.fx2).records[0];
    EXPECT_FALSE(contains(other, string_descriptor(v.manufacturer)));
    EXPECT_FALSE(contains(other, string_descriptor(v.product)));
}

std::string family_name(const ::testing::TestParamInfo<Variant>& param) {
    return param.param.fx2 ? "Fx2" : "EarlierEzUsb";
}

INSTANTIATE_TEST_SUITE_P(Families, LoaderImage,
                         ::testing::Values(Variant{true, "Cypress", "EZ-USB FX2"},
                                           Variant{false, "Anchor Chips", "EZ-USB Device"}),
                         family_name);

}  // namespace
