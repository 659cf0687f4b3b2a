// Tests of properties, debug masks, number lists, statuses, texts, boosts and saturated int64 and int32 arithmetic and time units.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// This tag opens the lines that the log mask test expects, so changing it means changing them as
// well.
#define LOG_TAG "KyvRuntimeMiscTest"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvLogCollector.h"
#include "KyvPerfLock.h"
#include "KyvProperties.h"
#include "KyvSaturatedMath.h"
#include "KyvTime.h"
#include "KyvUtils.h"
#include "String8.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

// The prefix picks the base as in C: "017" is octal and gives 15, while "08" fails because 8 is no
// octal digit. A leading blank is accepted, trailing text is not, and a value one past either end
// of int64 must fail, not wrap.
TEST(KyvProperties, ParseCInteger_Table) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0},          {"42", true, 42},       {"-7", true, -7},
        {"0x2000", true, 0x2000}, {"0X1f", true, 31},    {"017", true, 15},
        {" 12", true, 12},       {"", false, 0},         {"0x", false, 0},
        {"12abc", false, 0},     {"08", false, 0},       {"-", false, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
    };
    for (const auto& c : cases) {
        int64_t v = -1;
        EXPECT_EQ(KyvProperties::parseCInteger(c.text, &v), c.ok) << c.text;
        // The table gives 0 for failed rows merely as a filler; what the output holds after a
        // failure is not checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(KyvDebugGlobals, LogddFromEnvironment_ChangesWhichDetailLinesAppear) {
    kyv::android::resetSystemProperties();
    ::setenv("KYV_PROP_debug_kyv_logdd", "0x2", 1);
    ::setenv("KYV_PROP_debug_kyv_logml", "bogus", 1);
    // The environment is read by this call, so it has to come after the variables are set.
    kyvLoadLogMasksFromProperties();
    EXPECT_EQ(gKyvLogDD.load(), 0x2u);
    // Text that is not a number leaves its mask at 0 and does not disturb the other mask.
    EXPECT_EQ(gKyvLogML.load(), 0u);

    std::vector<std::string> lines;
    {
        // Collecting ends with this block, which is why the lines are copied out before its
        // closing brace.
        test::LogCollector log;
        // The mask loaded above is 0x2. This line's bit is in it, so the line appears; the next
        // one asks for 0x4, and 0x2 & 0x4 is 0, so it is dropped. The error line after them takes
        // no mask.
        KYV_LOGDD(0x2, "%s: capture manager detail", __func__);
        KYV_LOGDD(0x4, "%s: sequence detail", __func__);
        KYV_LOGE("%s: always", "fn");
        lines = log.lines();
    }

    // gtest places the body of a test in a method called TestBody, hence that name from __func__.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "KyvRuntimeMiscTest: TestBody: capture manager detail",
                         "KyvRuntimeMiscTest: fn: always"}));
    ::unsetenv("KYV_PROP_debug_kyv_logdd");
    ::unsetenv("KYV_PROP_debug_kyv_logml");
    // The masks are shared by the whole process. Loading them again once the variables are gone
    // brings them back to 0 for tests that run later.
    kyvLoadLogMasksFromProperties();
    EXPECT_EQ(gKyvLogDD.load(), 0u);
}

TEST(KyvDebugGlobals, AlgorithmFlag_OutsideRange_IsOff) {
    // The flags are global as well, so the last line of the test puts this one back to 0.
    gKyvAlgorithmDebugFlags[22] = 1;
    EXPECT_TRUE(kyvAlgorithmDebugEnabled(22));
    // An index outside the range, above or below, must answer false and not read past the flags.
    EXPECT_FALSE(kyvAlgorithmDebugEnabled(35));
    EXPECT_FALSE(kyvAlgorithmDebugEnabled(-1));
    gKyvAlgorithmDebugFlags[22] = 0;
}

