// Tests of the NDK service layer: log lines, properties, trace sections, priorities.
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "android/log.h"
#include "android/trace.h"
#include "kyv_android/LogHook.h"
#include "kyv_android/TraceHook.h"
#include "sys/system_properties.h"
#include "utils/AndroidThreads.h"

namespace {

struct Line {
    int prio;
    std::string tag;
    std::string msg;
};

TEST(AndroidLog, Print_WithHook_DeliversFormattedLine) {
    std::vector<Line> lines;
    // The lambda refers to the local lines, so the hook has to be removed before the test returns.
    kyv::android::setLogHook([&](int p, const std::string& t, const std::string& m) {
        lines.push_back({p, t, m});
    });
    __android_log_print(ANDROID_LOG_WARN, "KyvTag", "%s: value=%d", "func", 42);
    // A message this long must reach the hook whole, not cut to some fixed buffer size.
    const std::string longText(2000, 'x');
    __android_log_print(ANDROID_LOG_ERROR, "KyvTag", "%s", longText.c_str());
    kyv::android::setLogHook(nullptr);
    __android_log_print(ANDROID_LOG_DEBUG, "KyvTag", "not captured");

    // Two lines, not three: the debug line was printed after the hook had been removed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].prio, ANDROID_LOG_WARN);
    EXPECT_EQ(lines[0].tag, "KyvTag");
    EXPECT_EQ(lines[0].msg, "func: value=42");
    EXPECT_EQ(lines[1].msg, longText);
}

// The parent logs once before forking, so process or thread ids remembered from that line would
// show up wrongly in the child's line. The child's stderr goes into a pipe, and the parent
// compares the text it reads with the child's own ids.
TEST(AndroidLog, Print_InAForkedChild_CarriesTheChildsProcessAndThread) {
    // A line of the parent's into the void: its ids are known from now on.
    const int previous = kyv::android::stderrMinPriority();
    kyv::android::setStderrMinPriority(ANDROID_LOG_DEBUG);
    // Keeps a second descriptor for the real stderr, so that it can be put back once the parent's
    // line has been discarded.
    const int savedStderr = dup(STDERR_FILENO);
    std::FILE* nothing = std::fopen("/dev/null", "w");
    ASSERT_NE(nothing, nullptr);
    dup2(fileno(nothing), STDERR_FILENO);
    __android_log_print(ANDROID_LOG_WARN, "KyvTag", "parent");
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    std::fclose(nothing);
    kyv::android::setStderrMinPriority(previous);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        kyv::android::setStderrMinPriority(ANDROID_LOG_DEBUG);
        __android_log_print(ANDROID_LOG_WARN, "KyvTag", "child");
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // and keeps the child from continuing into the remaining tests.
        _exit(0);
    }
    // The parent's copy of the write end must go first: read reports end of file only when no
    // process holds that end open.
    close(fds[1]);
    std::string out;
    char buffer[256];
    // Reads until end of file, as the line may arrive in pieces. Draining the pipe before waitpid
    // also means the child cannot stay blocked on a full pipe while the parent waits for it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A process's first thread has the process's id.
    const std::string ids = std::to_string(child);
    // A child with id 1234 must print "W/KyvTag(1234:1234): child".
    EXPECT_EQ(out, "W/KyvTag(" + ids + ":" + ids + "): child\n");
}

TEST(AndroidLog, Print_NullFormat_ReturnsError) {
    EXPECT_LT(__android_log_print(ANDROID_LOG_DEBUG, "T", nullptr), 0);
}

