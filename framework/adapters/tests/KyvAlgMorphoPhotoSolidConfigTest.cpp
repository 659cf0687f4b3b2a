// Tests of the stabiliser adapter: the wrapper from the entry-point table, the row handed in, the post indexes and the dual capture's frames.
#include "KyvAlgMorphoPhotoSolidConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvStateMachineFrameStackBase.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

// A version wrapper that merges nothing: it records the row it was given and
// reports the merge the test sets.
class FakeStackWrapper : public KyvMorphoPhotoSolidWrapper {
public:
    using KyvMorphoPhotoSolidWrapper::KyvMorphoPhotoSolidWrapper;
    // Keeps a copy of the indexes and lux the adapter has set on the wrapper by the time prepare
    // runs. The two middle fields are filled with zero, so a test can compare only the row, the
    // profile and the lux.
    Kyv_algStatus_t prepare() override {
        prepared = true;
        seen = {mProfileIndex, mDynamicIndex, 0, 0, mLux};
        return KYV_ALG_SUCCESS;
    }
    // A failing result returns before the out parameters are touched, so the merged count a test
    // has set cannot reach the adapter after a failed merge.
    Kyv_algStatus_t process() override {
        if (result != KYV_ALG_SUCCESS) return result;
        getInterface()->getOutParams()->mergedFrames = merged;
        getInterface()->getOutParams()->sharpestIndex = sharpest;
        return KYV_ALG_SUCCESS;
    }
    // Stays false until the adapter calls the wrapper's prepare, which lets a test prove that a
    // refusal came earlier.
    bool prepared = false;
    Kyv_dynamicRowSelection_t seen{};
    int32_t merged = 0;
    int32_t sharpest = 0;
    // Set it before process runs; prepare ignores it and succeeds either way.
    Kyv_algStatus_t result = KYV_ALG_SUCCESS;
};

// Matches the signature of the table's factory entry. The interface arrives as a pointer to a
// strong pointer and is dereferenced at once, so it must not be null.
sp<KyvAlgorithmWrapperBase> makeFakeStackWrapper(KyvAlgWrapperParent* parent, sp<KyvPhotoSolidInterface>* interface) {
    return sp<FakeStackWrapper>::make(parent, *interface);
}

// Only the first entry, the factory, is filled. The table has static storage because records keep
// a bare pointer to it.
const KyvMorphoDisFunctionTable_t kFakeTable{&makeFakeStackWrapper, nullptr, nullptr};

// The record does not own the table, so a table passed in must outlive the record and the adapter
// built from it. Passing null gives an enabled record with no way to make a wrapper.
std::shared_ptr<Kyv_DISConfig_Vndr2_t> stackRecord(const KyvMorphoDisFunctionTable_t* table = &kFakeTable) {
    auto record = std::make_shared<Kyv_DISConfig_Vndr2_t>();
    record->enable = true;
    record->functionTable = table;
    return record;
}

// A frame-stack owner whose dual-camera flag the test sets and whose hook records its frames.
class StackOwner : public KyvStateMachineFrameStackBase {
public:
    StackOwner(KyvSequence* sequence, bool dual)
        : KyvStateMachineFrameStackBase(KYV_CAPTURE_LOW_LIGHT_STACK, 1, sequence, "Stack-Owner", "01.00.000") {
        setDualCamera(dual);
    }
    void prepareRequestFilters() override {}
    // Records the frame instead of feeding it to algorithms, so a test can check both how many
    // frames came through and which ones.
    void addInputFrameDataToAlgs(const sp<KyvFrameData_t>& frame) override { handedOn.push_back(frame); }
    std::vector<sp<KyvFrameData_t>> handedOn;
};

class KyvAlgMorphoPhotoSolidConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // The engine is initialised and started before the manager and the sequence are built on it. A
    // failed assertion here keeps the test body from running, so no test meets a missing sequence.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        manager = std::make_unique<test::EngineCaptureManager>(mEngine.get());
        Kyv_sequenceParams_t params;
        params.jobId = 0x00060000;
        sequence = sp<KyvSequence>::make(manager.get(), params, 1);
    }
    // Adds one input and one output, which meets the adapter's minimum of one input. The adapter
    // gets the owner as a bare pointer, so the caller must hold its own reference for as long as
    // the adapter is used.
    sp<KyvAlgMorphoPhotoSolidConfig> adapterFor(const sp<StackOwner>& owner,
                                                std::shared_ptr<const Kyv_DISConfig_Vndr2_t> record = stackRecord()) {
        auto adapter = sp<KyvAlgMorphoPhotoSolidConfig>::make(owner.get(), std::move(record));
        adapter->addInputFrame(test::makeFlatFrame(0x40, 64, 48));
        adapter->addOutputFrame(test::makeFlatFrame(0x90, 64, 48));
        return adapter;
    }
    // The cast is unchecked: it holds only for adapters whose record names kFakeTable, not for
    // those built without a factory.
    FakeStackWrapper* fake(const sp<KyvAlgMorphoPhotoSolidConfig>& adapter) {
        return static_cast<FakeStackWrapper*>(adapter->getWrapper().get());
    }

    // Declared before the sequence, which was given a bare pointer to it: members are destroyed in
    // reverse order, so the fixture drops its sequence first.
    std::unique_ptr<test::EngineCaptureManager> manager;
    sp<KyvSequence> sequence;
};

