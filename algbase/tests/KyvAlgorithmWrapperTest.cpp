// Tests of KyvAlgorithmWrapper<In,Out>: frame set-up, cancellation and the interface's vendor data.
#include "KyvAlgorithmWrapper.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "KyvClock.h"
#include "KyvLogCollector.h"
#include "KyvScopedManualClock.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::makeFlatFrame;
using FrameList = std::vector<sp<KyvPixelFrameData>>;

// Empty types are enough, because the tests only pass them around by reference; RefBase is what
// lets sp hold them.
struct InParams : public RefBase {};
struct Record : public RefBase {};
struct OutParams : public RefBase {};
using Interface = KyvAlgorithmInterface<InParams, OutParams>;

// Id 3 belongs to the interface. A wrapper has an id of its own, which the test of the defaults
// relies on.
sp<Interface> makeInterface() {
    return sp<Interface>::make(3, "TestInterface", "01.00.000", sp<InParams>::make(),
                               sp<OutParams>::make());
}

// A wrapper whose process follows the interruptible protocol: it enters
// processing, tells the test, and waits until abortProcessing has been called
// and the test opens its gate.
class InterruptibleWrapper : public KyvAlgorithmWrapper<InParams, OutParams> {
public:
    InterruptibleWrapper(KyvAlgWrapperParent* parent, int32_t minIn, int32_t minOut)
        : KyvAlgorithmWrapper(parent, makeInterface(), 3, "HDR", "01.00.000") {
        // The minimum counts are what setupInputOutputFrames compares the list sizes with.
        mMinInputFrames = minIn;
        mMinOutputFrames = minOut;
        // The expected log lines of the set-up test begin with this tag.
        setLogTag("InterruptibleWrapper");
    }

    Kyv_algStatus_t process() override {
        // Entry is refused once a cancel has been requested, even one made while nothing ran. This
        // path returns without leaveProcessing, as processing was never entered.
        if (!enterProcessing()) return KYV_ALG_CANCELLED;
        {
            std::unique_lock<std::mutex> lock(mGateLock);
            mStarted = true;
            mGateCond.notify_all();
            // Both flags are needed, in either order: an opened gate alone does not end
            // processing, and neither does an abort alone. As flags they also survive a
            // notification sent before this wait began.
            mGateCond.wait(lock, [this] { return mAborted && mGateOpen; });
        }
        mLeftProcessing = true;  // read by the cancelling thread once cancelAsync(true) returns
        // Must come after the line above, since this is what lets a waiting cancelAsync(true)
        // return and the test then reads mLeftProcessing.
        leaveProcessing();
        return KYV_ALG_CANCELLED;
    }

    // Runs on the cancelling thread while process waits. It only sets the flag and wakes the
    // waiter; waiting for the end of processing is left to cancelAsync. The counter lets tests
    // check that one cancel aborts once.
    void abortProcessing() override {
        std::lock_guard<std::mutex> lock(mGateLock);
        ++mAbortCalls;
        mAborted = true;
        mGateCond.notify_all();
    }

    // Returns only after process has got past enterProcessing, so a cancel that follows is sure to
    // meet running work. Without this step the cancel could come first and process would be
    // refused at entry.
    void waitStarted() {
        std::unique_lock<std::mutex> lock(mGateLock);
        mGateCond.wait(lock, [this] { return mStarted; });
    }
    // The gate stays open once opened, so this may also be called before process starts.
    void openGate() {
        std::lock_guard<std::mutex> lock(mGateLock);
        mGateOpen = true;
        mGateCond.notify_all();
    }
    int abortCalls() {
        std::lock_guard<std::mutex> lock(mGateLock);
        return mAbortCalls;
    }
    int64_t cancelTime() const { return getCancelTime(); }

    // A plain bool without a lock: it may be read only after cancelAsync(true) has returned or the
    // processing thread has been joined.
    bool mLeftProcessing = false;

private:
    std::mutex mGateLock;
    std::condition_variable mGateCond;
    bool mStarted = false;
    bool mAborted = false;
    bool mGateOpen = false;
    int mAbortCalls = 0;
};