TEST(KyvUtils, ParseNumStringToArray_Table) {
    struct Case {
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        {"3, 40,7", {3, 40, 7}},
        {"", {}},
        {"0", {0}},
        {" ,, 5 x 0x10 99999999999 -2", {5, 16, -2}},
    };
    for (const auto& c : cases) {
        std::vector<int> out;
        // Each character of " ," separates, and a run of them counts as one gap. In the last row
        // "x" is not a number and 99999999999 does not fit an int, so both are dropped: 5, 0x10
        // and -2 leave {5, 16, -2} and the answer 3.
        EXPECT_EQ(KyvUtils::parseNumStringToArray(c.text, " ,", out),
                  static_cast<int>(c.expected.size())) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// Zero stays zero, -ENOMEM and -EINVAL have statuses of their own, and the two other negative
// values tried here share 7.
TEST(KyvUtils, ToKyvStatus_Table) {
    EXPECT_EQ(KyvUtils::toKyvStatus(0), 0);
    EXPECT_EQ(KyvUtils::toKyvStatus(-ENOMEM), 1);
    EXPECT_EQ(KyvUtils::toKyvStatus(-EINVAL), 2);
    EXPECT_EQ(KyvUtils::toKyvStatus(-38), 7);
    EXPECT_EQ(KyvUtils::toKyvStatus(-19), 7);
}

// Doubles formed from outside values (times plus windows) at and beyond the
// int64 range: truncated toward zero inside it, held at its limits outside.
TEST(KyvSaturatedMath, Int64FromDouble_Table) {
    // As a double this limit rounds up to 2^63, which no longer fits. A bound test written as x >
    // kMax would let 2^63 through to a cast with undefined behaviour, so the table has values on
    // both sides of it.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        double x;
        int64_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {3000000000.5, 3000000000},
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {9223372036854775808.0, kMax},                 // 2^63
        {1e19, kMax},
        {std::numeric_limits<double>::infinity(), kMax},
        {-9223372036854775808.0, kMin},  // -2^63 itself fits
        {-1e19, kMin},
        {-std::numeric_limits<double>::infinity(), kMin},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        // A NaN compares false with any bound, so it needs a case of its own to come out as 0.
        EXPECT_EQ(kyvInt64FromDouble(c.x), c.expected) << c.x;
    }
}

// Request settings (sensitivity, boost) formed in double precision from an
// app's manual exposure: truncated toward zero inside the int32 range, held
// at its limits outside.
TEST(KyvSaturatedMath, Int32FromDouble_Table) {
    // Unlike the int64 limits, both int32 limits are exact as doubles. 2147483647.9 truncates to
    // the limit itself, while 2147483648.0 has to be held there.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        double x;
        int32_t expected;
    } cases[] = {
        {0.0, 0},
        {800.5, 800},
        {-1.9, -1},
        {2147483647.0, kMax},
        {2147483647.9, kMax},
        {2147483648.0, kMax},
        {1.7e10, kMax},  // ISO 800 times a boost of 2147483647 %
        {std::numeric_limits<double>::infinity(), kMax},
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {-1.7e10, kMin},
        {-std::numeric_limits<double>::infinity(), kMin},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kyvInt32FromDouble(c.x), c.expected) << c.x;
    }
}

// Sums and differences of two 32-bit camera numbers (a face's corners, a
// crop region's edges) taken in 64 bits: kept as they are inside the int32
// range, held at its limits outside.
TEST(KyvSaturatedMath, Int32Saturated_WhenSumOfTwoInt32LeavesTheRange_HoldsAtTheLimit) {
    // The limits are those of int32 but are kept as int64, so that kMax + 1 and kMax - kMin
    // (4294967295) are formed in the table without overflow.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int64_t v;
        int32_t expected;
    } cases[] = {
        {0, 0},
        {-100000, -100000},
        {kMax, INT32_MAX},
        {kMax + 1, INT32_MAX},
        {kMax - kMin, INT32_MAX},  // the widest face: INT32_MIN to INT32_MAX
        {kMin, INT32_MIN},
        {kMin - 1, INT32_MIN},
        {kMin - kMax, INT32_MIN},
        {std::numeric_limits<int64_t>::max(), INT32_MAX},
        {std::numeric_limits<int64_t>::min(), INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kyvInt32Saturated(c.v), c.expected) << c.v;
    }
}

