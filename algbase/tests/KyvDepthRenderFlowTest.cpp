// Tests of the depth plug-ins' shared depth-then-render chain: which steps run, what the render gets of the depth result, and how a failing step ends the chain.
#include "KyvDepthRenderFlow.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBufferTypes.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
using test::LogCollector;

// Serves both as the tag given to the flow and as the collector's filter, and the expected lines
// start with it.
constexpr const char* kTag = "FlowTest";

// The flow works on these local types, so it depends only on member names such as enable, valid
// and depthMap, which have to stay as the flow uses them. The defaults describe a depth step that
// has not delivered a result.
struct DepthOut {
    uint8_t valid = 0;
    int32_t status = 6;
    sp<KyvPixelFrameData> depthMap;
};
struct RenderOut {};
struct DepthIn {
    uint8_t enable = 0;
};
struct RenderIn {
    // Ignores the depth result and only counts, as the test asks whether the flow copies the
    // geometry, not what is copied.
    void copyGeometryFrom(const DepthOut&) { ++geometryCopies; }
    uint8_t enable = 0;
    int geometryCopies = 0;
    sp<KyvPixelFrameData> depthMap;
};
struct In {
    DepthIn depthParams;
    RenderIn renderParams;
};
struct Out {
    DepthOut depth;
    RenderOut render;
};

struct FlowCase {
    const char* name;
    bool depthOn;
    bool renderOn;
    Status depthStatus;   // what the depth step answers
    bool depthValid;      // whether it leaves a valid result
    Status renderStatus;  // what the render step answers
    // True means that no step stopped the chain, not that it succeeded: with nothing switched on
    // the chain runs to its end and the result is still kInvalid.
    bool ranToEnd;
    Status result;
    int renderCalls;
    bool renderGetsDepth;
    const char* line;  // the error line, or null for none
};

TEST(KyvDepthRenderFlowTest, DepthThenRender_WhenStepsAreOnOffOrFail_RunsAndEndsAsTheTableSays) {
    constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
    constexpr Status kInvalid = KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT;
    constexpr Status kNoMemory = KyvAlgorithmWrapperBase::KYV_ALG_NO_MEMORY;
    constexpr Status kMismatch = KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;
    // A failing depth step ends the chain before the render and its status becomes the result. A
    // depth step that succeeds but leaves an invalid result does not: the render still runs,
    // without a depth map, and the flow logs an error while the result stays kOk. The number at
    // the end of an "aborting" line is the status of the step that failed.
    const FlowCase cases[] = {
            {"nothing on", false, false, kOk, true, kOk, true, kInvalid, 0, false, nullptr},
            {"depth only", true, false, kOk, true, kOk, true, kOk, 0, false, nullptr},
            {"render only", false, true, kOk, true, kOk, true, kOk, 1, false, nullptr},
            {"depth then render", true, true, kOk, true, kOk, true, kOk, 1, true, nullptr},
            {"depth result invalid", true, true, kOk, false, kOk, true, kOk, 1, false,
             "FlowTest: process: depthParams: failed and render is invalid"},
            {"depth fails", true, true, kNoMemory, false, kOk, false, kNoMemory, 0, false,
             "FlowTest: process: DDM depth aborting: 4"},
            {"render fails", true, true, kOk, true, kMismatch, false, kMismatch, 1, true,
             "FlowTest: process: DDM render aborting: 5"},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCollector log(ANDROID_LOG_ERROR, kTag);
        In in;
        Out out;
        in.depthParams.enable = c.depthOn ? 1 : 0;
        in.renderParams.enable = c.renderOn ? 1 : 0;
        // Has to be a real frame: renderedFrom stays null when no render runs, and against a null
        // depthMap the comparison below would wrongly report that the render got it.
        const sp<KyvPixelFrameData> depthMap = KyvPixelFrameData::createInternal(
                KYV_BUFFER_TYPE_HEAP, 10, KYV_COLOR_SPACE_NV21, 0, 16, 16, 16);
        int renderCalls = 0;
        sp<KyvPixelFrameData> renderedFrom;
        // Starts as success, so the kInvalid expected with nothing on must have been written by
        // the flow.
        Status result = kOk;
        const bool ranToEnd = KyvDepthRenderFlow::depthThenRender(
                kTag, "process", in, out,
                [&](DepthIn&, DepthOut& results) {
                    results.valid = c.depthValid ? 1 : 0;
                    results.status = c.depthValid ? 0 : 6;
                    // The map is set even when the result is marked invalid. If the render then
                    // sees none, the flow withheld it because of valid, not because it was
                    // missing.
                    results.depthMap = depthMap;
                    return c.depthStatus;
                },
                [&](RenderIn& params, RenderOut&) {
                    ++renderCalls;
                    // Taken at the moment of the call, to show what the flow had put in before the
                    // render started.
                    renderedFrom = params.depthMap;
                    return c.renderStatus;
                },
                result);
        EXPECT_EQ(ranToEnd, c.ranToEnd);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(renderCalls, c.renderCalls);
        EXPECT_EQ(renderedFrom == depthMap, c.renderGetsDepth);
        // Geometry goes with the map: it is copied once when the render gets the depth map and not
        // at all otherwise, also when the render runs alone.
        EXPECT_EQ(in.renderParams.geometryCopies, c.renderGetsDepth ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        } else {
            // Cases without an expected line must log no error at all under this tag.
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

}  // namespace
}  // namespace kyv
