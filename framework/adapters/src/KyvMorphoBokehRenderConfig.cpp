// KyvMorphoBokehRenderConfig: the face-size decision with hysteresis, the depth status and the preview render.
#include "KyvMorphoBokehRenderConfig.h"

#include "KyvBGAnalysisThread.h"
#include "KyvBgAnalysis.h"
#include "KyvEngine.h"
#include "KyvFrameHist.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvMorphoBokehRenderConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int32_t kStateValid = 0;
constexpr int32_t kStateTooSmall = 3;

// A zero activeMode switches the effect off whatever the user chose. Otherwise userMode matters
// only if needCheckUserMode is set: algorithm 35 then needs the value 2, other ids accept anything
// but 0. So userMode 1 is inactive for 35 and active for the rest.
bool isActive(const Kyv_MorphoBokeh_config_t& config) {
    if (config.activeMode.load() == 0) return false;
    if (!config.needCheckUserMode) return true;
    const int32_t user = config.userMode.load();
    return config.algorithmId == 35 ? user == 2 : user != 0;
}

// Shows in unblurred: out takes a copy of in.
void showUnblurred(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out) {
    if (out != nullptr && in != nullptr && out != in && out->copyBuffers(in) != 0) {
        KYV_LOGE("%s: failed to copy the preview frame", "process");
    }
}

}  // namespace

KyvMorphoBokehRenderConfig::KyvMorphoBokehRenderConfig(KyvPreviewOwner preview,
                                                       std::shared_ptr<const Kyv_MorphoBokeh_config_t> config)
    : KyvAlgConfigBase(preview, KYV_ALGO_MORPHO_BOKEH_PREVIEW, kName, "00.00.000"), mConfig(std::move(config)) {}

// Walks from the engine to the background analysis thread and its analysis. The result is null
// when a link is missing or when the registered adapter is not a KyvMorphoBokehConfig.
sp<KyvMorphoBokehConfig> KyvMorphoBokehRenderConfig::findSegmentation() {
    KyvEngine* engine = getEngine();
    const sp<KyvBGAnalysisThread> thread = engine != nullptr ? engine->getBGAnalysisThread() : nullptr;
    if (thread == nullptr || thread->getAnalysis() == nullptr) return nullptr;
    const sp<KyvAlgConfigBase> adapter = thread->getAnalysis()->getAlgorithm(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION);
    return sp<KyvMorphoBokehConfig>(dynamic_cast<KyvMorphoBokehConfig*>(adapter.get()));
}

// The two results differ: history tells whether a frame history exists at all, the return value
// whether it gave a face. process() fails without a history but goes on without a face.
bool KyvMorphoBokehRenderConfig::latestFace(camera_face_t& face, bool& history) {
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvFrameHist> hist = engine != nullptr ? engine->getFrameHist() : nullptr;
    history = hist != nullptr;
    return history && hist->getLatestFrameBiggestPreviewFace(face);
}

int32_t KyvMorphoBokehRenderConfig::init() {
    // The lookup happens here and is not repeated in process(), so after a failed init each active
    // preview frame is shown unblurred until init() finds the adapter.
    mSegmentation = findSegmentation();
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokehRender", "init");
    return mSegmentation == nullptr ? 11 : KYV_OK;
}

int32_t KyvMorphoBokehRenderConfig::process() {
    if (!isEnabled() || mConfig == nullptr || !isActive(*mConfig)) return KYV_OK;
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokehRender", "process");
    const FrameList inputs = getInputFrames();
    const FrameList outputs = getOutputFrames();
    if (inputs.empty() || outputs.empty() || inputs.front() == nullptr || outputs.front() == nullptr) return KYV_FAILED;
    const sp<KyvPixelFrameData>& in = inputs.front();
    const sp<KyvPixelFrameData>& out = outputs.front();
    in->checkAndMapBuffers();
    const int32_t width = in->getWidth();
    const int32_t height = in->getHeight();
    camera_face_t face;
    bool history = false;
    const bool found = latestFace(face, history);
    if (!history) return KYV_INVALID_OPERATION;
    if (found) {
        if (width * height == 0) {
            KYV_LOGE("%s: bad frame params.  aborting", "process");
            return 12;
        }
        // The corners come from a capture result: the sides in 64 bits, their
        // product in double (exact for every face smaller than 2^53 pixels).
        const double area = static_cast<double>(static_cast<int64_t>(face.rect[2]) - face.rect[0]) *
                            static_cast<double>(static_cast<int64_t>(face.rect[3]) - face.rect[1]);
        // Share of the frame covered by the face, in percent: a 400 x 400 face in a 1920 x 1080
        // frame gives 160000 / 2073600 * 100, about 7.7.
        const float share = static_cast<float>(area) / static_cast<float>(width * height) * 100.0f;
        const float threshold = mConfig->faceSizeThreshold;
        KYV_LOGAD(kDebugIndex, "face:%f %d %d %d %d per:%f thres:%f, disp %d x %d", area,
                  face.rect[0], face.rect[1], face.rect[2], face.rect[3], static_cast<double>(share),
                  static_cast<double>(0.9f * threshold), width, height);
        // Starting from the current state gives the hysteresis. With a threshold of 10, a share up
        // to 9 means too small and one from 11 means valid. Between them the earlier state holds,
        // so a face near the limit does not make the blur flicker.
        int32_t state = mDepthState;
        if (share <= 0.9f * threshold) {
            state = kStateTooSmall;
        } else if (share >= 1.1f * threshold) {
            state = kStateValid;
        }
        // The callback goes out on a change of state, not for each frame.
        if (state != mDepthState) {
            mDepthState = state;
            postCallbackRTDepth(static_cast<DEPTH_ERROR_TYPE>(state));
        }
        // This gate sits inside the found branch, so a frame without a face goes on to the render
        // even if the last known state was too small. The output is marked processed here too, as
        // it already carries the unblurred copy.
        if (mDepthState != kStateValid) {
            showUnblurred(in, out);
            out->setProcessedEvents(kProcessedBit);
            return KYV_FAILED;
        }
    }
    // Before the first refine completes the render is refused and the
    // preview shows the frame unblurred; the failure is logged once for each
    // run of refused frames, not for every preview frame.
    const int32_t ret = mSegmentation != nullptr ? mSegmentation->render(in, out) : 11;
    if (ret != KYV_OK) {
        if (!mRenderFailing) {
            KYV_LOGE("%s, preview rendering failed, ret=%x", "process", static_cast<uint32_t>(ret));
        }
        showUnblurred(in, out);
    }
    // Remembering the outcome lets the next failure after a good frame be logged again.
    mRenderFailing = ret != KYV_OK;
    out->setProcessedEvents(kProcessedBit);
    return KYV_OK;
}

}  // namespace kyv
