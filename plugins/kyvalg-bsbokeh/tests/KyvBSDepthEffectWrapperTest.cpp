// KyvBSDepthEffectWrapperTest: the depth-effect plug-in opened by file name and driven as its adapter drives it.
#include <gtest/gtest.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KyvAllocatorFactory.h"
#include "KyvBSDepthEffectWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvLibLoader.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvScopedTestDir.h"
#include "KyvStereoPairSource.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr Status kFailed = KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH;

int32_t bsLoader(KyvBSDepthFunctionTable* table) {
    constexpr const char* kTag = "KyvBSDepthEffectWrapperTest";
    constexpr const char* kFile = "libkyvalg-bsbokeh.so";
    void* handle = KyvLibLoader::openLibrary(kTag, "bsLoader", kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol(kTag, "bsLoader", handle, "makeKyvBSDepthEffectWrapper",
                                  table->makeKyvBSDepthEffectWrapper)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}
using BSLib = KyvLibLoader::KyvLibContainer<KyvBSDepthFunctionTable, &bsLoader>;

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

sp<KyvPixelFrameData> frame(int32_t w, int32_t h) {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, w, h, w);
}

struct Capture {
    test::RecordingParent parent;
    sp<KyvBSDepthEffectWrapperParams> in = sp<KyvBSDepthEffectWrapperParams>::make();
    sp<KyvBSDepthEffectWrapperOutParams> out = sp<KyvBSDepthEffectWrapperOutParams>::make();
    sp<KyvBSDepthEffectWrapper> wrapper;
    sp<KyvPixelFrameData> primary, aux;
    std::vector<sp<KyvPixelFrameData>> outputs;

    Capture(int32_t mode, int32_t w, int32_t h, int32_t auxW, int32_t auxH, size_t otpBytes = 96) {
        auto interface = sp<KyvBSDepthEffectInterface>::make(16, "KyvAlgBSDepthEffectConfig-Interface", "01.00.000",
                                                             in, out);
        KyvBSDepthFunctionTable* table = BSLib::get();
        if (table != nullptr) wrapper = table->makeKyvBSDepthEffectWrapper(&parent, interface);
        auto source = KyvStereoPairSource::motorcycle();
        if (source->isValid()) {
            primary = source->renderLeft(w, h);
            aux = source->renderRight(auxW, auxH);
        }
        outputs = {frame(w, h), frame(w, h)};
        in->mode = mode;
        if (otpBytes > 0) {
            in->calibrationData = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, otpBytes);
            for (size_t i = 0; i < otpBytes; ++i) in->calibrationData->getData()[i] = static_cast<uint8_t>('A' + i % 26);
        }
        in->focus[0] = w / 2;
        in->focus[1] = h * 52 / 100;
        in->fNumber = 2.0f;
        in->dacVal = 310;
        in->iso = 400;
        in->expTime = 10000;
        in->orientation = 90;
    }
    bool ready() const { return wrapper != nullptr && primary != nullptr && aux != nullptr; }
    Status setUpAndPrepare() {
        Status s = wrapper->setupInputOutputFrames({primary}, {aux}, outputs);
        if (s != kOk) return s;
        s = wrapper->init();
        return s != kOk ? s : wrapper->prepare();
    }
};