TEST(KyvAlgorithmWrapperTest, SetupInputOutputFrames_WhenCountsVary_LoadsOrKeepsLists) {
    // Inputs are checked and loaded before outputs are looked at. With no outputs and a minimum of
    // 1 the call fails with 6, yet the new inputs are already in place while the old outputs
    // remain. With too few inputs it fails with 5 and nothing changes.
    struct Case {
        const char* title;
        int32_t minIn, minOut;
        size_t inputs, outputs;
        int32_t status;
        bool inputsReplaced, outputsReplaced;
    } cases[] = {
        {"too few inputs", 2, 1, 1, 1, 5, false, false},
        {"too few outputs", 1, 1, 2, 0, 6, true, false},
        {"exact minimums", 2, 1, 2, 1, 0, true, true},
        {"minimum 0 accepts empty lists", 0, 0, 0, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        auto wrapper = sp<InterruptibleWrapper>::make(nullptr, c.minIn, c.minOut);
        // The previous run's state.
        const FrameList oldInputs{makeFlatFrame(1), makeFlatFrame(1), makeFlatFrame(1)};
        // The old frames are separate objects from the new ones, and comparing lists of sp
        // compares pointers, so each check below tells old from new whatever the pixels are.
        const FrameList oldOutputs{makeFlatFrame(2)};
        wrapper->mInputFrames = oldInputs;
        wrapper->mAltInputFrames = oldInputs;
        wrapper->mOutputFrames = oldOutputs;
        wrapper->mAltOutputFrames = oldOutputs;
        // Records of the previous run must go together with its frames, or they would be matched
        // with the wrong ones.
        wrapper->mInputFramesData.push_back(sp<Record>::make());
        wrapper->mOutputFramesData.push_back(sp<Record>::make());

        FrameList inputs, altInputs{makeFlatFrame(5)}, outputs;
        for (size_t i = 0; i < c.inputs; ++i) inputs.push_back(makeFlatFrame(3));
        for (size_t i = 0; i < c.outputs; ++i) outputs.push_back(makeFlatFrame(4));

        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(wrapper->setupInputOutputFrames(inputs, altInputs, outputs), c.status) << c.title;
        EXPECT_EQ(wrapper->mInputFrames, c.inputsReplaced ? inputs : oldInputs) << c.title;
        EXPECT_EQ(wrapper->mAltInputFrames, c.inputsReplaced ? altInputs : oldInputs) << c.title;
        EXPECT_EQ(wrapper->mInputFramesData.empty(), c.inputsReplaced) << c.title;
        EXPECT_EQ(wrapper->mOutputFrames, c.outputsReplaced ? outputs : oldOutputs) << c.title;
        // The call takes no alternative outputs, so loading the outputs empties that list, while
        // the alternative inputs are replaced by the ones given.
        EXPECT_EQ(wrapper->mAltOutputFrames.empty(), c.outputsReplaced) << c.title;
        EXPECT_EQ(wrapper->mOutputFramesData.empty(), c.outputsReplaced) << c.title;
        // The numbers in the message are given/required: 1/2 means one input frame where two are
        // needed.
        if (c.status == 5) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{
                    "InterruptibleWrapper: setupInputOutputFrames: insufficient input frames (1/2) for algorithm: HDR"});
        } else if (c.status == 6) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{
                    "InterruptibleWrapper: setupInputOutputFrames: insufficient output frames (0/1) for algorithm: HDR"});
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.title;
        }
    }
}

// Cancelling with nothing running has nobody to wait for or abort, and records no cancel time. The
// request itself is kept, so the next process is turned away at entry.
TEST(KyvAlgorithmWrapperTest, CancelAsync_WhenIdle_ReturnsAtOnceAndLaterProcessingIsCancelled) {
    auto wrapper = sp<InterruptibleWrapper>::make(nullptr, 1, 1);
    wrapper->cancelAsync(true);
    EXPECT_EQ(wrapper->abortCalls(), 0);
    EXPECT_EQ(wrapper->cancelTime(), 0);
    // If entry were allowed here, this call would block for good, as nothing aborts it or opens
    // the gate.
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_EQ(wrapper->abortCalls(), 0);
}

