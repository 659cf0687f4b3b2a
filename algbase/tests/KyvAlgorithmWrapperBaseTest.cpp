// Tests of KyvAlgorithmWrapperBase: status translation, texts, identity, owner calls, scratch buffers.
#include "KyvAlgorithmWrapperBase.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvTestFrames.h"
#include "android/log.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::RecordingParent;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// The smallest complete wrapper.
class PlainWrapper : public KyvAlgorithmWrapperBase {
public:
    // The fixed id 7 is what the construction test expects back in mAlgorithmId.
    PlainWrapper(KyvAlgWrapperParent* parent, const char* name, const char* version)
        : KyvAlgorithmWrapperBase(parent, 7, name, version) {}
    Kyv_algStatus_t prepare() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t process() override { return KYV_ALG_SUCCESS; }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
};

TEST(KyvAlgorithmWrapperBaseTest, TranslateAlgResult_WhenAnyStatus_GivesTableResultOr7) {
    // Statuses 0 to 9 have their own results, and status 6 gives 7 by its own row. The values
    // outside that range, on both sides and at the integer limits, have to fall back to 7 too, so
    // 7 alone does not tell an unknown status from status 6.
    const struct {
        int32_t status;
        int32_t result;
    } cases[] = {
        {0, 0}, {1, 8}, {2, 2}, {3, 10}, {4, 1}, {5, 5}, {6, 7}, {7, 9}, {8, 17}, {9, 3},
        {10, 7}, {255, 7}, {-1, 7}, {INT_MIN, 7}, {INT_MAX, 7},
    };
    for (const auto& c : cases) {
        // The cast lets raw integers reach the translation, as a plug-in could return a number the
        // enum does not name.
        EXPECT_EQ(KyvAlgorithmWrapperBase::translateAlgResult(static_cast<Status>(c.status)), c.result)
                << "plug-in status " << c.status;
    }
}

TEST(KyvAlgorithmWrapperBaseTest, TranslateAlgSpecificError_WhenCode_GivesResultTextOrUnknown) {
    // The codes here are translated results, not plug-in statuses. Status 3, for example, first
    // becomes result 10, and 10 reads CANCELED, while code 3 itself has no text and reads
    // UNKNOWN_ERROR.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "AlgResult: OK"},
        {1, "AlgResult: NO_MEMORY"},
        {2, "AlgResult: INVALID_OPERATION"},
        {5, "AlgResult: INCOMPATIBLE_LIBRARY"},
        {8, "AlgResult: KYV_OBJECT_MISSING"},
        {9, "AlgResult: ALG_WARNING"},
        {10, "AlgResult: CANCELED"},
        {17, "AlgResult: CONDITIONALLY_FAILED"},
        {3, "AlgResult: UNKNOWN_ERROR"},
        {4, "AlgResult: UNKNOWN_ERROR"},
        {7, "AlgResult: UNKNOWN_ERROR"},
        {14, "AlgResult: UNKNOWN_ERROR"},
        {0xFFFFFFFFu, "AlgResult: UNKNOWN_ERROR"},
    };
    auto wrapper = sp<PlainWrapper>::make(nullptr, "HDR", "01.00.000");
    for (const auto& c : cases) {
        EXPECT_STREQ(wrapper->translateAlgSpecificError(c.code), c.text) << c.code;
        // The base has no texts for statuses, so it answers null for the same codes that do get an
        // error text; a caller must be ready for that.
        EXPECT_EQ(wrapper->translateAlgSpecificStatus(c.code), nullptr) << c.code;
    }
}