TEST(KyvBSDepthEffectWrapperTest, Process_WhenStillMode_WritesBlobThenDisparityInfoAndMap) {
    Capture c(1, 740, 500, 740, 500);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    ASSERT_EQ(kOk, c.wrapper->process());
    const auto& o = *c.out;
    ASSERT_EQ(1, o.valid);
    EXPECT_EQ(740, o.nWidth);
    EXPECT_EQ(500, o.nHeight);
    EXPECT_EQ(64, o.nMatchLevel);
    EXPECT_EQ(740, o.goodROI.width);
    EXPECT_EQ(500, o.goodROI.bottom);
    EXPECT_EQ(740, o.imageSize[0]);
    ASSERT_TRUE(o.depthMap != nullptr);
    EXPECT_EQ(740, o.depthMap->getWidth());
    ASSERT_TRUE(o.depthData != nullptr);
    // Blob: the refocus parameters (110 + 96 bytes), the 68-byte disparity
    // information, then 2 bytes per disparity pixel.
    const uint8_t* b = o.depthData->getData();
    const size_t l = 110 + 96;
    ASSERT_EQ(l + 68 + 2u * 740 * 500, o.depthData->getSize());
    EXPECT_EQ(0xF9F8u, le(b, 4));
    EXPECT_EQ(102u + 96u, le(b + 4, 4));
    EXPECT_EQ(1u, le(b + 15, 2)) << "computation flag";
    EXPECT_EQ(90u, le(b + 20, 2)) << "device orientation";
    EXPECT_EQ(200u, le(b + 97, 4)) << "f-number x 100";
    EXPECT_EQ(0xFF, b[l - 1]);
    EXPECT_EQ(static_cast<uint32_t>(o.nLibVersion), le(b + l, 4));
    EXPECT_EQ(740u, le(b + l + 12, 4));
    EXPECT_EQ(500u, le(b + l + 16, 4));
    // Output 1 is the primary; output 2 the render.
    EXPECT_EQ(0, std::memcmp(c.primary->getLumaBuffer()->getData(), c.outputs[0]->getLumaBuffer()->getData(), 740 * 500));
    EXPECT_NE(0, std::memcmp(c.primary->getLumaBuffer()->getData(), c.outputs[1]->getLumaBuffer()->getData(), 740 * 500));
}

// The f-number is the document's "blur-to-fnum" entry, any float: the
// blob's field holds a hundred times it, or the limit it lies beyond; the
// engine then renders, or refuses an f-number below zero.
TEST(KyvBSDepthEffectWrapperTest, Process_WhenTheFNumberLeavesTheBlobFieldsRange_WritesItsLimit) {
    const struct {
        float fNumber;
        Status status;
        uint32_t written;  // when rendered
    } cases[] = {
        {2.8f, kOk, 280u},
        {-1.0f, kFailed, 0u},
        {5e7f, kOk, UINT32_MAX},
        {1e18f, kOk, UINT32_MAX},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fNumber);
        Capture c(1, 740, 500, 740, 500);
        ASSERT_TRUE(c.ready());
        c.in->fNumber = k.fNumber;
        ASSERT_EQ(kOk, c.setUpAndPrepare());
        EXPECT_EQ(k.status, c.wrapper->process());
        if (k.status != kOk) continue;
        ASSERT_TRUE(c.out->depthData != nullptr);
        EXPECT_EQ(k.written, le(c.out->depthData->getData() + 97, 4));
    }
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenPreviewMode_WritesNoBlob) {
    Capture c(0, 740, 500, 740, 500);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kOk, c.wrapper->process());
        EXPECT_TRUE(c.out->depthData == nullptr);
        EXPECT_EQ(1, c.out->valid);
    }
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenPreviewFrames_RecomputesExceptEvery31st) {
    Capture c(0, 160, 120, 160, 120);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    test::LogCollector log;
    for (int i = 0; i < 34; ++i) ASSERT_EQ(kOk, c.wrapper->process());
    // The vendor library logs each request: "..., recompute <flag>, ...".
    std::vector<int> flags;
    for (const std::string& line : log.lines()) {
        const size_t at = line.find("recompute ");
        if (line.find("dbe2PrepareComputation") != std::string::npos && at != std::string::npos) {
            flags.push_back(line[at + 10] - '0');
        }
    }
    ASSERT_EQ(34u, flags.size());
    for (size_t frame = 1; frame <= flags.size(); ++frame) {
        const int expected = (frame == 2 || frame == 33) ? 0 : 1;
        EXPECT_EQ(expected, flags[frame - 1]) << "preview frame " << frame;
    }
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenAuxSmallerThanDisparity_BlobHoldsWholeDisparity) {
    // The disparity follows the primary's working size, far more pixels than
    // the auxiliary frame has.
    Capture c(1, 740, 500, 320, 216);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    ASSERT_EQ(kOk, c.wrapper->process());
    ASSERT_TRUE(c.out->depthData != nullptr);
    EXPECT_EQ(110 + 96 + 68 + 2u * 740 * 500, c.out->depthData->getSize());
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenScaled_RendersAtScaledSizeIntoFullOutput) {
    Capture c(1, 1280, 960, 1280, 960);
    ASSERT_TRUE(c.ready());
    c.in->imageScaleFactorW = 1.5f;
    c.in->imageScaleFactorH = 1.5f;
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    EXPECT_EQ(1, c.in->scalingActive);
    ASSERT_EQ(kOk, c.wrapper->process());
    EXPECT_EQ(848, c.in->imageScaledWidth);   // 853 rounded down to 8
    EXPECT_EQ(640, c.in->imageScaledHeight);
    EXPECT_EQ(1280, c.out->imageSize[0]);
    EXPECT_EQ(1280, c.outputs[1]->getWidth());
    const uint8_t* blob = c.out->depthData->getData();
    EXPECT_EQ(848u, le(blob + 25, 2)) << "image width of the render";
    EXPECT_EQ(426u, le(blob + 63, 2)) << "focus x (640) divided by the factor";
}

