// Tests of the results-carrying analysis adapter template with a results type of the test's own: updating and copying results into a store's object.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KyvAlgResultsBase.h"
#include "KyvAnalysisAlgConfig.h"
#include "KyvLogCollector.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Fills the template's configuration parameter. The tests do not read the threshold, so its value
// has no effect on them.
struct TestConfig {
    int32_t threshold = 3;
};

// A count of things found in a frame.
class TestResults : public KyvAlgResultsBase {
public:
    // The id matches the one the adapter below is built with. copyResults() compares ids, so a
    // target made by this constructor is accepted unless a test changes its id.
    TestResults() : KyvAlgResultsBase(KYV_ALGO_BARCODE, "test results") {}
    // Starts out different from the version that translateResults() writes, so a copy that leaves
    // out the string is noticed.
    std::string version = "01.00.000";
    int32_t found = 0;
};

// Its "wrapper output" is a plain number, translated by updateResults.
class TestAnalysisAdapter
        : public KyvAnalysisAlgConfig<std::shared_ptr<const TestConfig>, std::shared_ptr<TestResults>> {
public:
    // Passing false leaves the adapter without a results object, which is how the tests reach the
    // answers for a missing one.
    explicit TestAnalysisAdapter(bool withResults)
        : KyvAnalysisAlgConfig(nullptr, KYV_ALGO_BARCODE, "TestAnalysis", "01.00.000",
                               std::make_shared<const TestConfig>()) {
        if (withResults) setResults(std::make_shared<TestResults>());
    }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override { return false; }

    int32_t mOutput = 0;      // what the run found
    bool mHasOutput = true;

protected:
    // Lets a test take the output away while the results object stays, so the two causes of
    // KYV_OBJECT_MISSING can be tried separately.
    bool hasWrapperOutput() const override { return mHasOutput; }
    // Reached only when the run succeeded and there is output. It sets mValid itself, while a
    // failed run has the flag cleared without coming here, which is why the old values survive.
    void translateResults(TestResults& results) override {
        results.mValid = true;
        results.found = mOutput;
        results.version = "02.00.000";
    }
};

TEST(KyvAnalysisAlgConfigTest, CopyResults_WhenTheTargetMatches_TakesTheValuesAndKeepsItsName) {
    auto adapter = sp<TestAnalysisAdapter>::make(true);
    adapter->mOutput = 12;
    ASSERT_EQ(adapter->updateResults(false), KYV_OK);

    auto store = std::make_shared<TestResults>();
    // A name unlike the adapter's own "test results", so the check below can tell whether the copy
    // left it alone.
    store->mName = "store entry";
    std::shared_ptr<KyvAlgResultsBase> target = store;
    ASSERT_EQ(adapter->copyResults(target), KYV_OK);
    // The pointer must still lead to the store's object: values are written into it and the object
    // is not exchanged, so other holders of the store see them too.
    EXPECT_EQ(target.get(), store.get());
    EXPECT_TRUE(store->mValid);
    EXPECT_EQ(store->found, 12);
    EXPECT_EQ(store->version, "02.00.000");
    EXPECT_EQ(store->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_BARCODE));
    EXPECT_EQ(store->mName, "store entry");
    // The adapter's own object is untouched by the copy.
    EXPECT_EQ(adapter->getResults()->found, 12);
    EXPECT_EQ(adapter->getResults()->mName, "test results");
}

