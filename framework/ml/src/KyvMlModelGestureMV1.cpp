// KyvMlModelGestureMV1: the gesture model (algorithm 51): its face gate, and the wrapper's attached input image and dumps.
#include "KyvMlModelGestureMV1.h"

#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvProperties.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"
#include "camera_face_t.h"

// Lets the gesture model run when the latest preview frame holds a face, and completes its results
// with a copy of the input image. The gate asks the engine for the preview state and the frame
// history, and cancels the run if either cannot be had. After a run, finishResults attaches the
// image first and then, when debugging is switched on, writes the source frame, the network input
// and the results to files.
#define LOG_TAG "KyvMlModelGestureMV1"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kGestureDumpProperty = "debug.kyv.gesture.dump";

KyvMlNetwork_t gestureMV1Network() {
    KyvMlNetwork_t n;
    n.tag = "KyvMlModelGestureMV1Wrapper";
    n.type = "binary";
    n.layers = {"dense/Sigmoid"};
    // In TensorFlow naming the ":0" picks the first output of the operation listed as the layer.
    n.tensors = {"dense/Sigmoid:0"};
    n.flag = false;
    n.batchDims = true;
    n.method = KyvMlModelWrapperBase::KYV_ML_PREP_SCALER_HQ;
    n.logBit = KYV_LOGML_GESTURE;
    return n;
}

KyvMlModelIdentity_t gestureMV1Identity() {
    KyvMlModelIdentity_t i;
    i.id = KYV_ALGO_ML_GESTURE;
    i.name = "Gesture_mv1";
    i.tag = "KyvMlModelGestureMV1";
    i.logBit = KYV_LOGML_GESTURE;
    i.modelFileName = &KyvMlModelGestureMV1::mModelFileName;
    return i;
}

}  // namespace

KyvMlModelGestureMV1Wrapper::KyvMlModelGestureMV1Wrapper(KyvAlgWrapperParent* parent, sp<Interface> interface)
    : KyvMlModelWrapper(parent, KYV_ALGO_ML_GESTURE, "KyvMlModelGestureMV1Wrapper", "01.00.000", std::move(interface),
                        gestureMV1Network()) {}

// Without an input frame or a work buffer the results stay as they are, with no image attached and
// nothing dumped.
void KyvMlModelGestureMV1Wrapper::finishResults(Kyv_Model_Results_t& results) {
    const sp<KyvAdvBuffer> work = getWorkBuffer();
    if (mInputFrames.empty() || work == nullptr) return;
    const sp<KyvPixelFrameData>& source = mInputFrames.front();
    source->checkAndMapBuffers();
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    work->get2DParams(width, height, stride);
    // A copy, not a view of the work image: the capture that takes this
    // frame may hold it while later runs overwrite or regrow the work image.
    // The work image is semi-planar Cb/Cr.
    sp<KyvPixelFrameData> image = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, source->getFrameType(), KYV_COLOR_SPACE_NV12, source->getFrameId(), width, height,
            stride);
    // The null test comes first, so copyBuffers is not called on a missing image. A failure is
    // logged and does not spoil the run: the results go out without the frame.
    if (image == nullptr ||
        image->copyBuffers(work->getData(), work->getData() + static_cast<size_t>(width) * height, stride) != 0) {
        log(ANDROID_LOG_ERROR, "%s: no copy of the input image", "process");
    } else {
        // The copy takes the source's timestamp so that the attached image can be matched to the
        // frame it came from.
        image->setTimestamp(source->getTimestamp());
        results.frames.push_back(image);
    }
    // Dumping needs both the state log bit and a positive property. The bit is tested first, so
    // the property is not read while that log is off.
    if (!kyvLogMlOn(KYV_LOGML_STATE) || KyvProperties::getInt(kGestureDumpProperty, 0) <= 0) return;
    // The first result's score as a percentage, so 0.5 gives 50; with no results it is 0.
    const int32_t percent =
            results.results.empty() ? 0 : kyvIntFromDouble<int32_t>(results.results.front().score * 100.0f);
    KyvUtils::dumpPixelFrameDataToFile("gesture", source, percent);
    // The files of one run share this base name. Timestamp 1000, a 224x224 image and 50 percent
    // give gesture_1000_224x224_50.
    const std::string base = "gesture_" + std::to_string(source->getTimestamp()) + "_" +
                             std::to_string(mGeometry.inferenceWidth) + "x" +
                             std::to_string(mGeometry.inferenceHeight) + "_" + std::to_string(percent);
    if (!mNnInputBuffers.empty()) {
        // Four bytes per pixel, so a 224x224 input writes 200704 bytes. The cast makes the whole
        // product size_t arithmetic.
        KyvUtils::dumpBinaryData(base + ".rgba", mNnInputBuffers.front()->getData(),
                                 static_cast<size_t>(mGeometry.inferenceWidth) * mGeometry.inferenceHeight * 4);
    }
    KyvUtils::dumpStringData(base + ".txt", results.toString());
}

KyvMlModelGestureMV1::KyvMlModelGestureMV1(KyvMlFramework* framework,
                                           std::shared_ptr<const KyvMlModelGestureMV1Parameters> params)
    : KyvMlTypedModel(framework, std::move(params), gestureMV1Identity()) {}

// A frame without a face ends as KYV_CANCELED, the same answer as when the check cannot be made.
int32_t KyvMlModelGestureMV1::gate_locked() {
    return isFaceDetectedOnLastFrame() ? KYV_OK : KYV_CANCELED;
}

// Whatever is missing on the way leads to false, so the model is held back unless a face was
// positively found.
bool KyvMlModelGestureMV1::isFaceDetectedOnLastFrame() {
    KyvMlEngineIntf* engine = getMlEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return false;
    }
    if (engine->getConfig() == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return false;
    }
    const std::shared_ptr<KyvFrameHist> history = engine->getFrameHist();
    if (history == nullptr) {
        KYV_LOGE("%s: missing frame history", __func__);
        return false;
    }
    int32_t state = 0;
    if (!engine->getMlPreviewState(state)) {
        KYV_LOGE("%s: missing preview", __func__);
        return false;
    }
    // A stopped preview is an ordinary state, hence the debug log instead of an error. It is
    // tested before the history, which could still hold a frame from before the stop.
    if (state != KyvMlFramework::kPreviewFlowing) {
        KYV_LOGD("%s preview state stopped", __func__);
        return false;
    }
    // Asks for a single record that matches the preview-with-metadata mask, so older frames with
    // faces do not count.
    const std::vector<sp<KyvFrameData>> records =
            history->findValidRecentFrameData(KyvMlFramework::kMaskPreviewWithMeta, 1);
    if (records.empty() || records.front() == nullptr || records.front()->getData() == nullptr) return false;
    std::vector<camera_face_t> faces;
    // The faces are copied into a local list, and one entry is enough; position and size play no
    // part.
    records.front()->getData()->copyPreviewFaces(faces);
    return !faces.empty();
}

}  // namespace kyv