// Periods and delays a document gives in milliseconds or microseconds, as
// nanoseconds: exact while the product fits int64, held at its limits beyond.
TEST(KyvSaturatedMath, Ms2nsAndUs2ns_WhenTheProductLeavesInt64_HoldAtTheLimit) {
    // kMax / 1000000 is 9223372036854. Times a million that still fits; one more gives
    // 9223372036855000000, past 9223372036854775807, so the milliseconds are held at the limit
    // while the same count of microseconds, times 1000, stays exact.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        // One input with the expected result of reading it as milliseconds and as microseconds.
        int64_t value;
        nsecs_t ms;
        nsecs_t us;
    } cases[] = {
        {0, 0, 0},
        {500, 500000000, 500000},
        {-1, -1000000, -1000},
        {INT32_MAX, 2147483647000000, 2147483647000},
        {kMax / 1000000, kMax / 1000000 * 1000000, kMax / 1000000 * 1000},
        {kMax / 1000000 + 1, kMax, (kMax / 1000000 + 1) * 1000},
        {kMin / 1000000, kMin / 1000000 * 1000000, kMin / 1000000 * 1000},
        {kMin / 1000000 - 1, kMin, (kMin / 1000000 - 1) * 1000},
        {kMax / 1000 + 1, kMax, kMax},
        {kMin / 1000 - 1, kMin, kMin},
        {kMax, kMax, kMax},
        {kMin, kMin, kMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ms2ns(c.value), c.ms) << c.value;
        EXPECT_EQ(us2ns(c.value), c.us) << c.value;
    }
    // Evaluated by the compiler, where a signed overflow inside the conversion would be an error
    // and not a silent wrap.
    static_assert(ms2ns(kMax) == kMax && us2ns(2) == 2000, "usable in constant expressions");
}