TEST(KyvAnalysisAlgConfigTest, CopyResults_RunAfterRunIntoOneSameNamedTarget_EachCopyCarriesThatRunsValues) {
    auto adapter = sp<TestAnalysisAdapter>::make(true);
    auto store = std::make_shared<TestResults>();  // named as the adapter's own object
    std::shared_ptr<KyvAlgResultsBase> target = store;
    struct Run {
        int32_t output;
        bool failed;  // a failed run is not valid and keeps the previous values
        int32_t expectedFound;
    } runs[] = {{12, false, 12}, {0, false, 0}, {9, true, 0}, {7, false, 7}};
    for (const Run& run : runs) {
        adapter->mOutput = run.output;
        adapter->updateResults(run.failed);
        ASSERT_EQ(adapter->copyResults(target), KYV_OK) << run.output;
        EXPECT_EQ(target.get(), store.get());
        EXPECT_EQ(store->found, run.expectedFound) << run.output;
        EXPECT_EQ(store->mValid, !run.failed) << run.output;
        EXPECT_EQ(store->version, "02.00.000");
        EXPECT_EQ(store->mName, "test results");
    }
}

TEST(KyvAnalysisAlgConfigTest, CopyResults_WhenTheTargetDoesNotMatch_ChangesNothingAndAnswers8) {
    // Shares the adapter's algorithm id, so only its type can be the reason for the refusal.
    struct OtherResults : KyvAlgResultsBase {
        OtherResults() : KyvAlgResultsBase(KYV_ALGO_BARCODE, "other type") {}
    };
    auto adapter = sp<TestAnalysisAdapter>::make(true);
    adapter->mOutput = 5;
    adapter->updateResults(false);

    struct Row {
        const char* name;
        std::shared_ptr<KyvAlgResultsBase> target;
        const char* logged;
    };
    // The opposite case: the right type with a foreign id, so only the id can be the reason.
    auto otherId = std::make_shared<TestResults>();
    otherId->mAlgorithmId = KYV_ALGO_AGE_GENDER;
    const Row rows[] = {
            {"empty target", nullptr, "copyResults: Error null results pointer"},
            {"another algorithm id", otherId, "copyResults: Error mismatch results types or version"},
            {"another results type", std::make_shared<OtherResults>(),
             "copyResults: Error mismatch results types or version"},
    };
    // Takes each row by value because the table is const, while the call is given a target pointer
    // that may be modified.
    for (Row row : rows) {
        test::LogCollector log;
        EXPECT_EQ(adapter->copyResults(row.target), KYV_OBJECT_MISSING) << row.name;
        EXPECT_EQ(log.countContaining(row.logged), 1u) << row.name;
        if (row.target != nullptr) {
            // The adapter's own results are valid at this point, so a copy that had begun before
            // the refusal would show here.
            EXPECT_FALSE(row.target->mValid) << row.name;
        }
    }
    EXPECT_EQ(otherId->found, 0);

    // An adapter without results object has nothing to copy.
    auto empty = sp<TestAnalysisAdapter>::make(false);
    std::shared_ptr<KyvAlgResultsBase> target = std::make_shared<TestResults>();
    EXPECT_EQ(empty->copyResults(target), KYV_OBJECT_MISSING);
}

TEST(KyvAnalysisAlgConfigTest, UpdateResults_WhenTheRunFailedOrOutputIsMissing_KeepsTheValues) {
    auto adapter = sp<TestAnalysisAdapter>::make(true);
    adapter->mOutput = 9;
    ASSERT_EQ(adapter->updateResults(false), KYV_OK);
    // The 1 must not arrive: the run is reported as failed, so found stays at 9 and only the valid
    // flag drops. Noting a failed run counts as a success of the update, hence KYV_OK.
    adapter->mOutput = 1;
    ASSERT_EQ(adapter->updateResults(true), KYV_OK);
    EXPECT_FALSE(adapter->getResults()->mValid);
    EXPECT_EQ(adapter->getResults()->found, 9);

    // Now the run itself is fine but has no output to translate, which is an error of its own and
    // is logged.
    adapter->mHasOutput = false;
    test::LogCollector log;
    EXPECT_EQ(adapter->updateResults(false), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.countContaining("updateResults: Results NULL"), 1u);
    // The other way to the same status: this adapter has output but no results object to put it
    // in.
    EXPECT_EQ(sp<TestAnalysisAdapter>::make(false)->updateResults(false), KYV_OBJECT_MISSING);
}

}  // namespace
}  // namespace kyv
