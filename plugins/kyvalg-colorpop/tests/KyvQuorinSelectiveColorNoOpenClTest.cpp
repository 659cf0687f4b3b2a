// KyvQuorinSelectiveColorWrapper when the OpenCL library cannot be loaded (process-wide state: own executable).
#include "KyvQuorinSelectiveColorWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// Checks how the wrapper behaves when its engine cannot be set up. prepare must answer invalid
// input and log exactly two lines, and a process call made anyway must give the same status while
// the output keeps its chroma and its event bit stays clear. The wrapper lives in an inner scope,
// so its destruction after the failed set-up is exercised as well.
TEST(KyvQuorinSelectiveColorNoOpenClTest, PrepareAndProcess_Answer2AndLeaveTheOutput) {
    auto record = std::make_shared<Kyv_SelectiveColor_Config_t>(KYV_ALGO_SELECTIVE_COLOR);
    record->enable = true;
    auto in = sp<KyvQuorinSelectiveColorInParams>::make();
    in->mConfig = record;
    auto interface = sp<KyvQuorinSelectiveColorInterface>::make(
            KYV_ALGO_SELECTIVE_COLOR, "KyvSelectiveColorInterface", "00.00.000", in,
            sp<KyvQuorinSelectiveColorOutParams>::make());
    {
        auto wrapper = sp<KyvQuorinSelectiveColorWrapper>::make(nullptr, interface);
        const sp<KyvPixelFrameData> output = test::makeFlatFrame(9, 16, 16);
        wrapper->mInputFrames = {test::makeFlatFrame(200, 16, 16)};
        wrapper->mOutputFrames = {output};
        // Created after the wrapper, so that only messages from prepare onwards are collected.
        test::LogCollector log(ANDROID_LOG_WARN);
        EXPECT_EQ(wrapper->prepare(), Status::KYV_ALG_INVALID_INPUT);
        // The set-up fails as at any other step: its two lines, nothing else.
        std::vector<std::string> lines;
        for (const test::LogCollector::Entry& e : log.entries()) {
            // The prefix matches both the engine's and the wrapper's tag and drops lines logged
            // under unrelated tags.
            if (e.tag.rfind("KYV_QuorinSelectiveColor", 0) == 0) lines.push_back(e.tag + ": " + e.message);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"KYV_QuorinSelectiveColor: init Error initializing",
                                                         "KYV_QuorinSelectiveColorWrapper: prepare: Error: init failed"}));
        EXPECT_EQ(wrapper->process(), Status::KYV_ALG_INVALID_INPUT);
        const uint8_t* chroma = output->getChromaBuffer()->getData();
        // The chroma of a 16 by 16 frame is 8 rows of 16 bytes, still holding the fill value 9.
        EXPECT_EQ(std::vector<uint8_t>(chroma, chroma + 16 * 8), std::vector<uint8_t>(16 * 8, 9));
        EXPECT_EQ(output->getProcessedEvents() & 1u, 0u);
    }  // the engine goes without an OpenCL object to release
}

}  // namespace
}  // namespace kyv
