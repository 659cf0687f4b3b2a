// KyvBSDepthEffectWrapperImpl: the depth-effect bokeh plug-in's wrapper over libDepthBokehEffect.
#pragma once

#include <cstdint>
#include <string>

#include "BSTRefocusParam.h"
#include "DepthBokehEffect.h"
#include "KyvBSDepthEffectWrapper.h"
#include "KyvProfiler.h"

namespace kyv {

// Renders the bokeh of a dual-camera pair (primary as input, auxiliary as aux
// input) into output 2, copies the primary into output 1 and, in still mode,
// hands the capture's depth data (refocus parameter blob, disparity
// information, 16-bit disparity) and an 8-bit depth map to its owner through
// the Out parameters. Runs on the owner's capture thread: init, prepare
// (starts the vendor engine), process (any number of times).
class KyvBSDepthEffectWrapperImpl : public KyvBSDepthEffectWrapper {
public:
    // Per-image record of a shot.
    struct BokehOneData {
        int32_t dac_val = 0;
        int32_t focus_x = 0;
        int32_t focus_y = 0;
        float fnumber = 0.0f;
        int32_t exp_time = 0;
        int32_t iso = 0;
        uint8_t* buffer = nullptr;
        int32_t data_len = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t y_stride = 0;
        int32_t fmt = 0;
        int32_t y_height_stride = 0;
        void printBokehOneData(const char* name) const;
    };

    KyvBSDepthEffectWrapperImpl(KyvAlgWrapperParent* parent, sp<KyvBSDepthEffectInterface> interface);
    ~KyvBSDepthEffectWrapperImpl() override;

    Kyv_algStatus_t init() override;
    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    const char* translateAlgSpecificError(uint32_t code) override;

    void uninit();

private:
    int32_t initAlg(const std::string& configFile, int32_t primaryWidth, int32_t primaryHeight, int32_t auxWidth,
                    int32_t auxHeight, int32_t sensorOrientation, int32_t primDistortion, int32_t auxDistortion);
    // 1 success, 0 engine not started, 3 cancelled, 5 render failed.
    int32_t bokeh(const BokehOneData& primary, const BokehOneData& aux, BokehOneData& render, int32_t orientation);
    bool getDepthInfo(tagdbeDisparityInfo& info);
    // The depth blob, exactly as long as its content; -1 (none) on failure.
    int32_t getDepthMap(sp<KyvAdvBuffer>& blob);
    sp<KyvPixelFrameData> getDepthMap8();
    static sp<KyvAdvBuffer> packYUVBuffers(const sp<KyvPixelFrameData>& frame);
    // Fills image's buffer, sizes, stride and luma rows with the frame's own
    // planes when they lie in one buffer (chroma directly behind the luma, or
    // behind padding rows in a frame of cameraKind); false otherwise.
    static bool inPlaceImage(const sp<KyvPixelFrameData>& frame, KyvBufferType_e cameraKind, BokehOneData& image);
    // Packs the frame and points image at the packed buffer (returned; null
    // when memory is short).
    static sp<KyvAdvBuffer> packedImage(const sp<KyvPixelFrameData>& frame, BokehOneData& image);
    static void unpackYUVBuffers(const sp<KyvPixelFrameData>& frame, const sp<KyvAdvBuffer>& buffer);
    void dumpFrame(bool asJpeg, const std::string& name, const KyvBSDepthEffectWrapperParams& params,
                   const sp<KyvPixelFrameData>& frame, const sp<KyvAdvBuffer>& buffer);

    // "process-BSDepth", "bokeh-BS", "BS-dbe2PrepareComputation", "BS-dbe2BokehImage".
    KyvProfiler mProfiler;
    sp<KyvAdvBuffer> mDepthBlob;
    int32_t mMode = 0;
    int32_t mHandle = -1;
    tagdbeInitParam mInitRecord{};
    std::string mConfigPath;  // the text mInitRecord points at
    bool mInitialised = false;
    sp<KyvAdvBuffer> mOtp;
    int32_t mPreviewCounter = -1;
    int32_t mComputationFlag = 0;
    BSTRefocusParam mRefocus;
};

extern "C" KYV_ALG_EXPORT sp<KyvBSDepthEffectWrapper> makeKyvBSDepthEffectWrapper(
        KyvAlgWrapperParent* parent, sp<KyvBSDepthEffectInterface> interface);

}  // namespace kyv
