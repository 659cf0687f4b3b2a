// Tests of the JSON member readers: the imager-index rule, range checks, bounded arrays.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvJsonUtils.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;

// Many members come in two shapes: one value shared by all imagers, and an array with one entry
// per imager. The others are malformed or of the wrong type, so that one document serves every
// table of reads below.
const char* kSections = R"({
  "scalar": 5,
  "perImager": [10, 20, 30],
  "mixedTypes": [1, "two"],
  "fraction": 1.5,
  "flag": true,
  "flags": [false, true],
  "name": "wide",
  "names": ["wide", "tele"],
  "list": [1, 2],
  "listPerImager": [[1, 2], [3, 4, 5]],
  "listMixed": [1, [2]],
  "listBadInner": [[1, "x"], [2]],
  "listDeep": [[[1]], [[2]]],
  "empty": [],
  "emptyPerImager": [[], [7]],
  "ranges": [[1.0, 2.5], [3, -1]],
  "rangesPerImager": [[[1, 2]], [[3, 4], [5, 6]]],
  "badRange": [[1, 2, 3]],
  "scores": [[1, 0.5], [2, 0.75]],
  "scoresPerImager": [[[1, 0.5]], [[2, 0.25]]],
  "scoresDuplicate": [[1, 0.5], [1, 0.6]],
  "scoresFloatKey": [[1.5, 0.5]],
  "object": {"a": 1}
})";

template <typename T>
struct ReadCase {
    // The member of kSections to read, with the imager index passed along with it.
    const char* key;
    int imager;
    int status;
    // Compared only when status is OK. In rows that fail it is a placeholder, and the target is
    // compared with the sentinel instead.
    T expected;
};

// Each read starts from the sentinel; a failed read must leave it in place.
template <typename T>
void expectReads(const std::vector<ReadCase<T>>& cases, const T& sentinel) {
    const auto doc = test::parseDoc(kSections);
    for (const auto& c : cases) {
        T out = sentinel;
        EXPECT_EQ(KyvJsonUtils::parseValue(doc, c.key, out, c.imager), c.status)
            << c.key << " imager " << c.imager;
        // One check covers both outcomes: a good read must store the expected value, and a failed
        // one must not touch the target, not even with a partly filled list.
        EXPECT_TRUE(out == (c.status == KYV_JSON_OK ? c.expected : sentinel)) << c.key << " imager " << c.imager;
    }
}

constexpr int OK = KYV_JSON_OK;
// BAD means that the key is there but its value, or the entry for this imager, cannot be used.
// MISSING means that the key itself is absent.
constexpr int BAD = KYV_JSON_BAD_VALUE;
constexpr int MISSING = KYV_JSON_MISSING;

TEST(KyvJsonUtils, ParseValue_ScalarTargets_FollowTheImagerIndexRule) {
    // A value that is not an array holds for every imager, so "scalar" reads 5 even at index -1 or
    // 7. An array is indexed by imager, and an index outside it is a bad value: "perImager" has
    // three entries, so 3 and -1 both fail. Only the chosen entry needs the right type, which is
    // why "mixedTypes" reads at 0 and fails at 1.
    expectReads<int32_t>({{"scalar", 0, OK, 5},
                          {"scalar", -1, OK, 5},
                          {"scalar", 7, OK, 5},
                          {"perImager", 0, OK, 10},
                          {"perImager", 2, OK, 30},
                          {"perImager", 3, BAD, 0},
                          {"perImager", -1, BAD, 0},
                          {"mixedTypes", 0, OK, 1},
                          {"mixedTypes", 1, BAD, 0},
                          {"listPerImager", 0, BAD, 0},
                          {"fraction", 0, BAD, 0},
                          {"name", 0, BAD, 0},
                          {"object", 0, BAD, 0},
                          {"absent", 0, MISSING, 0}},
                         -99);
    // Integers are accepted for a float target, so 20 reads as 20.f, but a bool is not taken as a
    // number.
    expectReads<float>({{"fraction", 3, OK, 1.5f}, {"perImager", 1, OK, 20.f}, {"flag", 0, BAD, 0}}, -99.f);
    expectReads<bool>(
        {{"flag", 1, OK, true}, {"flags", 1, OK, true}, {"flags", 0, OK, false}, {"scalar", 0, BAD, false}}, false);
    // Strings follow the same rule: "name" is shared, while "names" is indexed, so index 2 is past
    // its two entries.
    expectReads<std::string>({{"name", 1, OK, "wide"},
                              {"names", 1, OK, "tele"},
                              {"names", 2, BAD, ""},
                              {"scalar", 0, BAD, ""}},
                             "sentinel");
}