// Null for name and version is allowed: the wrapper then reports fixed defaults instead of keeping
// a null string.
TEST(KyvAlgorithmWrapperBaseTest, Construct_WhenNameAndVersionNull_ReportsBaseStatics) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, nullptr, nullptr);
    EXPECT_STREQ(wrapper->mName.c_str(), "Unknown");
    EXPECT_STREQ(wrapper->mVersion.c_str(), "00.00.000");
    EXPECT_EQ(wrapper->mAlgorithmId, 7u);
    EXPECT_TRUE(wrapper->isActiveFrameProcessing());
    EXPECT_EQ(wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);

    Kyv_AlgStatusMeta_t meta;
    // The record starts with values that differ from the expected ones, so the checks below show
    // that getAlgStatusMeta overwrites what the caller passed in.
    meta.statusName = "stale";
    meta.algStatus = 5;
    EXPECT_TRUE(wrapper->getAlgStatusMeta(meta));
    EXPECT_EQ(meta.statusName, "");
    EXPECT_EQ(meta.algStatus, 0);
    EXPECT_EQ(meta.lastVendorResult, 0);
    EXPECT_EQ(meta.failed, 0);
    EXPECT_EQ(meta.inputFramesGiven, 0);
    EXPECT_EQ(meta.inputFramesRequired, 0);
    // Reading into the wrapper's own record leaves it as it is.
    wrapper->mAlgStatusMeta.statusName = "Own";
    // Source and target are the same object here. An implementation that cleared the target before
    // copying would lose "Own".
    EXPECT_TRUE(wrapper->getAlgStatusMeta(wrapper->mAlgStatusMeta));
    EXPECT_EQ(wrapper->mAlgStatusMeta.statusName, "Own");
}

// A wrapper may have no owner. The two posts and the refocus call then log one error each, and the
// calls that return a value answer false.
TEST(KyvAlgorithmWrapperBaseTest, OwnerCalls_WithoutOwner_LogAndAnswerFalse) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, "HDR", nullptr);
    LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_FALSE(wrapper->isCanceled());
    wrapper->postCallbackRTDepth(KYV_DEPTH_TOO_DARK);
    wrapper->postCallbackBestShotVideo(1, 2, 3);
    EXPECT_FALSE(wrapper->setRefocusPosition(10, Kyv_Refocus_Pos_t{}));
    // Four calls give three lines: isCanceled answers false without an error, since having no
    // owner to ask is not a failure there. The whole list is compared, so order and count matter
    // as well as the text.
    const std::vector<std::string> expected = {
        "KyvAlgorithmWrapperBase: postCallbackRTDepth: missing parent: unable to post RT depth notice",
        "KyvAlgorithmWrapperBase: postCallbackBestShotVideo: missing parent: unable to post callback best-shot-video",
        "KyvAlgorithmWrapperBase: setRefocusPosition: missing parent: unable to set refocus position",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST(KyvAlgorithmWrapperBaseTest, OwnerCalls_WithOwner_ReachItWithTheirValues) {
    // The wrapper gets a plain pointer to this local object. Declared first, the parent is
    // destroyed last and so outlives the wrapper's reference held here.
    RecordingParent parent;
    auto wrapper = sp<PlainWrapper>::make(&parent, "HDR", nullptr);
    EXPECT_FALSE(wrapper->isCanceled());
    parent.setCanceled(true);
    EXPECT_TRUE(wrapper->isCanceled());
    wrapper->postCallbackRTDepth(KYV_DEPTH_NO_VALID_SUBJECT);
    wrapper->postCallbackBestShotVideo(100, 200, 42);
    // The second and third values are x and y, which the recorder keeps and the checks below read
    // back as 11 and 22.
    Kyv_Refocus_Pos_t position{0, 11, 22, 640, 480};
    EXPECT_TRUE(wrapper->setRefocusPosition(555, position));
    // Turning the answer round shows that the wrapper passes on the owner's reply and not a fixed
    // true. The refused call still reaches the owner, which is why two refocus records are
    // expected.
    parent.mRefocusAnswer = false;
    EXPECT_FALSE(wrapper->setRefocusPosition(556, position));

    ASSERT_EQ(parent.mDepthStatuses.size(), 1u);
    EXPECT_EQ(parent.mDepthStatuses[0], KYV_DEPTH_NO_VALID_SUBJECT);
    ASSERT_EQ(parent.mVideos.size(), 1u);
    EXPECT_EQ(parent.mVideos[0].start, 100);
    EXPECT_EQ(parent.mVideos[0].stop, 200);
    EXPECT_EQ(parent.mVideos[0].jobId, 42);
    ASSERT_EQ(parent.mRefocus.size(), 2u);
    EXPECT_EQ(parent.mRefocus[0].timestamp, 555);
    EXPECT_EQ(parent.mRefocus[0].x, 11);
    EXPECT_EQ(parent.mRefocus[0].y, 22);
}

// The wrapper holds its own strong reference to each scratch buffer in mScratchBuffers, so a
// plug-in may drop its reference early and the memory stays valid until the wrapper is destroyed.
TEST(KyvAlgorithmWrapperBaseTest, AllocateInternalScratch_WhenPluginDropsItsReference_KeepsBufferUntilWrapperGoes) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, "HDR", nullptr);
    auto buffer = wrapper->allocateInternalScratch(4096, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getType(), KYV_BUFFER_TYPE_SCRATCH);
    // At least the requested size is required, which leaves the allocator free to round up.
    EXPECT_GE(buffer->getSize(), 4096u);
    // A weak reference watches the buffer without keeping it alive, so promote tells whether a
    // strong one is left.
    wp<KyvAdvBuffer> weak(buffer);
    buffer.clear();
    // The strong reference made by promote is a temporary that ends with this statement, so it
    // cannot keep the buffer alive past wrapper.clear() below.
    EXPECT_NE(weak.promote(), nullptr);
    EXPECT_EQ(wrapper->mScratchBuffers.size(), 1u);
    wrapper.clear();
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(KyvAlgorithmWrapperBaseTest, AllocateInternalScratch_WhenSizeNotPositive_ReturnsNullAndKeepsNothing) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, "HDR", nullptr);
    // The allocator refuses them; the wrapper adds no line of its own.
    LogCollector own(0, "KyvAlgorithmWrapperBase");
    for (int32_t size : {0, -1}) {
        EXPECT_EQ(wrapper->allocateInternalScratch(size, 0), nullptr) << size;
    }
    // A refused request must not leave a null entry in the list of kept buffers.
    EXPECT_TRUE(wrapper->mScratchBuffers.empty());
    EXPECT_TRUE(own.lines().empty()) << ::testing::PrintToString(own.lines());
}