TEST_F(KyvAlgMorphoPhotoSolidConfigTest, Construct_WhenTheTableHasAFactory_MakesTheWrapperThroughIt) {
    const auto owner = sp<StackOwner>::make(sequence.get(), false);
    const auto adapter = adapterFor(owner);
    EXPECT_EQ(adapter->getName(), "MorphoPhotoSolidRConfig");
    ASSERT_NE(adapter->getWrapper(), nullptr);
    EXPECT_EQ(adapter->getAlgWrapper().get(), adapter->getWrapper().get());
    EXPECT_EQ(adapter->getMinInputs(), 1);
    ASSERT_NE(adapter->getInParams(), nullptr);
    EXPECT_NE(adapter->getInParams()->mConfig, nullptr);

    // Without a table (or a factory) there is no wrapper, and both phases do nothing.
    const KyvMorphoDisFunctionTable_t empty{};
    // Covers both ways of lacking a factory, no table at all and a table of null entries. The cast
    // gives both list elements one type; a plain nullptr would stop the list's type from being
    // deduced.
    for (const KyvMorphoDisFunctionTable_t* table : {static_cast<const KyvMorphoDisFunctionTable_t*>(nullptr), &empty}) {
        // Collecting starts before construction because the constructor itself logs the failure.
        // The count of one after prepare and process also shows that the phases add no further
        // line of this text.
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgMorphoPhotoSolidConfig");
        const auto bare = adapterFor(owner, stackRecord(table));
        EXPECT_EQ(bare->getWrapper(), nullptr);
        EXPECT_EQ(bare->prepare(), KYV_OK);
        EXPECT_EQ(bare->process(), KYV_OK);
        EXPECT_EQ(log.count("KyvAlgMorphoPhotoSolidConfig: KyvAlgMorphoPhotoSolidConfig: failed to create Morpho "
                            "PhotoSolid Wrapper"),
                  1u);
    }
}

// A merged count above zero replaces both post indexes, so 4 gives {4, 4}. A count of zero leaves
// the owner's own pair, here {5, 6}.
TEST_F(KyvAlgMorphoPhotoSolidConfigTest, PrepareAndProcess_WhenMerged_HandTheRowInAndTheMergedCountOut) {
    struct Case {
        const char* name;
        bool rowWritten;
        int32_t merged;
        std::pair<uint8_t, uint8_t> postIndexes;
    } cases[] = {{"four merged", true, 4, {4, 4}},
                 {"none merged keeps the row's indexes", true, 0, {5, 6}},
                 {"row never written", false, 3, {3, 3}}};
    for (const Case& c : cases) {
        const auto owner = sp<StackOwner>::make(sequence.get(), false);
        // Row 2 with post indexes 5 and 6 and lux 18.5. It has to be in place before prepare,
        // which hands it to the wrapper; if it is never written, the wrapper sees row 0 and lux 0.
        if (c.rowWritten) owner->setFrameStackingParams({0, 2, 5, 6, 18.5f});
        const auto adapter = adapterFor(owner);
        fake(adapter)->merged = c.merged;
        ASSERT_EQ(adapter->prepare(), KYV_OK) << c.name;
        const Kyv_dynamicRowSelection_t seen = fake(adapter)->seen;
        EXPECT_EQ(seen.rowIndex, c.rowWritten ? 2 : 0) << c.name;
        EXPECT_EQ(seen.lux, c.rowWritten ? 18.5f : 0.0f) << c.name;
        EXPECT_EQ(adapter->process(), KYV_OK) << c.name;
        EXPECT_EQ(owner->getPostProcessingIndices(), c.postIndexes) << c.name;
        EXPECT_TRUE(owner->handedOn.empty()) << c.name;  // not a dual capture
    }
}

TEST_F(KyvAlgMorphoPhotoSolidConfigTest, Process_WhenTheMergeFails_LeavesTheOwnerAlone) {
    const auto owner = sp<StackOwner>::make(sequence.get(), true);
    owner->setFrameStackingParams({0, 1, 2, 3, 4.0f});
    const auto adapter = adapterFor(owner);
    // This count must not show up anywhere: the indexes checked below are still the 2 and 3 of the
    // row.
    fake(adapter)->merged = 5;
    fake(adapter)->result = KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED;
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // The caller gets the translated status, while the wrapper's status record keeps the raw
    // cancelled code.
    EXPECT_EQ(adapter->process(), KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED));
    EXPECT_EQ(owner->getPostProcessingIndices(), std::make_pair(uint8_t{2}, uint8_t{3}));
    EXPECT_TRUE(owner->handedOn.empty());
    EXPECT_EQ(fake(adapter)->mAlgStatusMeta.failed, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
}