TEST(SystemProperties, Get_Cases) {
    // The store is shared by the whole process, so values set by an earlier test would otherwise
    // hide the environment.
    kyv::android::resetSystemProperties();
    ::setenv("KYV_PROP_debug_test_fromenv", "0x40", 1);
    char value[PROP_VALUE_MAX];

    EXPECT_EQ(__system_property_get("debug.test.missing", value), 0);
    EXPECT_STREQ(value, "");

    // The result is the text length without the terminator: "0x40" has 4 characters.
    EXPECT_EQ(__system_property_get("debug.test.fromenv", value), 4);
    EXPECT_STREQ(value, "0x40");

    // The store overrides the environment, an empty value reads empty.
    ASSERT_EQ(__system_property_set("debug.test.fromenv", "7"), 0);
    __system_property_get("debug.test.fromenv", value);
    EXPECT_STREQ(value, "7");
    ASSERT_EQ(__system_property_set("debug.test.fromenv", ""), 0);
    // The length is 0, as for a missing property, although the variable still holds "0x40": the
    // empty entry wins.
    EXPECT_EQ(__system_property_get("debug.test.fromenv", value), 0);

    kyv::android::resetSystemProperties();
    __system_property_get("debug.test.fromenv", value);
    EXPECT_STREQ(value, "0x40");

    // Forgetting one value consults the environment again for it alone.
    ASSERT_EQ(__system_property_set("debug.test.fromenv", "7"), 0);
    ASSERT_EQ(__system_property_set("debug.test.other", "8"), 0);
    kyv::android::forgetSystemProperty("debug.test.fromenv");
    // A null name is ignored and leaves the other entries in place.
    kyv::android::forgetSystemProperty(nullptr);
    __system_property_get("debug.test.fromenv", value);
    EXPECT_STREQ(value, "0x40");
    __system_property_get("debug.test.other", value);
    EXPECT_STREQ(value, "8");
    kyv::android::resetSystemProperties();
    ::unsetenv("KYV_PROP_debug_test_fromenv");
}

TEST(SystemProperties, Set_BadArguments_Refused) {
    // One character too many: PROP_VALUE_MAX counts the terminator, so the longest accepted text
    // has PROP_VALUE_MAX - 1 characters.
    const std::string tooLong(PROP_VALUE_MAX, 'a');
    EXPECT_EQ(__system_property_set(nullptr, "1"), -1);
    EXPECT_EQ(__system_property_set("", "1"), -1);
    EXPECT_EQ(__system_property_set("debug.x", tooLong.c_str()), -1);
    char value[PROP_VALUE_MAX];
    // Reading reports a null name as length 0, where setting answers -1.
    EXPECT_EQ(__system_property_get(nullptr, value), 0);
}

TEST(Trace, Sections_NestAndReportOnlyWhenEnabled) {
    ATrace_beginSection("ignored");  // disabled: nothing recorded
    // The disabled begin pushed nothing, so this end finds an empty stack and returns.
    ATrace_endSection();
    std::vector<std::string> events;
    // events is captured by reference, so the hook is cleared below while the vector still exists.
    kyv::android::setTraceHook([&](bool begin, const std::string& name) {
        events.push_back((begin ? "+" : "-") + name);
    });
    EXPECT_TRUE(ATrace_isEnabled());
    ATrace_beginSection("outer");
    ATrace_beginSection("inner");
    ATrace_endSection();
    ATrace_endSection();
    ATrace_endSection();  // unbalanced end is ignored
    kyv::android::setTraceHook(nullptr);
    EXPECT_FALSE(ATrace_isEnabled());
    EXPECT_EQ(events, (std::vector<std::string>{"+outer", "+inner", "-inner", "-outer"}));
}

TEST(ThreadPriority, SetLower_ThenRead) {
    // Thread id 0 means the calling thread. A larger number is a lower priority, so going up to 10
    // normally needs no privileges.
    ASSERT_EQ(androidSetThreadPriority(0, 10), 0);
    EXPECT_EQ(androidGetThreadPriority(0), 10);
    // Raising may be refused without privileges; the call still succeeds.
    EXPECT_EQ(androidSetThreadPriority(0, -20), 0);
    // No thread has this id, so setpriority fails with ESRCH. Only EPERM and EACCES are turned
    // into success; other errors come back negated.
    EXPECT_EQ(androidSetThreadPriority(999999999, 0) < 0, true);
}

}  // namespace