// A render that cannot be scaled into output 2 fails the run with 5: the
// output would otherwise be handed on as the render without holding it.
// Output 2's chroma is kept down-sampled, so the scale first needs a little
// memory to restore it; the pool's limit is searched for the point where
// everything before the scale still fits and that restoration does not.
TEST(KyvBSDepthEffectWrapperTest, Process_WhenTheRenderCannotBeScaledIntoItsOutput_Answers5) {
    constexpr const char* kCannotScale = "cannot scale the render into the output";
    // The run at a pool limit: -1 when it failed before the scale, 0 when
    // the scale failed, 1 when it got past the scale.
    auto runAt = [&](size_t limit, Status* status) {
        Capture c(1, 320, 240, 320, 240);
        if (!c.ready()) return -2;
        c.in->imageScaleFactorW = 1.5f;
        c.in->imageScaleFactorH = 1.5f;
        c.outputs[1]->setChromaDownsampleRequired(true);
        if (c.outputs[1]->downsampleChromaIfNeeded() != 0 || c.setUpAndPrepare() != kOk) return -2;
        test::LogCollector log;
        KyvAllocatorFactory::setMemoryLimitForTesting(KyvAllocatorFactory::getLiveBytes() + limit);
        *status = c.wrapper->process();
        KyvAllocatorFactory::setMemoryLimitForTesting(0);
        if (log.countContaining(kCannotScale) != 0) return 0;
        return *status == kOk ? 1 : -1;
    };
    Status status = kOk;
    constexpr size_t kEnough = size_t{16} << 20;
    ASSERT_EQ(runAt(kEnough, &status), 1) << "no run gets past the scale";
    // The smallest extra memory that gets past the failures before the scale.
    size_t low = 1, high = kEnough;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (runAt(middle, &status) >= 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    ASSERT_EQ(runAt(low, &status), 0) << "limit " << low;
    EXPECT_EQ(status, kFailed);
}

// A focus point at the int32 limits over a factor below 1 (the height's):
// held at the limit, and the render refuses a point outside its image.
TEST(KyvBSDepthEffectWrapperTest, Process_WhenScaledFocusLeavesTheInt32Range_TheRenderRefusesIt) {
    Capture c(1, 1280, 960, 1280, 960);
    ASSERT_TRUE(c.ready());
    c.in->imageScaleFactorW = 1.5f;
    c.in->imageScaleFactorH = 0.5f;
    c.in->focus[0] = 640;
    c.in->focus[1] = INT32_MIN;
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    ASSERT_EQ(1, c.in->scalingActive);
    EXPECT_EQ(kFailed, c.wrapper->process());
}

TEST(KyvBSDepthEffectWrapperTest, Prepare_WhenConfigurationBad_Answers5) {
    struct Case {
        const char* what;
        int32_t mode;
        size_t otp;
    } cases[] = {{"mode 2", 2, 96}, {"no calibration", 1, 0}, {"calibration over 1024 bytes", 1, 1025}};
    for (const Case& k : cases) {
        Capture c(k.mode, 740, 500, 740, 500, k.otp);
        ASSERT_TRUE(c.ready());
        EXPECT_EQ(kFailed, c.setUpAndPrepare()) << k.what;
    }
    Capture c(1, 740, 500, 740, 500);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.wrapper->setupInputOutputFrames({c.primary}, {}, c.outputs));
    EXPECT_EQ(kFailed, c.wrapper->prepare()) << "no auxiliary frame";
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenLaterRunFails_ClearsValid) {
    Capture c(1, 740, 500, 740, 500);
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    ASSERT_EQ(kOk, c.wrapper->process());
    ASSERT_EQ(1, c.out->valid);
    // Only one output frame now: the run fails and says so.
    ASSERT_EQ(kOk, c.wrapper->setupInputOutputFrames({c.primary}, {c.aux}, {c.outputs[0]}));
    EXPECT_EQ(kFailed, c.wrapper->process());
    EXPECT_EQ(0, c.out->valid);
    c.parent.setCanceled(true);
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.wrapper->init());
}