TEST_F(KyvAlgMorphoPhotoSolidConfigTest, Prepare_WhenNoInputFrames_AnswersTheFrameSetupAndPreparesNothing) {
    const auto owner = sp<StackOwner>::make(sequence.get(), false);
    // Built by hand because adapterFor would add the input frame whose absence is being tested.
    auto adapter = sp<KyvAlgMorphoPhotoSolidConfig>::make(owner.get(), stackRecord());
    adapter->addOutputFrame(test::makeFlatFrame(0x90, 64, 48));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgMorphoPhotoSolidConfig");
    EXPECT_EQ(adapter->prepare(),
              KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH));
    // The frame check comes before the wrapper's prepare, so the wrapper was never asked.
    EXPECT_FALSE(fake(adapter)->prepared);
    EXPECT_EQ(log.count("KyvAlgMorphoPhotoSolidConfig: prepare: insufficient frames available"), 1u);
}

// One dual capture: how many alternate frames and records it has, which index the merge calls
// sharpest, and where the frames should end up.
struct DualCase {
    const char* name;
    int32_t sharpest;
    size_t altInputs;
    size_t altOutputs;
    size_t records;
    int mono;    // alternate input copied, -1 none
    int record;  // frame record receiving the merge, -1 none
};

class PhotoSolidDualTest : public KyvAlgMorphoPhotoSolidConfigTest, public ::testing::WithParamInterface<DualCase> {};

TEST_P(PhotoSolidDualTest, Process_WhenDualCapture_PlacesTheMonoAndMergedFrames) {
    const DualCase& c = GetParam();
    const auto owner = sp<StackOwner>::make(sequence.get(), true);
    const auto adapter = adapterFor(owner);
    std::vector<sp<KyvFrameData_t>> records;
    // The inputs have luma 10, 11, 12 and so on, so the first byte of the alternate output tells
    // which one was copied.
    for (size_t i = 0; i < c.altInputs; ++i) adapter->addAltInputFrame(test::makeFlatFrame(static_cast<uint8_t>(10 + i), 64, 48));
    // Held by the test even when it is not added to the adapter, so the case without an alternate
    // output can still check that it stayed 0.
    const sp<KyvPixelFrameData> altOut = test::makeFlatFrame(0, 64, 48);
    if (c.altOutputs > 0) adapter->addAltOutputFrame(altOut);
    for (size_t i = 0; i < c.records; ++i) {
        records.push_back(sp<KyvFrameData_t>::make("0"));
        adapter->addInputFrameData(records.back());
    }
    fake(adapter)->merged = 3;
    fake(adapter)->sharpest = c.sharpest;
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // Collecting starts after prepare, so only lines written by process are counted.
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgMorphoPhotoSolidConfig");
    EXPECT_EQ(adapter->process(), KYV_OK);
    EXPECT_EQ(log.countContaining("mono frame not copied"), c.mono < 0 ? 1u : 0u) << c.name;
    const sp<KyvPixelFrameData> merged = adapter->getOutputFrames().front();
    if (c.mono >= 0) {
        // With sharpest 1 the byte is 11. With 5 or -1, outside the three inputs, index 0 is used
        // instead and the byte is 10.
        EXPECT_EQ(altOut->getLumaBuffer()->getData()[0], 10 + c.mono) << c.name;
    } else {
        EXPECT_EQ(altOut->getLumaBuffer()->getData()[0], 0) << c.name;
    }
    if (c.record >= 0) {
        const std::string keyStream = mEngine->getConfig()->getKeyStream();
        // The chosen record receives the merged output itself as its full frame, compared by
        // pointer and not by content.
        EXPECT_EQ(records[static_cast<size_t>(c.record)]->getFullFrame(keyStream), merged) << c.name;
        // Fatal on a wrong size, because front() on an empty vector is undefined.
        ASSERT_EQ(owner->handedOn.size(), 1u) << c.name;
        EXPECT_EQ(owner->handedOn.front(), records[static_cast<size_t>(c.record)]) << c.name;
    } else {
        EXPECT_TRUE(owner->handedOn.empty()) << c.name;
    }
}

// The index is checked against each list on its own: without alternate inputs, sharpest 1 still
// selects record 1, and without records the mono frame is still copied.
INSTANTIATE_TEST_SUITE_P(
        Dual, PhotoSolidDualTest,
        ::testing::Values(DualCase{"SharpestInRange", 1, 3, 1, 3, 1, 1},
                          DualCase{"SharpestOutOfRange", 5, 3, 1, 3, 0, 0},
                          DualCase{"NegativeSharpest", -1, 3, 1, 3, 0, 0},
                          // Empty lists: what is missing is skipped with a line, the rest placed.
                          DualCase{"NoAlternateInputs", 1, 0, 1, 3, -1, 1},
                          DualCase{"NoAlternateOutput", 1, 3, 0, 3, -1, 1},
                          DualCase{"NoFrameRecords", 1, 3, 1, 0, 1, -1}),
        [](const ::testing::TestParamInfo<DualCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