// Numbers from a document or an app event (or products of them) turned into
// counts, sizes and settings of every width: truncated toward zero inside the
// target's range, held at its limits outside, 0 for a NaN.
TEST(KyvSaturatedMath, IntFromDouble_WhenValueIsAtOrBeyondEachTargetsLimits_Saturates) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // std::nan is a library call and not a constant expression, so this one is const where the
    // infinity is constexpr.
    const double kNan = std::nan("");
    struct Case {
        double x;
        // One expected column per target width. For 4294967297.0, which is 2^32 + 1, the uint8_t
        // column holds 255, the uint32_t column holds 4294967295 and the uint64_t column keeps the
        // value; a wrapping conversion would have given 1 in the first two.
        uint8_t u8;
        uint16_t u16;
        int16_t i16;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {
        {0.0, 0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0, 0},
        {0.5, 0, 0, 0, 0, 0},
        {-0.5, 0, 0, 0, 0, 0},
        {-1.0, 0, 0, -1, 0, 0},
        {65.0, 65, 65, 65, 65, 65},
        {255.9, 255, 255, 255, 255, 255},
        {256.0, 255, 256, 256, 256, 256},
        {257.0, 255, 257, 257, 257, 257},
        {32767.9, 255, 32767, 32767, 32767, 32767},
        {32768.0, 255, 32768, 32767, 32768, 32768},
        {-32768.9, 0, 0, -32768, 0, 0},
        {-32769.0, 0, 0, -32768, 0, 0},
        {65535.5, 255, 65535, 32767, 65535, 65535},
        {65536.0, 255, 65535, 32767, 65536, 65536},
        {100000.0, 255, 65535, 32767, 100000, 100000},
        {2147483648.0, 255, 65535, 32767, 2147483648u, 2147483648u},
        {4294967295.5, 255, 65535, 32767, 4294967295u, 4294967295u},
        {4294967297.0, 255, 65535, 32767, 4294967295u, 4294967297u},
        {-2147483649.0, 0, 0, -32768, 0, 0},
        {1e18, 255, 65535, 32767, 4294967295u, 1000000000000000000u},
        {18446744073709549568.0, 255, 65535, 32767, 4294967295u, 18446744073709549568u},  // below 2^64
        {18446744073709551616.0, 255, 65535, 32767, 4294967295u, UINT64_MAX},             // 2^64
        {1e300, 255, 65535, 32767, 4294967295u, UINT64_MAX},
        {-1e300, 0, 0, -32768, 0, 0},
        {kInf, 255, 65535, 32767, 4294967295u, UINT64_MAX},
        {-kInf, 0, 0, -32768, 0, 0},
        {kNan, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Adds the input to the message of each failing check below, which would otherwise name
        // just the column.
        SCOPED_TRACE(c.x);
        EXPECT_EQ(kyvIntFromDouble<uint8_t>(c.x), c.u8);
        EXPECT_EQ(kyvIntFromDouble<uint16_t>(c.x), c.u16);
        EXPECT_EQ(kyvIntFromDouble<int16_t>(c.x), c.i16);
        EXPECT_EQ(kyvIntFromDouble<uint32_t>(c.x), c.u32);
        EXPECT_EQ(kyvIntFromDouble<uint64_t>(c.x), c.u64);
        // Reuses the uint64_t column, which holds where size_t is 64 bits wide. With a narrower
        // one the cast here would wrap while the conversion saturates.
        EXPECT_EQ(kyvIntFromDouble<size_t>(c.x), static_cast<size_t>(c.u64));
    }
    // A float product that overflowed to infinity saturates as well.
    const float huge = 3e38f;
    // 3e38 times 10 passes the largest float, about 3.4e38. The infinity survives the conversion
    // to double and ends at the limit of its sign.
    EXPECT_EQ(kyvIntFromDouble<int32_t>(huge * 10.0f), INT32_MAX);
    EXPECT_EQ(kyvIntFromDouble<int32_t>(-huge * 10.0f), INT32_MIN);
}

TEST(String8, AppendFormat_GrowsPastSmallBuffers) {
    String8 s("id=");
    // The temporary string lives until the end of this statement, so its pointer stays valid for
    // the whole call. The text adds "7/" and 600 letters to the three already there.
    s.appendFormat("%d/%s", 7, std::string(600, 'z').c_str());
    EXPECT_EQ(s.size(), 3u + 2u + 600u);
    EXPECT_EQ(String8::format("%s_%02d", "KYV", 3), String8("KYV_03"));
    // A null pointer makes an empty string.
    EXPECT_EQ(String8(nullptr).size(), 0u);
}

TEST(KyvPerfLock, Boost_IsRecordedAndReleasedByTheDestructor) {
    // The total runs across the whole process, so the test compares against its value at the start
    // and not against 0.
    const int64_t before = KyvPerfLock::totalRequests();
    {
        KyvPerfLock lock;
        // A duration of 0 is refused and not counted: the total rises by one in the end, for the
        // 7000 request alone.
        EXPECT_EQ(lock.acquireBoost(0), -EINVAL);
        EXPECT_EQ(lock.acquireBoost(7000), 0);
        EXPECT_EQ(KyvPerfLock::activeCount(), 1);
        EXPECT_EQ(KyvPerfLock::lastRequestMs(), 7000);
    }
    // No release is called anywhere; the lock going out of scope is what ends the boost.
    EXPECT_EQ(KyvPerfLock::activeCount(), 0);
    EXPECT_EQ(KyvPerfLock::totalRequests(), before + 1);
}

}  // namespace
}  // namespace kyv