// The downscaled render target carries output 2's timestamp, which its dump
// names.
TEST(KyvBSDepthEffectWrapperTest, Process_WhenScaledAndDumping_NamesTheRenderByTheOutputsTimestamp) {
    // A short folder: a property value holds at most 91 characters.
    char folder[] = "/tmp/kyv-bsdump-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", dir.c_str()), 0);
    Capture c(1, 1280, 960, 1280, 960);
    ASSERT_TRUE(c.ready());
    c.outputs[1]->setTimestamp(987654321);
    c.in->imageScaleFactorW = 1.5f;
    c.in->imageScaleFactorH = 1.5f;
    c.in->debugDump = 1;
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    const Status status = c.wrapper->process();
    __system_property_set("debug.kyv.dump.dir", "");
    ASSERT_EQ(kOk, status);
    size_t renders = 0;
    for (const std::string& name : test::listDirectory(dir)) {
        if (name.find("_rendered_fnum2_") != std::string::npos) {
            ++renders;
            EXPECT_NE(name.find("_ts987654321_848x640_"), std::string::npos) << name;
        }
        ::unlink((dir + "/" + name).c_str());
    }
    ::rmdir(dir.c_str());
    EXPECT_EQ(1u, renders);
}

// The render target's size is the engine's to judge: the run reaches the
// engine, which refuses a target of another size than the primary image.
TEST(KyvBSDepthEffectWrapperTest, Process_WhenRenderTargetOfAnotherSize_TheEngineRefusesTheRender) {
    Capture c(1, 740, 500, 740, 500);
    ASSERT_TRUE(c.ready());
    c.outputs[1] = frame(370, 250);
    ASSERT_EQ(kOk, c.setUpAndPrepare());
    test::LogCollector log;
    EXPECT_EQ(kFailed, c.wrapper->process());
    EXPECT_TRUE(log.contains("KyvBSDepthEffectWrapper: process: bokeh failed"));
    EXPECT_FALSE(log.contains("KyvBSDepthEffectWrapper: process: input frames invalid"));
    EXPECT_EQ(0, c.out->valid);
}

// Memory of a camera buffer, kept by the frames over it.
struct Block : RefBase {
    std::vector<uint8_t> bytes;
};

// A frame over one block of memory laid out as a camera buffer: luma rows at
// stride, the chroma lumaRows rows after the luma's start (or, with
// chromaFirst, the chroma before the luma), pixels copied from source.
sp<KyvPixelFrameData> oneBlockFrame(const sp<KyvPixelFrameData>& source, KyvBufferType_e kind, int32_t stride,
                                    int32_t lumaRows, bool chromaFirst) {
    const int32_t w = source->getWidth(), h = source->getHeight();
    const size_t chromaBytes = static_cast<size_t>(stride) * (h / 2);
    auto block = sp<Block>::make();
    block->bytes.assign(static_cast<size_t>(stride) * lumaRows + chromaBytes, 0x5A);
    uint8_t* start = block->bytes.data();
    uint8_t* luma = chromaFirst ? start + chromaBytes : start;
    uint8_t* chroma = chromaFirst ? start : start + static_cast<size_t>(stride) * lumaRows;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternalFromExternal(
            kind, 0, source->getColorSpace(), 0, luma, chroma, w, h, stride, source->getTimestamp(), block);
    if (frame == nullptr || frame->copyBuffers(source) != 0) return nullptr;
    return frame;
}

// The "y_stride S ... y_height_stride R" of the logged record of one image.
std::string layoutLogged(test::LogCollector& log, const std::string& name) {
    for (const std::string& line : log.lines()) {
        const size_t at = line.find(name + ": BokehOneData:");
        if (at == std::string::npos) continue;
        const size_t stride = line.find(" y_stride ");
        const size_t fmt = line.find(" fmt ");
        const size_t rows = line.find(" y_height_stride ");
        if (stride == std::string::npos || fmt == std::string::npos || rows == std::string::npos) return "";
        return line.substr(stride + 10, fmt - stride - 10) + "/" + line.substr(rows + 17);
    }
    return "";
}