// The flag is written on one thread while another reads it without a lock of the caller's, so the
// wrapper itself has to make the access thread-safe.
TEST(KyvAlgorithmWrapperBaseTest, ActiveFrameProcessing_WhenSetOnOneThread_ReadsOnAnother) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, "Preview", nullptr);
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i) wrapper->setActiveFrameProcessing(i % 2 == 0);
        // Fixes the final value whatever the loop count is, so the last check does not depend on
        // the loop ending on an odd i.
        wrapper->setActiveFrameProcessing(false);
    });
    // Either value is right while the writer runs, so the result is dropped; only the read after
    // join has a definite answer.
    for (int i = 0; i < 1000; ++i) (void)wrapper->isActiveFrameProcessing();
    writer.join();
    EXPECT_FALSE(wrapper->isActiveFrameProcessing());
}

// A stand-in for a frame record, which the contract never looks into.
struct TestRecord : public RefBase {
    explicit TestRecord(int64_t timestamp) : ts(timestamp) {}
    int64_t ts;
};

// The record lists hold strong references to RefBase objects of types the base does not know, and
// a reader names the type when taking one out with at or toVector.
TEST(KyvAlgorithmWrapperBaseTest, FrameRecords_WhenAppendedAndCleared_KeepOrderAndReleaseReferences) {
    auto wrapper = sp<PlainWrapper>::make(nullptr, "BestShot", nullptr);
    auto first = sp<TestRecord>::make(10);
    wp<TestRecord> weakFirst(first);
    wrapper->mInputFramesData.push_back(first);
    // Appends a whole vector behind the existing entry. The vector is a temporary, so from here on
    // the list alone keeps the record with 20 alive.
    wrapper->mInputFramesData.append(std::vector<sp<TestRecord>>{sp<TestRecord>::make(20)});
    // Leaves the list as the only strong owner of the first record, so weakFirst can later show
    // that clearing the list released it.
    first.clear();
    ASSERT_EQ(wrapper->mInputFramesData.size(), 2u);
    EXPECT_EQ(wrapper->mInputFramesData.at<TestRecord>(0)->ts, 10);
    EXPECT_EQ(wrapper->mInputFramesData.at<TestRecord>(1)->ts, 20);
    // An index equal to the size gives null instead of reading past the end.
    EXPECT_EQ(wrapper->mInputFramesData.at<TestRecord>(2), nullptr);

    // The same record is now in both lists, and the output list has to keep its reference when the
    // inputs are cleared.
    wrapper->mOutputFramesData.push_back(wrapper->mInputFramesData.at<TestRecord>(1));
    auto out = wrapper->mOutputFramesData.toVector<TestRecord>();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->ts, 20);

    wrapper->mInputFrames.push_back(test::makeFlatFrame(1));
    wrapper->mAltInputFrames.push_back(test::makeFlatFrame(2));
    // Empties the input records, the input frames and the alternative input frames together. The
    // output records stay, as the last check of this test shows.
    wrapper->clearInputFrames();
    EXPECT_TRUE(wrapper->mInputFramesData.empty());
    EXPECT_TRUE(wrapper->mInputFrames.empty());
    EXPECT_TRUE(wrapper->mAltInputFrames.empty());
    EXPECT_EQ(weakFirst.promote(), nullptr);
    EXPECT_EQ(wrapper->mOutputFramesData.size(), 1u);
}

