// Tests of the loaders of the plug-ins opened by file name, on a device without them: null once and for good, one line each.
#include "KyvAlgLibLoaders.h"

#include <atomic>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgDDMConfig.h"
#include "KyvBSDepthEffectWrapper.h"
#include "KyvClearSightWrapper.h"
#include "KyvDDMWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

// Loading is process-wide: this executable holds the one case that loads.
TEST(KyvAlgLibLoadersTest, Get_WhenThePluginIsMissing_AnswersNullWithOneLineAndNeverRetries) {
    struct Case {
        const char* tag;
        const char* prefix;  // the error line up to the loader's dlerror text
        void* (*get)();
    };
    const Case cases[] = {
            {"KyvAlgBSDepthEffectConfig", "kyvBSDepthLoader: dlopen failure for libkyvalg-bsbokeh.so: ",
             [] { return static_cast<void*>(KyvBSDepthLib::get()); }},
            {"KyvAlgClearSightConfig", "kyvClearSightLoader: dlopen failure for libkyvalg-qcfusion.so: ",
             [] { return static_cast<void*>(KyvClearSightLib::get()); }},
            {"KyvAlgDDMConfig", "kyvDDMWrapperLoader: dlopen failure for libkyvalg-qcddm.so: ",
             [] { return static_cast<void*>(KyvDDMLib::get()); }},
            {"KyvAlgZodArizeConfig", "kyvZodArizeWrapper: dlopen failure for libkyvalg-qcfocus.so: ",
             [] { return static_cast<void*>(KyvZodArizeLib::get()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        test::LogCollector log(ANDROID_LOG_ERROR, c.tag);
        EXPECT_EQ(c.get(), nullptr);
        EXPECT_EQ(c.get(), nullptr);
        const std::vector<std::string> lines = log.messages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.prefix, 0), 0u) << lines[0];
    }
}

TEST(KyvAlgLibLoadersTest, Loader_WhenRun_WritesTheStepsWithItsOwnWording) {
    struct Case {
        const char* tag;
        const char* first;
        int32_t (*load)();
    };
    const Case cases[] = {
            {"KyvAlgBSDepthEffectConfig", "kyvBSDepthLoader: loading libkyvalg-bsbokeh.so",
             [] {
                 KyvBSDepthFunctionTable table;
                 return kyvBSDepthLoader(&table);
             }},
            {"KyvAlgClearSightConfig", "kyvClearSightLoader: load libkyvalg-qcfusion.so",
             [] {
                 KyvClearSightWrapperFunctionTable table;
                 return kyvClearSightLoader(&table);
             }},
            {"KyvAlgDDMConfig", "kyvDDMWrapperLoader: load libkyvalg-qcddm.so",
             [] {
                 KyvDDMFunctionTable table;
                 return kyvDDMWrapperLoader(&table);
             }},
            {"KyvAlgZodArizeConfig", "kyvZodArizeWrapper: loading libkyvalg-qcfocus.so",
             [] {
                 KyvZodArizeWrapperFunctionTable table;
                 return kyvZodArizeWrapper(&table);
             }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        test::LogCollector log(ANDROID_LOG_DEBUG, c.tag);
        EXPECT_EQ(c.load(), KyvLibLoader::KYV_LIB_LOAD_FAILED);
        const std::vector<std::string> lines = log.messages();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.first);
    }
}

// A depth-map adapter built without a record has no plug-in: its process
// answers 7 with one error line and, unlike the refocus adapter's, writes no
// step lines even with its debug flag set (no library is asked for).
TEST(KyvAlgLibLoadersTest, DepthMapProcess_WithoutWrapper_Answers7WithOnlyTheErrorLine) {
    std::atomic<int32_t>& flag = gKyvAlgorithmDebugFlags[KyvAlgDDMConfig::kDebugIndex];
    const int32_t saved = flag.exchange(1);
    const auto adapter = KyvAlgDepthConfig::create<KyvAlgDDMConfig>(nullptr, nullptr);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgDDMConfig");
    const int32_t status = adapter->process();
    flag = saved;
    EXPECT_EQ(status, 7);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"process: Algorithm Wrapper null"}));
}

}  // namespace
}  // namespace kyv