TEST(KyvAlgorithmWrapperTest, CancelAsyncWait_WhileProcessing_AbortsOnceAndReturnsAfterProcessingEnds) {
    // Holds the time at 5000 ms, so the cancel time recorded by cancelAsync can be compared
    // exactly.
    test::ScopedManualClock clock(ms2ns(5000));
    auto wrapper = sp<InterruptibleWrapper>::make(nullptr, 1, 1);
    wrapper->openGate();  // processing ends as soon as it is aborted
    KyvAlgorithmWrapperBase::Kyv_algStatus_t status = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
    // status is written by this thread and may be read only after join, which is why its check
    // stands last.
    std::thread processing([&] { status = wrapper->process(); });
    wrapper->waitStarted();
    wrapper->cancelAsync(true);
    // Read before join on purpose: the flag is true here only because cancelAsync(true) itself
    // waited for leaveProcessing.
    EXPECT_TRUE(wrapper->mLeftProcessing);
    EXPECT_EQ(wrapper->abortCalls(), 1);
    EXPECT_EQ(wrapper->cancelTime(), ms2ns(5000));
    processing.join();
    EXPECT_EQ(KyvAlgorithmWrapperBase::translateAlgResult(status), KYV_CANCELED);
}

TEST(KyvAlgorithmWrapperTest, CancelAsyncNoWait_WhileProcessing_ReturnsWhileStillProcessing) {
    auto wrapper = sp<InterruptibleWrapper>::make(nullptr, 1, 1);
    KyvAlgorithmWrapperBase::Kyv_algStatus_t status = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
    std::thread processing([&] { status = wrapper->process(); });
    wrapper->waitStarted();
    wrapper->cancelAsync(false);  // would never return if it waited: the gate is still closed
    // The abort has already been delivered when cancelAsync(false) returns; only the wait for the
    // end of processing is left out.
    EXPECT_EQ(wrapper->abortCalls(), 1);
    // Needed before join: process has been aborted but stays in its wait until the gate opens too.
    wrapper->openGate();
    processing.join();
    EXPECT_EQ(status, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    // A second cancel finds nothing running.
    wrapper->cancelAsync(true);
    // The count stays at 1, because leaveProcessing ended the run and an idle wrapper is not
    // aborted.
    EXPECT_EQ(wrapper->abortCalls(), 1);
}

TEST(KyvAlgorithmWrapperTest, Construct_WithoutIdentity_ReportsBaseDefaults) {
    class DefaultWrapper : public KyvAlgorithmWrapper<InParams, OutParams> {
    public:
        // Leaves out id, name and version to reach the constructor's defaults.
        DefaultWrapper() : KyvAlgorithmWrapper(nullptr, makeInterface()) {}
    };
    auto wrapper = sp<DefaultWrapper>::make();
    EXPECT_EQ(wrapper->mAlgorithmId, 0u);
    EXPECT_STREQ(wrapper->mName.c_str(), "Unknown");
    EXPECT_STREQ(wrapper->mVersion.c_str(), "00.00.000");
    EXPECT_EQ(wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->getVendorData(), nullptr);
    // The wrapper reports id 0 while its interface keeps 3: the identity is not taken over from
    // the interface.
    EXPECT_EQ(wrapper->getInterface()->getAlgorithmId(), 3u);
}

// An interface empties its vendor data when it is destroyed, even if others still share the
// container. Whoever keeps the pointer longer ends up with a live but empty container.
TEST(KyvAlgorithmWrapperTest, InterfaceDestroyed_WhenVendorDataSharedElsewhere_EmptiesIt) {
    auto vendorData = std::make_shared<KyvVendorData>();
    ASSERT_EQ(vendorData->add(std::make_shared<KyvVendorData>()), 0);
    auto interface = sp<KyvAlgorithmInterfaceBase>::make(3, nullptr, nullptr);
    EXPECT_STREQ(interface->getName().c_str(), "Unknown");
    EXPECT_STREQ(interface->getVersion().c_str(), "00.00.000");
    interface->setVendorData(vendorData);
    EXPECT_EQ(vendorData->getItemCount(), 1u);
    // Drops the only strong reference, so the destructor runs here while vendorData still holds
    // the container.
    interface.clear();
    EXPECT_EQ(vendorData->getItemCount(), 0u);
}

}  // namespace
}  // namespace kyv
