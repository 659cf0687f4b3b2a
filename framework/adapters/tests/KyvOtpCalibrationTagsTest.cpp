// Tests of the calibration-text reader: which tags each calibration item gives, their bytes, and the lines left out.
#include "KyvOtpCalibrationTags.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CamReprocessInfo.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace {

using Tag = KyvVendorDataReader::Kyv_tiffTag_t;

std::map<uint16_t, Tag> tagsOf(const std::string& text) {
    KyvVendorData data;
    kyvAddOtpCalibrationTags(text, data);
    const std::vector<uint8_t> rendered = data.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<Tag> tags;
    if (!rendered.empty()) {
        EXPECT_EQ(KyvVendorDataReader::parseTiff(rendered.data(), rendered.size(), tags), 0);
    }
    std::map<uint16_t, Tag> byId;
    for (const Tag& tag : tags) byId[tag.id] = tag;
    return byId;
}

template <typename T>
std::vector<T> valuesOf(const Tag& tag) {
    std::vector<T> values(tag.payload.size() / sizeof(T));
    std::memcpy(values.data(), tag.payload.data(), values.size() * sizeof(T));
    return values;
}

// A module text with every item the reader knows, partner lines at their distances.
const char* const kModuleText =
        "Calibration OTP format version = 0x12\n"
        "Relative Rotation matrix [0] through [8] = 1.0, 0.5, 0.25\n"
        "Relative Geometric surface parameters [0] through [31] = 2\n"
        "Baseline distance = 25.4 mm\n"
        "Relative Principal point X axis offset (ox) = 1.5\n"
        "Relative Principal point Y axis offset (oy) = -2.5\n"
        "Relative position flag = 1\n"
        "line a = 0\n"
        "line b = 0\n"
        "line c = 0\n"
        "Module orientation during calibration = 2\n"
        "Module something after = 3\n"
        "Main Native Sensor Resolution width = 4208 px\n"
        "Main Native Sensor Resolution height = 3120 px\n"
        "gap 1 = 0\n"
        "gap 2 = 0\n"
        "gap 3 = 0\n"
        "Aux Native Sensor Resolution width = 70000 px\n"
        "Aux Native Sensor Resolution height = 1200 px\n"
        "Main sensor mirror and flip setting = 1\n"
        "Aux sensor mirror and flip setting = 258\n"
        "Dewarp Version = 1.0\n"
        "Dewarp Coefficient 0 = 0.1\n"
        "Dewarp Coefficient 1 = 0.2\n"
        "Dewarp Coefficient 2 = 0.3\n"
        "Dewarp Coefficient 3 = 0.4\n"
        "Dewarp Coefficient 4 = 0.5\n"
        "Dewarp Focal Length = 3.5\n";

