// Tests of the background age/gender adapter: the mode check, a run into the results and the store, a failed run, the period.
#include "KyvArcsoftAgeGenderConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBgAnalysis.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvModes.h"
#include "KyvStatus.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// A background analysis whose history holds the given preview frames.
class FrameAnalysis : public KyvBgAnalysis {
public:
    // Hands null to both base parameters, since the tests use the analysis only as a source of
    // frames.
    FrameAnalysis() : KyvBgAnalysis(nullptr, nullptr) {}
    // Serves preview frames only and leaves out untouched for other types. The limit applies to
    // the size of out as a whole, so entries already in it count towards it, and a count of 0 adds
    // nothing to an empty list.
    void getCandidateFrames(int32_t type, int32_t count, std::vector<sp<KyvPixelFrameData>>& out) override {
        if (type != kFramePreview) return;
        for (const auto& frame : frames) {
            if (static_cast<int32_t>(out.size()) == count) break;
            out.push_back(frame);
        }
    }
    std::vector<sp<KyvPixelFrameData>> frames;
};

std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> record(Kyv_algorithms_e id, bool check, int32_t active, int32_t user,
                                                     int32_t periodMs = 1000) {
    auto config = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(id);
    config->needCheckUserMode = check;
    // The modes are atomics, so they are set with store(). The beauty mode is fixed at Auto, which
    // leaves the active flag and the user mode as the only modes that vary between cases.
    config->activeMode.store(active);
    config->userMode.store(user);
    config->beautyParams.mode.store(KYV_MODE_AUTO);
    config->analysTimeDifMs = periodMs;
    return config;
}

TEST(KyvArcsoftAgeGenderConfigTest, AgeGender_ModesThatAskForTheEstimate) {
    struct Case {
        const char* label;
        Kyv_algorithms_e id;
        bool check;
        int32_t active;
        int32_t user;
        bool allowed;
    };
    // Without the user check the active flag alone decides, whatever the user mode says. With the
    // check, the record must be active and the user mode must fit as well: a record with the
    // age/gender id is allowed on Auto but not on On, while one with another id is allowed on On
    // and refused on Off.
    const Case cases[] = {
            {"no user check, active", KYV_ALGO_AGE_GENDER, false, 1, 0, true},
            {"no user check, inactive", KYV_ALGO_AGE_GENDER, false, 0, 2, false},
            {"own record on Auto", KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_AUTO, true},
            {"own record on On", KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_ON, false},
            {"own record inactive", KYV_ALGO_AGE_GENDER, true, 0, KYV_MODE_AUTO, false},
            {"other record on On", KYV_ALGO_BEAUTY_ARCSOFT, true, 1, KYV_MODE_ON, true},
            {"other record Off", KYV_ALGO_BEAUTY_ARCSOFT, true, 1, KYV_MODE_OFF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KyvArcsoftAgeGenderConfig::modesAllow(*record(c.id, c.check, c.active, c.user)), c.allowed)
                << c.label;
    }
}

TEST(KyvArcsoftAgeGenderConfigTest, AgeGender_RunReachesTheStoreAndAFailedRunMarksItInvalid) {
    auto analysis = sp<FrameAnalysis>::make();
    // A single preview frame is enough for prepare() to succeed; the refusal test below shows that
    // having none makes it fail.
    analysis->frames = {test::makeFlatFrame(100, 64, 48)};
    // The adapter is given a raw pointer, so the local sp has to keep the analysis alive for as
    // long as the adapter runs.
    auto adapter = sp<KyvArcsoftAgeGenderConfig>::make(
            analysis.get(), record(KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_AUTO));
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);
    ASSERT_EQ(adapter->updateResults(false), KYV_OK);

    std::shared_ptr<KyvAlgResultsBase> store = std::make_shared<Kyv_AgeGenderResults_t>();
    store->mName = "store";
    ASSERT_EQ(adapter->copyResults(store), KYV_OK);
    // The downcast is valid because the store was created with exactly this type a few lines
    // above.
    const auto& copied = static_cast<const Kyv_AgeGenderResults_t&>(*store);
    EXPECT_TRUE(copied.mValid);
    EXPECT_EQ(copied.mName, "store");
    EXPECT_EQ(copied.mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_AGE_GENDER));
    EXPECT_EQ(copied.ageGender.count, 0);  // no faces without an engine to map them

    // Both the update and the copy still answer KYV_OK after a failed run. The failure travels
    // only in mValid, so a reader of the store has to look at that flag and not at the status.
    EXPECT_EQ(adapter->updateResults(true), KYV_OK);
    ASSERT_EQ(adapter->copyResults(store), KYV_OK);
    EXPECT_FALSE(store->mValid);
}

