// Tests of the file-name rule applied to library names that come from configuration.
#include <gtest/gtest.h>

#include <string>

#include "KyvLibLoader.h"

namespace kyv {
namespace {

// Runs a table of names through KyvLibLoader::isBareFileName and compares each answer with the
// expected one; no library is opened.
struct NameCase {
    const char* name;
    bool bare;
};

TEST(KyvLibLoaderName, IsBareFileName_WhenNamesVary_AcceptsOnlyPlainFileNames) {
    // "..so" passes although it starts with two dots: only the exact names "." and ".." are
    // refused, not a prefix.
    const NameCase cases[] = {
            {"libarcsoft_dcir.so", true},
            {"lib.with.dots.so", true},
            {"..so", true},
            {"", false},
            {".", false},
            {"..", false},
            {"/system/lib64/libarcsoft_dcir.so", false},
            {"../libarcsoft_dcir.so", false},
            {"sub/libarcsoft_dcir.so", false},
            {"libarcsoft_dcir.so/", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(KyvLibLoader::isBareFileName(c.name), c.bare) << "name \"" << c.name << "\"";
    }
}

}  // namespace
}  // namespace kyv
