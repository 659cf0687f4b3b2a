// Whole-number keys of a configuration record: each key driven to the int32 limits and past its bounds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace test {

// One bounded key of a record's fixture: where it sits (a JSON pointer, such
// as "/output-frames" or "/params-dynamic/0/0/num-frames") and the range its
// reader takes.
struct KeyBound {
    const char* pointer;
    int64_t min;
    int64_t max;
};

// The values a key bounded to [min, max] is tried with: INT32_MIN, -1,
// min - 1, max + 1 and INT32_MAX, those that lie outside the range, each once.
inline std::vector<int64_t> valuesOutside(int64_t min, int64_t max) {
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    std::vector<int64_t> values;
    for (int64_t v : {kLow, int64_t{-1}, min - 1, max + 1, kHigh}) {
        const bool outside = v < min || v > max;
        const bool fits = v >= kLow && v <= kHigh;
        bool seen = false;
        for (int64_t w : values) seen = seen || w == v;
        if (outside && fits && !seen) values.push_back(v);
    }
    return values;
}

// The key's name: the last part of its pointer.
inline std::string keyOf(const char* pointer) {
    const std::string text(pointer);
    return text.substr(text.rfind('/') + 1);
}

// For each bound, in a copy of the fixture (a text the record reads):
//  - every value of valuesOutside: parse refuses (answers false) and an
//    error line says "\"<key>\" is <value>, outside" (a record that reads a
//    table once per camera says it once per reading);
//  - min and max: no line says the key is outside (the record may still
//    refuse a value its own checks forbid, with their own line).
// The fixture itself must be read. parse(value) answers whether the record
// was made.
template <typename Parse>
void expectKeyBounds(const std::string& fixture, const std::vector<KeyBound>& bounds, Parse&& parse) {
    {
        const rapidjson::Document doc = parseDoc(fixture);
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_TRUE(parse(doc)) << fixture;
        for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
    }
    for (const KeyBound& bound : bounds) {
        const std::string key = keyOf(bound.pointer);
        std::vector<int64_t> values = valuesOutside(bound.min, bound.max);
        const size_t outside = values.size();
        values.push_back(bound.min);
        values.push_back(bound.max);
        for (size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(std::string(bound.pointer) + " = " + std::to_string(values[i]));
            rapidjson::Document doc = parseDoc(fixture);
            rapidjson::Value* member = rapidjson::Pointer(bound.pointer).Get(doc);
            ASSERT_NE(member, nullptr) << "no such key in the fixture";
            member->SetInt64(values[i]);
            LogCollector errors(ANDROID_LOG_ERROR);
            const bool made = parse(doc);
            const size_t named =
                    errors.countContaining("\"" + key + "\" is " + std::to_string(values[i]) + ", outside");
            if (i < outside) {
                EXPECT_FALSE(made);
                EXPECT_GE(named, 1u) << ::testing::PrintToString(errors.lines());
            } else {
                EXPECT_EQ(named, 0u) << ::testing::PrintToString(errors.lines());
            }
        }
    }
}

// The values a key that once was bounded to [min, max] is tried with when it
// takes any 32-bit number: INT32_MIN, -1, 0, min - 1, min, max, max + 1 and
// INT32_MAX, each once.
inline std::vector<int64_t> valuesAround(int64_t min, int64_t max) {
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    std::vector<int64_t> values;
    for (int64_t v : {kLow, int64_t{-1}, int64_t{0}, min - 1, min, max, max + 1, kHigh}) {
        bool seen = false;
        for (int64_t w : values) seen = seen || w == v;
        if (v >= kLow && v <= kHigh && !seen) values.push_back(v);
    }
    return values;
}

// For each key of a copy of the fixture, given as a bound it once had, and
// every value of valuesAround: parse makes the record (answers true) and no
// error line is written. parse(node) answers whether the record was made.
template <typename Parse>
void expectKeysTakeAnyInt32(const std::string& fixture, const std::vector<KeyBound>& keys, Parse&& parse) {
    for (const KeyBound& key : keys) {
        for (const int64_t value : valuesAround(key.min, key.max)) {
            SCOPED_TRACE(std::string(key.pointer) + " = " + std::to_string(value));
            rapidjson::Document doc = parseDoc(fixture);
            rapidjson::Value* member = rapidjson::Pointer(key.pointer).Get(doc);
            ASSERT_NE(member, nullptr) << "no such key in the fixture";
            member->SetInt64(value);
            LogCollector errors(ANDROID_LOG_ERROR);
            EXPECT_TRUE(parse(doc));
            for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
        }
    }
}

}  // namespace test
}  // namespace kyv