// The results steps write their lines under the adapter's own tag; the
// update's debug line only under the adapter's debug flag.
TEST(KyvArcsoftAgeGenderConfigTest, AgeGender_ResultsLines_CarryTheAdaptersTagAndFlag) {
    // Neither analysis nor prepare() nor process() is needed here: the two results steps work on
    // what the adapter holds from its construction.
    auto adapter = sp<KyvArcsoftAgeGenderConfig>::make(nullptr, record(KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_AUTO));
    for (const int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // The flag is global and shared with other tests in the process. exchange() returns the
        // old value, which is put back after the calls; the checks in between are EXPECTs, which
        // do not leave the test early, so the restore is reached even when one fails.
        const int32_t kept = gKyvAlgorithmDebugFlags[5].exchange(flag);
        test::LogCollector log;
        EXPECT_EQ(adapter->updateResults(false), KYV_OK);
        std::shared_ptr<KyvAlgResultsBase> none;
        EXPECT_EQ(adapter->copyResults(none), KYV_OBJECT_MISSING);
        // A plain base object is not the age/gender results type, so it leads to the mismatch line
        // and not to the null pointer line.
        std::shared_ptr<KyvAlgResultsBase> other = std::make_shared<KyvAlgResultsBase>();
        EXPECT_EQ(adapter->copyResults(other), KYV_OBJECT_MISSING);
        gKyvAlgorithmDebugFlags[5].store(kept);
        // The lines are compared as a complete, ordered list: two with the flag at 0, three with
        // it at 1. The errors therefore do not depend on the flag, and no further line may appear.
        std::vector<std::string> expected;
        if (flag != 0) expected.push_back("KyvArcsoftAgeGenderConfig: updateResults");
        expected.push_back("KyvArcsoftAgeGenderConfig: copyResults: Error null results pointer");
        expected.push_back("KyvArcsoftAgeGenderConfig: copyResults: Error mismatch results types or version");
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST(KyvArcsoftAgeGenderConfigTest, AgeGender_PrepareRefusals) {
    struct Case {
        const char* label;
        bool frame;
        int32_t user;
        int32_t status;
    };
    // Each case breaks one condition and keeps the other, so a refusal can be traced to its cause.
    const Case cases[] = {
            {"beauty not on Auto", true, KYV_MODE_ON, KYV_FAILED},
            {"no preview frame yet", false, KYV_MODE_AUTO, KYV_FAILED},
    };
    for (const Case& c : cases) {
        auto analysis = sp<FrameAnalysis>::make();
        if (c.frame) analysis->frames = {test::makeFlatFrame(100, 64, 48)};
        auto adapter =
                sp<KyvArcsoftAgeGenderConfig>::make(analysis.get(), record(KYV_ALGO_AGE_GENDER, true, 1, c.user));
        EXPECT_EQ(adapter->prepare(), c.status) << c.label;
    }
    // A missing analysis or configuration is answered with KYV_OBJECT_MISSING, apart from the
    // KYV_FAILED above for a mode or a frame that does not fit at the moment.
    auto orphan = sp<KyvArcsoftAgeGenderConfig>::make(nullptr, record(KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_AUTO));
    EXPECT_EQ(orphan->prepare(), KYV_OBJECT_MISSING);
    auto unconfigured = sp<KyvArcsoftAgeGenderConfig>::make(nullptr, nullptr);
    EXPECT_EQ(unconfigured->prepare(), KYV_OBJECT_MISSING);
    // Without a configuration there is no period to report. The -1 cannot be mistaken for a
    // configured one, because a negative period is raised to 0, as the next test shows.
    EXPECT_EQ(unconfigured->getNextScheduledCall(), -1);
}

TEST(KyvArcsoftAgeGenderConfigTest, AgeGender_PeriodIsClamped) {
    // Pairs of configured and expected period in milliseconds, limited to 0 through 5000: -1 is
    // raised to 0, 250 passes unchanged and 6000 is cut to 5000.
    const int32_t cases[][2] = {{-1, 0}, {250, 250}, {6000, 5000}};
    for (const auto& c : cases) {
        auto adapter = sp<KyvArcsoftAgeGenderConfig>::make(
                nullptr, record(KYV_ALGO_AGE_GENDER, true, 1, KYV_MODE_AUTO, c[0]));
        EXPECT_EQ(adapter->getNextScheduledCall(), c[1]) << c[0];
    }
}

}  // namespace
}  // namespace kyv