TEST(KyvBSDepthEffectWrapperTest, Process_WhenPlanesInOneBuffer_PassesThemInPlaceWithTheSameRender) {
    constexpr int32_t kW = 320, kH = 240, kStride = 336;
    Capture baseline(1, kW, kH, kW, kH);
    ASSERT_TRUE(baseline.ready());
    ASSERT_EQ(kOk, baseline.setUpAndPrepare());
    ASSERT_EQ(kOk, baseline.wrapper->process());
    ASSERT_TRUE(baseline.out->depthData != nullptr);

    struct Side {
        KyvBufferType_e kind;
        int32_t lumaRows;  // 0: the ordinary frame of separate planes
        bool chromaFirst;
    };
    constexpr Side kPlain{KYV_BUFFER_TYPE_HEAP, 0, false};
    struct Case {
        const char* what;
        Side primary, aux;
        const char* primaryLayout;  // "stride/luma rows" the vendor is given
        const char* auxLayout;
    } cases[] = {
            {"separate planes are packed", kPlain, kPlain, "320/240", "320/240"},
            {"primary camera buffer with padding rows", {KYV_BUFFER_TYPE_SCRATCH, kH + 16, false}, kPlain, "336/256",
             "320/240"},
            {"auxiliary camera buffer with padding rows", kPlain, {KYV_BUFFER_TYPE_EXTERNAL, kH + 16, false}, "320/240",
             "336/256"},
            {"planes adjacent in any kind", {KYV_BUFFER_TYPE_HEAP, kH, false}, {KYV_BUFFER_TYPE_OUTPUT, kH, false},
             "336/240", "336/240"},
            {"padding rows in another kind are packed", {KYV_BUFFER_TYPE_EXTERNAL, kH + 16, false},
             {KYV_BUFFER_TYPE_SCRATCH, kH + 16, false}, "320/240", "320/240"},
            {"camera kind with the chroma before the luma is packed", {KYV_BUFFER_TYPE_SCRATCH, kH, true},
             {KYV_BUFFER_TYPE_EXTERNAL, kH, true}, "320/240", "320/240"},
    };
    // The records of the three images are logged under the depth-effect flag.
    struct DebugFlag {
        const int32_t saved = gKyvAlgorithmDebugFlags[26].exchange(1);
        ~DebugFlag() { gKyvAlgorithmDebugFlags[26] = saved; }
    } debugFlag;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Capture c(1, kW, kH, kW, kH);
        ASSERT_TRUE(c.ready());
        if (k.primary.lumaRows > 0) {
            c.primary = oneBlockFrame(c.primary, k.primary.kind, kStride, k.primary.lumaRows, k.primary.chromaFirst);
        }
        if (k.aux.lumaRows > 0) c.aux = oneBlockFrame(c.aux, k.aux.kind, kStride, k.aux.lumaRows, k.aux.chromaFirst);
        ASSERT_TRUE(c.primary != nullptr && c.aux != nullptr);
        ASSERT_EQ(kOk, c.setUpAndPrepare());
        test::LogCollector log;
        ASSERT_EQ(kOk, c.wrapper->process());
        EXPECT_EQ(k.primaryLayout, layoutLogged(log, "primary"));
        EXPECT_EQ(k.auxLayout, layoutLogged(log, "aux"));
        // The vendor sees the same pixels either way.
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(0, std::memcmp(baseline.outputs[i]->getLumaBuffer()->getData(),
                                     c.outputs[i]->getLumaBuffer()->getData(), kW * kH))
                    << "output " << i;
            EXPECT_EQ(0, std::memcmp(baseline.outputs[i]->getChromaBuffer()->getData(),
                                     c.outputs[i]->getChromaBuffer()->getData(), kW * kH / 2))
                    << "output " << i;
        }
        ASSERT_TRUE(c.out->depthData != nullptr);
        ASSERT_EQ(baseline.out->depthData->getSize(), c.out->depthData->getSize());
        EXPECT_EQ(0, std::memcmp(baseline.out->depthData->getData(), c.out->depthData->getData(),
                                 c.out->depthData->getSize()));
    }
}

}  // namespace
}  // namespace kyv
