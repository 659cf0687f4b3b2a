// Files named by a job description: only regular files below the file root are read or rewritten, nothing is created.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"
#include "android/log.h"
#include "PostProcTestSupport.h"

namespace kyv {
namespace test {
namespace {

// Whole jobs run through a fresh engine whose file root is one temporary directory, while a second
// directory outside it holds files that must stay untouched. SetUp fills both with frames, links,
// a FIFO and a canary; each test then names one of them as a job's input or metadata file and
// checks the completion status. TearDown compares the outside directory with the listing taken at
// the end of SetUp, so an escaping write fails whichever test caused it.
constexpr int32_t kPW = 32;
constexpr int32_t kPH = 24;
const std::string kCanary = "canary: left alone";

class JobPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mRoot.path().empty());
        ASSERT_FALSE(mOutside.path().empty());
        ASSERT_TRUE(writeNv12File(mRoot.file("in.nv12"), kPW, kPH, kPW));
        // A frame of the right size, so a job that names it can fail only because of where it lies
        // or how it is reached, not because of its content.
        ASSERT_TRUE(writeNv12File(mOutside.file("outside.nv12"), kPW, kPH, kPW));
        ASSERT_TRUE(writeBytes(mOutside.file("canary"), kCanary));
        // Nine bytes, where a 32x24 NV12 frame with stride 32 takes 32 * 24 * 3 / 2 = 1152.
        ASSERT_TRUE(writeBytes(mRoot.file("short.nv12"), "too short"));
        // The links lead to files that exist, so following one would succeed and show up as status
        // 0 or a changed canary.
        ASSERT_EQ(::symlink(mOutside.path().c_str(), mRoot.file("linkdir").c_str()), 0);
        ASSERT_EQ(::symlink(mOutside.file("outside.nv12").c_str(), mRoot.file("link.nv12").c_str()), 0);
        ASSERT_EQ(::symlink(mOutside.file("canary").c_str(), mRoot.file("link-canary").c_str()), 0);
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the
        // job instead of failing it.
        ASSERT_EQ(::mkfifo(mRoot.file("fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(mRoot.file("sub").c_str(), 0700), 0);
        ASSERT_TRUE(writeNv12File(mRoot.file("sub/deep.nv12"), kPW, kPH, kPW));
        // Taken last, when the outside files of the set-up exist, so that any later difference
        // comes from the test itself.
        mOutsideBefore = sortedListing(mOutside.path());
    }
    void TearDown() override {
        // Both checks are needed: the listing misses a canary overwritten in place, and the
        // canary's content misses a new file beside it.
        EXPECT_EQ(readBytes(mOutside.file("canary")), kCanary);
        EXPECT_EQ(sortedListing(mOutside.path()), mOutsideBefore);
    }
    static std::vector<std::string> sortedListing(const std::string& path) {
        std::vector<std::string> names = listDirectory(path);
        // Directory order is unspecified, so two listings compare equal only once sorted.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A blur of one input file with a JPEG whose APP6 goes to app6Path (id 5).
    std::string blurJob(const std::string& inputPath, const std::string& app6Path = std::string()) const {
        ElementSpec blur;
        blur.inputs = {fileInput({{0, inputPath}}, kPW, kPH, kPW)};
        // An empty app6Path leaves the key out altogether instead of passing a reference with an
        // empty path.
        const std::string metadata = app6Path.empty() ? std::string() : ",\"app6\":" + fileReference(5, app6Path);
        blur.outputs = {poolOutput({1}, kPW, kPH), clientJpegOutput({1}, 90, 16, 12, metadata)};
        return descriptionJson({blur});
    }
    CompletedJob run(const std::string& description, bool withRoot = true) {
        EngineFixture fixture(withRoot ? mRoot.path() : std::string());
        fixture.submit(1, description);
        // The wait comes before the fixture leaves scope, which would otherwise end the engine
        // with the job still under way.
        EXPECT_TRUE(fixture.client->waitForCompletions(1));
        const auto done = fixture.client->completed();
        // If no completion came, the EXPECT above has already failed the test; a default job is
        // returned because front() on an empty vector is undefined.
        return done.empty() ? CompletedJob{} : done.front();
    }

    ScopedTestDir mRoot;
    ScopedTestDir mOutside;
    std::vector<std::string> mOutsideBefore;
};

TEST_F(JobPathTest, JobPath_WhenAnInputPathBreaksARule_RefusesTheJobWith8) {
    // The last component of the outside directory, used to build a ".." path that reaches the real
    // file when both directories share a parent.
    const std::string outsideName = mOutside.path().substr(mOutside.path().rfind('/') + 1);
    // The line: 'r' the path is refused (not below the root), 'f' the file cannot be read, '-' none.
    struct PathCase {
        const char* name;
        std::string path;
        int32_t status;
        char line;
    };
    const std::vector<PathCase> cases = {
            {"below the root", mRoot.file("in.nv12"), 0, '-'},
            {"in a directory below the root", mRoot.file("sub/deep.nv12"), 0, '-'},
            {"\"..\" component", mRoot.path() + "/../" + outsideName + "/outside.nv12", 8, 'r'},
            {"\".\" component", mRoot.path() + "/./in.nv12", 8, 'r'},
            {"relative", "in.nv12", 8, 'r'},
            {"empty component", mRoot.path() + "//in.nv12", 8, 'r'},
            {"NUL byte", mRoot.file("in.nv12") + std::string(1, '\0') + "x", 8, 'r'},
            {"outside the root", mOutside.file("outside.nv12"), 8, 'r'},
            {"a link as a directory", mRoot.file("linkdir/outside.nv12"), 8, 'f'},
            {"a link as the file", mRoot.file("link.nv12"), 8, 'f'},
            {"a FIFO", mRoot.file("fifo"), 8, 'f'},
            {"a directory", mRoot.file("sub"), 8, 'f'},
            {"a wrong size", mRoot.file("short.nv12"), 8, 'f'},
            {"missing", mRoot.file("missing.nv12"), 8, 'f'},
            {"empty", "", 8, 'r'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so the counts below cover only that row's job.
        LogCollector logs(ANDROID_LOG_DEBUG, "PostProc");
        EXPECT_EQ(run(blurJob(c.path)).status, c.status);
        std::vector<LogCollector::Entry> refused;
        std::vector<LogCollector::Entry> failed;
        for (const auto& entry : logs.entries()) {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            if (entry.message.rfind("getInputFramesFromMap: refused input path=", 0) == 0) refused.push_back(entry);
            if (entry.message.rfind("getInputFramesFromMap: failure reading path=", 0) == 0) failed.push_back(entry);
        }
        // Both counts are checked on every row, so a refused path must not also be reported as a
        // failed read, and the reverse. Success must log neither.
        EXPECT_EQ(refused.size(), c.line == 'r' ? 1u : 0u);
        EXPECT_EQ(failed.size(), c.line == 'f' ? 1u : 0u);
        for (const auto& entry : refused) EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
        for (const auto& entry : failed) EXPECT_EQ(entry.priority, ANDROID_LOG_DEBUG);
    }
    // The line shows the path in two parts, the root with its trailing slash and the name below
    // it.
    const std::string missing =
            "getInputFramesFromMap: failure reading path=\"" + mRoot.path() + "/\" file=\"missing.nv12\"";
    LogCollector logs(ANDROID_LOG_DEBUG, "PostProc");
    run(blurJob(mRoot.file("missing.nv12")));
    EXPECT_TRUE(logs.contains("PostProc: " + missing)) << ::testing::PrintToString(logs.lines());
}

TEST_F(JobPathTest, JobPath_WhenNoRootIsNamed_ReadsNoFile) {
    // The same file gives status 0 when the root is set, so the 8 here comes from the missing root
    // alone.
    EXPECT_EQ(run(blurJob(mRoot.file("in.nv12")), false).status, 8);
}

TEST_F(JobPathTest, JobPath_WhenAMetadataPathBreaksARule_WritesNothingThere) {
    struct WriteCase {
        const char* name;
        std::string path;
    };
    const std::vector<WriteCase> cases = {
            {"outside the root", mOutside.file("canary")},           {"a link as the file", mRoot.file("link-canary")},
            {"a link as a directory", mRoot.file("linkdir/canary")}, {"\"..\" component", mRoot.path() + "/../canary"},
            {"missing: never created", mRoot.file("new.app6")},      {"a FIFO", mRoot.file("fifo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is a good one, so only the metadata path differs between rows. The canary
        // behind the first three paths is checked in TearDown.
        const CompletedJob job = run(blurJob(mRoot.file("in.nv12"), c.path));
        EXPECT_EQ(job.status, 0);  // a metadata file that cannot be written is skipped
        EXPECT_EQ(::access(mRoot.file("new.app6").c_str(), F_OK), -1);
    }
}

TEST_F(JobPathTest, SetFileRoot_WhenNotAnExistingAbsoluteDirectory_Returns8AndKeepsTheRoot) {
    PostProcEngine engine;
    // A good root is set first, so that the refused calls have something they could wrongly
    // replace.
    EXPECT_EQ(engine.setFileRoot(mRoot.path()), 0);
    for (const std::string& bad :
         {std::string("relative/dir"), mRoot.file("in.nv12"), mRoot.file("none"), std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(engine.setFileRoot(bad), 8);
    }
    // The engine reports the resolved path, and the temporary directory may itself be reached
    // through a link, so the comparison needs realpath rather than the path as given.
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(mRoot.path().c_str(), resolved), nullptr);
    EXPECT_EQ(engine.getFileRoot().getRoot(), resolved);
}

}  // namespace
}  // namespace test
}  // namespace kyv