TEST(KyvJsonUtils, ParseValue_ListTargets_FollowTheImagerIndexRule) {
    using Ints = std::vector<int32_t>;
    // For a list target, a flat array is shared by all imagers, and an array of arrays is indexed
    // by imager. So "list" reads {1, 2} at 5 and -1, while "listPerImager" fails at both 2 and -1.
    // As with scalars, only the chosen inner list is checked: "listBadInner" fails at 0 but gives
    // {2} at 1. An empty array is a good read of an empty list, not a missing value.
    expectReads<Ints>({{"list", 0, OK, {1, 2}},
                       {"list", 5, OK, {1, 2}},
                       {"list", -1, OK, {1, 2}},
                       {"listPerImager", 0, OK, {1, 2}},
                       {"listPerImager", 1, OK, {3, 4, 5}},
                       {"listPerImager", 2, BAD, {}},
                       {"listPerImager", -1, BAD, {}},
                       {"listMixed", 0, BAD, {}},
                       {"listBadInner", 0, BAD, {}},
                       {"listBadInner", 1, OK, {2}},
                       {"listDeep", 0, BAD, {}},
                       {"empty", 0, OK, {}},
                       {"emptyPerImager", 0, OK, {}},
                       {"emptyPerImager", 1, OK, {7}},
                       {"scalar", 0, BAD, {}},
                       {"names", 0, BAD, {}},
                       {"absent", 0, MISSING, {}}},
                      Ints{-99});
    // The target type decides how nesting is read. For a list of floats, "ranges" at imager 1 is
    // the list {3, -1}, and "rangesPerImager" is one level too deep, since its entry at 1 holds
    // arrays instead of numbers.
    expectReads<std::vector<float>>({{"listPerImager", 1, OK, {3, 4, 5}},
                                     {"ranges", 1, OK, {3, -1}},  // pairs are per-imager lists here
                                     {"rangesPerImager", 1, BAD, {}}},
                                    std::vector<float>{-99});
    expectReads<std::vector<std::string>>({{"names", 0, OK, {"wide", "tele"}}, {"list", 0, BAD, {}}},
                                          std::vector<std::string>{"sentinel"});
    // The sentinel has three entries and the expected list two, so a read that changed only the
    // leading elements would show.
    expectReads<std::vector<bool>>({{"flags", 0, OK, {false, true}}, {"list", 0, BAD, {}}},
                                   std::vector<bool>{true, true, true});

    using Pairs = std::vector<std::pair<float, float>>;
    // A list of pairs has one more level of its own, so "ranges" is now a single list shared by
    // all imagers, and it takes a third level to make it per imager. Each pair must have exactly
    // two numbers: "badRange" has three in its entry, and the entries of "list" are not arrays.
    expectReads<Pairs>({{"ranges", 0, OK, {{1.f, 2.5f}, {3.f, -1.f}}},
                        {"rangesPerImager", 1, OK, {{3.f, 4.f}, {5.f, 6.f}}},
                        {"rangesPerImager", 2, BAD, {}},
                        {"badRange", 0, BAD, {}},
                        {"list", 0, BAD, {}},
                        {"empty", 0, OK, {}}},
                       Pairs{{-9.f, -9.f}});

    using Scores = std::map<int64_t, double>;
    // A map is written as an array of [key, value] pairs. A repeated key makes the whole read fail
    // instead of letting one entry win, and keys must be written as integers: 1.5 is refused, and
    // so is the 1.0 that starts "ranges".
    expectReads<Scores>({{"scores", 0, OK, {{1, 0.5}, {2, 0.75}}},
                         {"scoresPerImager", 1, OK, {{2, 0.25}}},
                         {"scoresDuplicate", 0, BAD, {}},
                         {"scoresFloatKey", 0, BAD, {}},
                         {"ranges", 0, BAD, {}}},
                        Scores{{-9, -9.0}});
}

