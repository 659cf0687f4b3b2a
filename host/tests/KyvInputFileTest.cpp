// Tests of the command line's file reader: regular files within a limit only, one reason otherwise.
#include "KyvInputFile.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

bool writeText(const std::string& path, const std::string& text) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0;
}

TEST(KyvInputFileTest, Read_ByKindAndSizeOfFile_ReadsARegularFileWithinTheLimitAndRefusesTheRest) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeText(dir.file("ten.txt"), "0123456789"));
    ASSERT_TRUE(writeText(dir.file("empty.txt"), ""));
    // No writer ever opens it: a reader that opened it would wait for good.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        size_t maxBytes;
        std::string reason;  // empty: read
    };
    const Case cases[] = {
            {dir.file("ten.txt"), 10, ""},
            {dir.file("ten.txt"), 9, "10 bytes, over the limit of 9"},
            {dir.file("ten.txt"), 0, "10 bytes, over the limit of 0"},
            {dir.file("empty.txt"), 10, "empty"},
            {dir.path(), 10, "not a regular file"},
            {dir.file("fifo"), 10, "not a regular file"},
            {"/dev/zero", 10, "not a regular file"},
            {dir.file("missing.txt"), 10, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at most " + std::to_string(c.maxBytes));
        std::string bytes = "left over";
        EXPECT_EQ(KyvInputFile::read(c.path, c.maxBytes, bytes), c.reason);
        EXPECT_EQ(bytes, c.reason.empty() ? "0123456789" : "");
    }
}

}  // namespace
}  // namespace kyv