TEST(KyvOtpCalibrationTagsTest, AddOtpCalibrationTags_WhenModuleTextIsComplete_WritesEachItemAsItsTag) {
    const auto tags = tagsOf(kModuleText);
    ASSERT_EQ(tags.count(0x7120), 1u);
    EXPECT_EQ(tags.at(0x7120).type, 2);
    EXPECT_EQ(tags.at(0x7120).payload, (std::vector<uint8_t>{'0', '1', '2', 0}));  // "x" removed

    ASSERT_EQ(tags.count(0x7121), 1u);
    EXPECT_EQ(tags.at(0x7121).count, 9u);
    EXPECT_EQ(valuesOf<float>(tags.at(0x7121)),
              (std::vector<float>{1.0f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(tags.at(0x7122).count, 32u);
    EXPECT_EQ(valuesOf<float>(tags.at(0x7125)), (std::vector<float>{25.4f}));
    EXPECT_EQ(valuesOf<float>(tags.at(0x7123)), (std::vector<float>{1.5f, -2.5f}));
    EXPECT_EQ(tags.at(0x7124).payload, (std::vector<uint8_t>{2, 1, 3}));
    EXPECT_EQ(tags.at(0x712C).type, 3);
    // 70000 keeps its low 16 bits (4464).
    EXPECT_EQ(tags.at(0x712C).payload, (std::vector<uint8_t>{0x70, 0x10, 0x30, 0x0C, 0x70, 0x11, 0xB0, 0x04}));
    EXPECT_EQ(tags.at(0x712F).payload, (std::vector<uint8_t>{1, 2}));  // 258 keeps its low 8 bits
    ASSERT_EQ(tags.count(0x7139), 1u);
    EXPECT_EQ(tags.at(0x7139).type, 12);
    EXPECT_EQ(valuesOf<double>(tags.at(0x7139)), (std::vector<double>{1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 3.5}));
    EXPECT_EQ(std::vector<uint8_t>(tags.at(0x7139).payload.begin(), tags.at(0x7139).payload.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(KyvOtpCalibrationTagsTest, AddOtpCalibrationTags_WhenLinesAreMalformed_LeavesTheirTagsOut) {
    struct Case {
        const char* title;
        std::string text;
        std::vector<uint16_t> present;
    } cases[] = {
        {"key with a unit in brackets", "Baseline distance (mm) = 25.4\n", {}},
        {"version not on the first line", "x = 1\nCalibration OTP format version = 3\n", {}},
        {"equals sign first", "= 25.4\nBaseline distance = 1\n", {0x7125}},
        {"partner past the end", "Main sensor mirror and flip setting = 1\n", {}},
        {"partner key differs",
         "Main Focal length ratio = 1\na = 0\nb = 0\nc = 0\nd = 0\nAux Focal ratio = 2\n", {}},
        {"orientation past the end", "Relative position flag = 1\n", {}},
        {"dewarp focal length missing",
         "Dewarp Version = 1\nDewarp Coefficient 0 = 0\nc1 = 0\nc2 = 0\nc3 = 0\nc4 = 0\n", {}},
        {"no line ending", "Baseline distance = 3", {0x7125}},
        {"empty", "", {}},
        {"a long text is read whole", "Baseline distance = 1\n" + std::string(128 * 1024, '#'), {0x7125}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> present;
        for (const auto& [id, tag] : tagsOf(c.text)) present.push_back(id);
        EXPECT_EQ(present, c.present) << c.title;
    }
}

// A number beyond its type reads as the C library's conversions read it
// (strtof, strtod, strtoll in base 10): infinity, a zero or the integer
// limit of its sign; the tag is written with it.
TEST(KyvOtpCalibrationTagsTest, AddOtpCalibrationTags_WhenANumberIsBeyondItsType_WritesWhatTheCConversionGives) {
    const char* const floats[] = {
        "3.5e38", "-1e39", "1e-50", "-1e-50", "1e-40", "3.4028236e38", "1e99999999999999999999",
        "-1e-99999999999999999999", "1000000000000000000000000000000000000000000.5",
        "0.0000000000000000000000000000000000000000000000000001", "0.000000000000000000000000000000000000000001e80",
        "100000000000000000000000000000000000000000e-80", " \v\f 2.5 ", "inf", "-infinity", "nan", "+7",
    };
    for (const char* text : floats) {
        SCOPED_TRACE(text);
        const auto tags = tagsOf(std::string("Baseline distance = ") + text + "\n");
        ASSERT_EQ(tags.count(0x7125), 1u);
        const float read = valuesOf<float>(tags.at(0x7125))[0];
        const float expected = std::strtof(text, nullptr);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(read));
        } else {
            EXPECT_EQ(read, expected);
            EXPECT_EQ(std::signbit(read), std::signbit(expected));
        }
    }
    EXPECT_EQ(valuesOf<float>(tagsOf("Baseline distance = 1e39\n").at(0x7125))[0], HUGE_VALF);
    EXPECT_TRUE(std::signbit(valuesOf<float>(tagsOf("Baseline distance = -1e-50\n").at(0x7125))[0]));

    const char* const doubles[] = {"1e400", "-1e400", "2e-324", "-1e-400", "4.9e-324", "1e308"};
    for (const char* text : doubles) {
        SCOPED_TRACE(text);
        const auto tags = tagsOf(std::string("Dewarp Version = 1\nDewarp Coefficient 0 = ") + text +
                                 "\nc1 = 0\nc2 = 0\nc3 = 0\nc4 = 0\nDewarp Focal Length = 3\n");
        ASSERT_EQ(tags.count(0x7139), 1u);
        const double read = valuesOf<double>(tags.at(0x7139))[1];
        EXPECT_EQ(read, std::strtod(text, nullptr));
        EXPECT_EQ(std::signbit(read), std::signbit(std::strtod(text, nullptr)));
    }

    const char* const integers[] = {
        "99999999999999999999", "-99999999999999999999", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "4294967296", "-1", "70000", " 12 ",
    };
    for (const char* text : integers) {
        SCOPED_TRACE(text);
        const long long expected = std::strtoll(text, nullptr, 10);
        const auto tags = tagsOf(std::string("Main Native Sensor Resolution width = ") + text +
                                 "\nh = 1\ng1 = 0\ng2 = 0\ng3 = 0\nAux Native Sensor Resolution width = 2\nh = 3\n"
                                 "Main sensor mirror and flip setting = " + text + "\nAux = 1\n");
        ASSERT_EQ(tags.count(0x712C), 1u);
        EXPECT_EQ(valuesOf<uint16_t>(tags.at(0x712C)),
                  (std::vector<uint16_t>{static_cast<uint16_t>(expected), 1, 2, 3}));
        ASSERT_EQ(tags.count(0x712F), 1u);
        EXPECT_EQ(tags.at(0x712F).payload, (std::vector<uint8_t>{static_cast<uint8_t>(expected), 1}));
    }
    EXPECT_EQ(valuesOf<uint16_t>(tagsOf("Main Native Sensor Resolution width = 99999999999999999999\nh = 1\n"
                                        "g1 = 0\ng2 = 0\ng3 = 0\nAux Native Sensor Resolution width = 2\nh = 3\n")
                                         .at(0x712C))[0],
              0xFFFF);

}

// As the C conversions read them, a value that starts with no number, an
// empty value and an empty entry of a list are 0, and the tag is written
// with it. A line with a "=" counts as a line however short its key or value.
TEST(KyvOtpCalibrationTagsTest, AddOtpCalibrationTags_WhenAValueStartsWithNoNumber_WritesZero) {
    struct Case {
        const char* title;
        std::string text;
        uint16_t id;
        std::vector<uint8_t> payload;
    };
    const auto floats = [](std::vector<float> values) {
        std::vector<uint8_t> bytes(values.size() * sizeof(float));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    const auto doubles = [](std::vector<double> values) {
        std::vector<uint8_t> bytes(values.size() * sizeof(double));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    const Case cases[] = {
        {"letters", "Baseline distance = none\n", 0x7125, floats({0.0f})},
        {"a sign alone", "Baseline distance = -\n", 0x7125, floats({0.0f})},
        {"two signs", "Baseline distance = +-1\n", 0x7125, floats({0.0f})},
        {"empty value", "Baseline distance = \n", 0x7125, floats({0.0f})},
        {"equals sign last", "Baseline distance =\n", 0x7125, floats({0.0f})},
        {"only a unit, which is dropped", "Baseline distance = mm\n", 0x7125, floats({0.0f})},
        {"empty list entry", "Relative Rotation matrix [0] through [8] = 1,,2\n", 0x7121,
         floats({1.0f, 0.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f})},
        {"empty last list entry repeats", "Relative Rotation matrix [0] through [8] = 1,\n", 0x7121,
         floats({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})},
        {"partner with two signs", "Main sensor mirror and flip setting = -+1\nAux = 1\n", 0x712F, {0, 1}},
        {"partner with an empty value", "Main sensor mirror and flip setting = 1\nAux =\n", 0x712F, {1, 0}},
        {"partner without a key", "Main sensor mirror and flip setting = 1\n= 7\n", 0x712F, {1, 7}},
        {"aux width of letters", "Main Native Sensor Resolution width = 4208\nh = 3120\ng1 = 0\ng2 = 0\ng3 = 0\n"
         "Aux Native Sensor Resolution width = n/a\nh = 1200\n", 0x712C, {0x70, 0x10, 0x30, 0x0C, 0, 0, 0xB0, 0x04}},
        {"dewarp coefficient of letters", "Dewarp Version = 1\nDewarp Coefficient 0 = n/a\nc1 = 0.5\nc2 = 0\n"
         "c3 = 0\nc4 = 0\nDewarp Focal Length = 3\n", 0x7139, doubles({1.0, 0.0, 0.5, 0.0, 0.0, 0.0, 3.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto tags = tagsOf(c.text);
        const auto tag = tags.find(c.id);
        if (tag == tags.end()) {
            ADD_FAILURE() << "no tag " << c.id;
            continue;
        }
        EXPECT_EQ(tag->second.payload, c.payload);
    }
}

TEST(KyvOtpCalibrationTagsTest, AddLensTags_WhenValuesGiven_WritesFourFloatPairsInOrder) {
    KyvVendorData data;
    CamReprocessInfo primary;
    CamReprocessInfo auxiliary;
    primary.focalLengthRatio = 1.25f;
    auxiliary.focalLengthRatio = 0.5f;
    kyvAddLensTags({4.2f, 3.9f}, {1.8f, 2.4f}, {-1.0f, 2.0f}, primary, auxiliary, data);
    const std::vector<uint8_t> rendered = data.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<Tag> tags;
    ASSERT_EQ(KyvVendorDataReader::parseTiff(rendered.data(), rendered.size(), tags), 0);
    ASSERT_EQ(tags.size(), 4u);
    const std::pair<uint16_t, std::vector<float>> expected[] = {
        {0x7126, {4.2f, 3.9f}}, {0x7127, {1.8f, 2.4f}}, {0x7129, {-1.0f, 2.0f}}, {0x713A, {1.25f, 0.5f}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tags[i].id, expected[i].first);
        EXPECT_EQ(tags[i].type, 11);
        EXPECT_EQ(valuesOf<float>(tags[i]), expected[i].second);
    }
}

}  // namespace
}  // namespace kyv