// Each integer type is tried at its limits and one step beyond, so a value that would wrap or be
// cut must be refused: 65536 would become 0 in a uint16_t. The form of the number counts too, as
// 3.0 is whole but not accepted for an int32_t. For floats, 3.5e38 is above the largest float,
// about 3.4e38, and is refused, while 1e-50 is too small for a float and still counts as a good
// read.
TEST(KyvJsonUtils, ParseValue_NumbersThatDoNotFitTheTarget_AreFailedReads) {
    enum Target { I32, U32, U16, I64, F32, F64, BOOL };
    struct Case {
        const char* json;
        Target target;
        // Matters only where json is an array: in "[1, 65536]" entry 0 fits a uint16_t and entry 1
        // does not.
        int imager;
        bool ok;
    } cases[] = {
        {"2147483647", I32, 0, true},
        {"-2147483648", I32, 0, true},
        {"2147483648", I32, 0, false},
        {"-2147483649", I32, 0, false},
        {"3.0", I32, 0, false},
        {"true", I32, 0, false},
        {"4294967295", U32, 0, true},
        {"4294967296", U32, 0, false},
        {"-1", U32, 0, false},
        {"65535", U16, 0, true},
        {"65536", U16, 0, false},
        {"[1, 65536]", U16, 0, true},
        {"[1, 65536]", U16, 1, false},
        {"-1", U16, 0, false},
        {"9223372036854775807", I64, 0, true},
        {"-9223372036854775808", I64, 0, true},
        {"9223372036854775808", I64, 0, false},
        {"1e38", F32, 0, true},
        {"3.5e38", F32, 0, false},
        {"-3.5e38", F32, 0, false},
        {"1e-50", F32, 0, true},
        {"12", F32, 0, true},
        {"1e300", F64, 0, true},
        {"\"1.0\"", F64, 0, false},
        {"1", BOOL, 0, false},
    };
    for (const auto& c : cases) {
        const auto doc = test::parseDoc(std::string("{\"k\": ") + c.json + "}");
        int status = -1;
        bool unchanged = true;
        // parseValue takes its target type from the variable passed in, so each type needs a
        // branch with a variable of its own. The start value 7 appears in no row, so finding it
        // afterwards shows that nothing was stored.
        switch (c.target) {
            case I32: {
                int32_t v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case U32: {
                uint32_t v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case U16: {
                uint16_t v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case I64: {
                int64_t v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case F32: {
                float v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case F64: {
                double v = 7;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v == 7;
                break;
            }
            case BOOL: {
                // A bool has no spare value to act as a marker. The one row for it is refused, and
                // true is also what a lenient reading of 1 would give, so here the status does the
                // telling.
                bool v = true;
                status = KyvJsonUtils::parseValue(doc, "k", v, c.imager);
                unchanged = v;
                break;
            }
        }
        EXPECT_EQ(status, c.ok ? KYV_JSON_OK : KYV_JSON_BAD_VALUE) << c.json << " target " << c.target;
        // An accepted read replaces v, so the start value is looked for only after a refusal.
        if (!c.ok) {
            EXPECT_TRUE(unchanged) << c.json << " target " << c.target;
        }
    }
}

TEST(KyvJsonUtils, CheckExists_IsFalseForNonObjects) {
    const auto doc = test::parseDoc(R"({"a": null, "o": {"b": 1}, "arr": [1], "n": 3})");
    // A member whose value is null still exists; only its name is looked up.
    EXPECT_TRUE(KyvJsonUtils::checkExists(doc, "a"));
    EXPECT_TRUE(KyvJsonUtils::checkExists(doc["o"], "b"));
    EXPECT_FALSE(KyvJsonUtils::checkExists(doc, "b"));
    // A null name answers false instead of being passed on to the lookup.
    EXPECT_FALSE(KyvJsonUtils::checkExists(doc, nullptr));
    // An array, a number and a null value have no members. RapidJSON asserts on a member lookup in
    // such a value, so the type has to be tested before the lookup.
    EXPECT_FALSE(KyvJsonUtils::checkExists(doc["arr"], "a"));
    EXPECT_FALSE(KyvJsonUtils::checkExists(doc["n"], "a"));
    EXPECT_FALSE(KyvJsonUtils::checkExists(doc["a"], "a"));
    int32_t v = 4;
    // Reading from a node that is not an object gives the same status as an absent key, so callers
    // cannot tell the two apart by status.
    EXPECT_EQ(KyvJsonUtils::parseValue(doc["arr"], "a", v, 0), KYV_JSON_MISSING);
    EXPECT_EQ(v, 4);
}

TEST(KyvJsonUtils, ParseFloatArr_LongerThanItsBound_IsRefusedAndWritesNothing) {
    std::string table = "[";
    // Builds the entries 0 to 256, which is 257 numbers and so one more than the bound of 256 used
    // below.
    for (int i = 0; i < 257; ++i) table += (i ? "," : "") + std::to_string(i);
    table += "]";
    const auto doc = test::parseDoc(R"({"w257": )" + table + R"(, "w3": [0.5, 1, 2.5], "ints": [[1], [4, 5]]})");

    // The array has one slot more than the bound passed to the reader, so a write just past the
    // bound lands in memory the test owns and can check.
    float weights[256 + 1];
    for (float& w : weights) w = -1.f;
    // None of the arrays has 99 entries, so this value shows whether a refused read wrote the
    // count.
    size_t count = 99;
    EXPECT_EQ(KyvJsonUtils::parseFloatArr(doc, "w257", weights, 256, count), KYV_JSON_BAD_VALUE);
    EXPECT_EQ(count, 99u);
    // All 257 slots must still hold -1: a list that is too long is refused whole, not cut to its
    // first 256 entries.
    for (float w : weights) ASSERT_EQ(w, -1.f);

    // On success count gets the number of entries read, and slots beyond it keep what they held,
    // so weights[3] is still -1.
    EXPECT_EQ(KyvJsonUtils::parseFloatArr(doc, "w3", weights, 256, count), KYV_JSON_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(weights[2], 2.5f);
    EXPECT_EQ(weights[3], -1.f);
    // A null destination is a bad value even when the bound would fit all three entries.
    EXPECT_EQ(KyvJsonUtils::parseFloatArr(doc, "w3", nullptr, 3, count), KYV_JSON_BAD_VALUE);

    int32_t ints[2] = {0, 0};
    // The last argument is the imager index. Index 1 picks [4, 5], which fills the bound of 2
    // exactly.
    EXPECT_EQ(KyvJsonUtils::parseIntArr(doc, "ints", ints, 2, count, 1), KYV_JSON_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ints[1], 5);
    EXPECT_EQ(KyvJsonUtils::parseIntArr(doc, "w3", ints, 2, count, 0), KYV_JSON_BAD_VALUE);  // 0.5 is no int
    EXPECT_EQ(KyvJsonUtils::parseIntArr(doc, "absent", ints, 2, count, 0), KYV_JSON_MISSING);
}

// One reader over several keys: each read answers for itself, ok() answers for
// all of them, a refused value leaves its target unchanged, and every failure
// of a required key writes one error line naming the key (an absent optional
// key none).
TEST(KyvJsonKeyReader, Reads_WhenKeysVary_NoteEveryFailureAndKeepRefusedTargets) {
    // The value of "big" does not fit in 32 bits, so it can be read only through the int64_t
    // targets.
    const auto doc = test::parseDoc(R"({"size": 4, "zero": 0, "negative": -3, "big": 5000000000, "text": "x",
                               "perImager": [0, 7]})");
    struct Case {
        const char* name;
        // Wrapping each read in a function lets one table mix the reader's methods, their bounds
        // and both integer widths.
        std::function<bool(KyvJsonKeyReader&, int64_t&)> read;
        int imager;
        bool readOk;
        // Differs from readOk in one case: an absent optional key returns false but does not count
        // as a failure of the reader.
        bool readerOk;
        int64_t value;     // the target after the read (starts at -100)
        const char* line;  // the one error line written, or null for none
    };
    // The 32-bit read goes through a local that also starts at -100 and is copied out even after a
    // failure, so a refusal that changed it would show in the target. The lambda captures by copy
    // because it is called after this function has returned.
    auto inRange32 = [](const char* key, int32_t min, int32_t max) {
        return [=](KyvJsonKeyReader& r, int64_t& out) {
            int32_t value = -100;
            const bool done = r.readInRange(key, value, min, max);
            out = value;
            return done;
        };
    };
    // Here out is passed straight in, so its type selects the 64-bit form of readInRange.
    auto inRange64 = [](const char* key, int64_t min, int64_t max) {
        return [=](KyvJsonKeyReader& r, int64_t& out) { return r.readInRange(key, out, min, max); };
    };
    auto optional = [](const char* key) {
        return [=](KyvJsonKeyReader& r, int64_t& out) { return r.readOptional(key, out); };
    };
    auto required = [](const char* key) {
        return [=](KyvJsonKeyReader& r, int64_t& out) { return r.read(key, out); };
    };
    // Both bounds are inclusive, so 4 is accepted in 4..4. The error text tells which step refused
    // the value: a missing key is reported under the reader's name, "parseRecord", a wrong type by
    // parseValue with the target type, and a value outside its bounds by readInRange with those
    // bounds. An optional key is forgiven only for being absent; with the wrong type it fails like
    // a required one.
    const std::vector<Case> cases = {
        {"size within 1..max", inRange32("size", 1, INT32_MAX), 0, true, true, 4, nullptr},
        {"lowest accepted", inRange32("size", 4, 4), 0, true, true, 4, nullptr},
        {"zero below 1", inRange32("zero", 1, INT32_MAX), 0, false, false, -100,
         "KyvJsonUtils: readInRange: \"zero\" is 0, outside 1..2147483647 for imager 0"},
        {"negative below 1", inRange32("negative", 1, INT32_MAX), 0, false, false, -100,
         "KyvJsonUtils: readInRange: \"negative\" is -3, outside 1..2147483647 for imager 0"},
        {"quality above 100", inRange32("size", 1, 3), 0, false, false, -100,
         "KyvJsonUtils: readInRange: \"size\" is 4, outside 1..3 for imager 0"},
        {"not an integer", inRange32("text", 1, 100), 0, false, false, -100,
         "KyvJsonUtils: parseValue: \"text\" \"x\" is not a valid int32 for imager 0"},
        {"missing", inRange32("absent", 1, 100), 0, false, false, -100,
         "KyvJsonUtils: parseRecord: Error: missing JSON value: absent"},
        {"required missing", required("absent"), 0, false, false, -100,
         "KyvJsonUtils: parseRecord: Error: missing JSON value: absent"},
        {"required present", required("big"), 0, true, true, 5000000000, nullptr},
        {"per imager, first refused", inRange32("perImager", 1, 100), 0, false, false, -100,
         "KyvJsonUtils: readInRange: \"perImager\" is 0, outside 1..100 for imager 0"},
        {"per imager, second accepted", inRange32("perImager", 1, 100), 1, true, true, 7, nullptr},
        {"per imager, no entry", required("perImager"), 2, false, false, -100,
         "KyvJsonUtils: parseValue: \"perImager\" [0,7] is not a valid int64 for imager 2"},
        {"64-bit within range", inRange64("big", 1, INT64_MAX), 0, true, true, 5000000000, nullptr},
        {"64-bit zero refused", inRange64("zero", 1, INT64_MAX), 0, false, false, -100,
         "KyvJsonUtils: readInRange: \"zero\" is 0, outside 1..9223372036854775807 for imager 0"},
        {"optional absent", optional("absent"), 0, false, true, -100, nullptr},
        {"optional present", optional("size"), 0, true, true, 4, nullptr},
        {"optional of the wrong type", optional("text"), 0, false, false, -100,
         "KyvJsonUtils: parseValue: \"text\" \"x\" is not a valid int64 for imager 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the reader and anew for each case, so the lines compared below come from
        // this read alone.
        LogCollector errors(ANDROID_LOG_ERROR);
        KyvJsonKeyReader reader(doc, c.imager, "parseRecord");
        int64_t value = -100;
        EXPECT_EQ(c.read(reader, value), c.readOk);
        EXPECT_EQ(reader.ok(), c.readerOk);
        EXPECT_EQ(value, c.value);
        // Comparing the whole list also catches a second line for the same failure, or a line
        // written by a read that succeeded.
        EXPECT_EQ(errors.lines(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// A reader with no name of its own names the key with "read"; one over a
// node that is not an object leaves the line to parseValue's own.
TEST(KyvJsonKeyReader, Read_WhenKeyIsMissingOrNodeIsNoObject_WritesOneLine) {
    const auto object = test::parseDoc(R"({"a": 1})");
    const auto array = test::parseDoc(R"([1, 2])");
    struct Case {
        const char* name;
        // A pointer, because RapidJSON values cannot be copied. It points at the documents above,
        // which must outlive the table.
        const rapidjson::Value* node;
        std::string line;
    } cases[] = {
        {"missing key", &object, "KyvJsonUtils: read: Error: missing JSON value: frames-required"},
        {"array node", &array, "KyvJsonUtils: parseValue: Object type expected but not found for \"frames-required\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCollector errors(ANDROID_LOG_ERROR);
        KyvJsonKeyReader reader(*c.node, 0);
        int32_t value = 7;
        EXPECT_FALSE(reader.read("frames-required", value));
        EXPECT_FALSE(reader.ok());
        EXPECT_EQ(value, 7);
        EXPECT_EQ(errors.lines(), std::vector<std::string>{c.line});
    }
}

TEST(KyvJsonKeyReader, Ok_WhenAFailureIsFollowedByGoodReads_StaysFalse) {
    const auto doc = test::parseDoc(R"({"a": 1, "b": "two", "c": 3})");
    // Index -1 is no obstacle here, since all three members are plain values and so hold for any
    // imager.
    KyvJsonKeyReader reader(doc, -1);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(reader.read("a", a));
    // A failed read does not stop the reader: "c" is still read after it, and only ok() remembers
    // the failure.
    EXPECT_FALSE(reader.read("b", b));
    EXPECT_TRUE(reader.read("c", c));
    EXPECT_FALSE(reader.ok());
    // Both good reads stored their values, 1 and 3, on either side of the failed one.
    EXPECT_EQ(a + c, 4);
}

}  // namespace
}  // namespace kyv