// The dump directory of one test, emptied first; restores the default on exit.
class DumpDirectory {
public:
    // Uses KYV_TEST_TMPDIR if it is set, else /tmp. The directory is removed before it is created,
    // so files left by an earlier run cannot turn up in files(). The property is set last, when
    // the directory already exists.
    DumpDirectory() {
        const char* base = std::getenv("KYV_TEST_TMPDIR");
        mPath = std::filesystem::path(base != nullptr ? base : "/tmp") / "kyvalg-dumps";
        std::filesystem::remove_all(mPath);
        std::filesystem::create_directories(mPath);
        __system_property_set("debug.kyv.dump.dir", mPath.c_str());
    }
    // Resets the property before deleting the directory, so the property does not name a directory
    // that is gone.
    ~DumpDirectory() {
        __system_property_set("debug.kyv.dump.dir", "");
        std::filesystem::remove_all(mPath);
    }
    // Returns bare file names in a set, because directory iteration has no fixed order and the
    // tests compare whole sets.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mPath))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path mPath;
};

TEST(KyvAlgorithmWrapperBaseTest, DumpFrames_WhenFramesGiven_WritesOneFilePerFrameNamedAfterAlgorithm) {
    // The index after the algorithm name counts within one list, so the alternative frame starts
    // again at 0. Width and height in the names come from the 8x4 default of makeFlatFrame.
    struct Case {
        const char* name;
        bool outputs;
        std::set<std::string> files;
    } cases[] = {
        {"HDR", false,
         {"InputAlgoHDR0_1_8x4.nv12", "InputAlgoHDR1_1_8x4.nv12", "AltInputAlgoHDR0_1_8x4.nv12"}},
        {"HDR", true, {"OutputAlgoHDR0_1_8x4.nv12", "OutputAlgoHDR1_1_8x4.nv12", "AltOutputAlgoHDR0_1_8x4.nv12"}},
        // 40 characters: every name is cut to 31.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", false,
         {"InputAlgoABCDEFGHIJKLMNOPQRSTUV_1_8x4.nv12", "AltInputAlgoABCDEFGHIJKLMNOPQRS_1_8x4.nv12"}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the files of the case before are gone when this one is
        // compared.
        DumpDirectory dir;
        auto wrapper = sp<PlainWrapper>::make(nullptr, c.name, nullptr);
        const std::vector<sp<KyvPixelFrameData>> two{test::makeFlatFrame(1), test::makeFlatFrame(2)};
        const std::vector<sp<KyvPixelFrameData>> one{test::makeFlatFrame(3)};
        if (c.outputs) {
            wrapper->mOutputFrames = two;
            wrapper->mAltOutputFrames = one;
            wrapper->dumpOutputFrames();
        } else {
            wrapper->mInputFrames = two;
            wrapper->mAltInputFrames = one;
            wrapper->dumpInputFrames();
        }
        EXPECT_EQ(dir.files(), c.files) << c.name;
    }
    // With empty frame lists a dump must write nothing, not even an empty file.
    DumpDirectory dir;
    sp<PlainWrapper>::make(nullptr, "Empty", nullptr)->dumpInputFrames();
    EXPECT_TRUE(dir.files().empty());
}

}  // namespace
}  // namespace kyv
