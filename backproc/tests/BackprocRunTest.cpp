// kyv-backproc-run: one description against a directory, its report lines and the JPEG it leaves there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include "KyvScopedTestDir.h"
#include "PostProcTestSupport.h"

namespace kyv {
namespace test {
namespace {

constexpr int32_t kRW = 64;
constexpr int32_t kRH = 48;

// Runs the tool; its standard output and exit status.
std::string runTool(const std::string& arguments, int& exitStatus) {
    const std::string command = std::string(KYV_BACKPROC_RUN) + " " + arguments + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char chunk[256];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
    const int status = ::pclose(pipe);
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(BackprocRunTest, KyvBackprocRun_WhenTheJobSucceedsOrFails_PrintsItsStatusAndOutputs) {
    ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeNv12File(dir.file("in.nv12"), kRW, kRH, kRW));
    ElementSpec blur;
    blur.inputs = {fileInput({{0, dir.file("in.nv12")}}, kRW, kRH, kRW)};
    blur.outputs = {poolOutput({1}, kRW, kRH), clientNv12Output({1}, kRW, kRH), clientJpegOutput({1}, 90, 16, 12)};
    ASSERT_TRUE(writeBytes(dir.file("job.json"), descriptionJson({blur})));
    ASSERT_TRUE(writeBytes(dir.file("bad.json"), "{\"algorithms\":7}"));

    int exitStatus = -1;
    std::string out = runTool("--root " + dir.path() + " --job " + dir.file("job.json"), exitStatus);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_NE(out.find("job status=0\n"), std::string::npos) << out;
    const std::string jpegPath = dir.path() + "/job-1-1.jpg";
    EXPECT_NE(out.find("jpeg path=" + jpegPath + " size=64x48\n"), std::string::npos) << out;
    EXPECT_NE(out.find("nv12 id=1 size=64x48\n"), std::string::npos) << out;
    EXPECT_EQ(readBytes(jpegPath).substr(0, 2), "\xFF\xD8");
    const std::string thumbnailPath = dir.path() + "/job-1-1-thumbnail.jpg";
    EXPECT_NE(out.find("thumbnail path=" + thumbnailPath + "\n"), std::string::npos) << out;
    EXPECT_EQ(readBytes(thumbnailPath).substr(0, 2), "\xFF\xD8");

    out = runTool("--root " + dir.path() + " --job " + dir.file("bad.json"), exitStatus);
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(out, "job status=6\n");

    out = runTool("--root relative --job " + dir.file("job.json"), exitStatus);
    EXPECT_EQ(exitStatus, 2);
}

// A job file that is no regular file is refused before any job runs: a
// directory, a device that never ends, a FIFO without a writer (which a
// plain open would wait on for good).
TEST(BackprocRunTest, KyvBackprocRun_WhenTheJobFileIsNoRegularFile_RefusesItWithoutAJob) {
    ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(::mkfifo(dir.file("job.fifo").c_str(), 0600), 0);
    for (const std::string& job : {dir.path(), std::string("/dev/zero"), dir.file("job.fifo")}) {
        int exitStatus = -1;
        const std::string out = runTool("--root " + dir.path() + " --job " + job, exitStatus);
        EXPECT_EQ(exitStatus, 2) << job;
        EXPECT_EQ(out, "") << job;
    }
}

}  // namespace
}  // namespace test
}  // namespace kyv
