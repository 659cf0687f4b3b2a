// KyvReprocessRequestBase: capture settings of a reprocess request, its frame and the final crop.
#include "KyvReprocessRequestBase.h"

#include <cstdio>
#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"
#include "KyvVendorData.h"

// Builds the settings that go to the host with one reprocess request and fits the frame's crop to
// the picture the app asked for. The two constructRequest overloads create the capture request on
// first use and copy into it what their config holds. addFrame then attaches the frame, stamps the
// identifier with it and turns its crop into either a plain crop region or a final crop with a
// scaler region, reading the JPEG sizes from the state machine. The crop setters do nothing
// without a capture request, so constructRequest has to run before addFrame for the crop to reach
// the host.
#define LOG_TAG "KyvReprocessRequestBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// One value serves both the edge mode and the noise reduction mode, which the additional config
// raises together with its own settings.
constexpr uint8_t kHighQuality = 2;

// Right and bottom are computed as exclusive edges: left 100 and width 50 give right 150.
Kyv_Rect_t makeRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    return Kyv_Rect_t{left, top, width, height, left + width, top + height};
}

// A region of the JPEG settings as a rectangle: the output size in right and bottom.
Kyv_Rect_t rectOf(const KyvStateMachineCore::JpegRegion& region) {
    // The result differs from makeRect's: its right and bottom are no edges, so code that takes
    // such a rectangle should read width and height, as calculateFinalCrop does.
    return Kyv_Rect_t{region.left, region.top, region.width, region.height, region.outputWidth, region.outputHeight};
}

// The even number at or below / at or above value.
int32_t roundDownEven(int32_t value) { return value - ((value % 2 + 2) % 2); }
// Adding 2 before the second modulo keeps the remainder at 0 or 1 for negative values too, where
// C++ gives -1: for -3 it is 1, so this returns -2 and roundDownEven returns -4.
int32_t roundUpEven(int32_t value) { return value + ((value % 2 + 2) % 2); }

}  // namespace

// A null identifier or state machine is accepted: addFrame and describe test for both before use,
// and without a state machine the JPEG size getters report no size.
KyvReprocessRequestBase::KyvReprocessRequestBase(std::string cameraId,
                                                 std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                                 sp<KyvStateMachineBase> stateMachine, int32_t priority)
    : mCameraId(std::move(cameraId)), mIdentifier(std::move(identifier)), mStateMachine(std::move(stateMachine)),
      mPriority(priority) {}

KyvReprocessRequestBase::~KyvReprocessRequestBase() = default;

std::unique_ptr<Kyv_CaptureRequest_t> KyvReprocessRequestBase::createCaptureRequestUpdates() {
    // make_unique value-initialises the struct, so settings nobody fills in start out as not set
    // unless the type gives them another default.
    return std::make_unique<Kyv_CaptureRequest_t>();
}

// Each value travels with its own set flag, and settings the config leaves unset are not touched.
// A second call therefore merges into the same request instead of resetting it.
void KyvReprocessRequestBase::constructRequest(const Kyv_reprocessBaselineConfig_t& config) {
    if (!mCaptureRequest) mCaptureRequest = createCaptureRequestUpdates();
    if (!mCaptureRequest) {
        KYV_LOGE("%s: Cannot create CaptureRequestUpdates", "constructRequest");
        return;
    }
    Kyv_CaptureRequest_t& request = *mCaptureRequest;
    if (config.edgeMode.set) {
        request.edgeModeSet = 1;
        request.edgeMode = static_cast<uint8_t>(config.edgeMode.value);
    }
    if (config.noiseReductionMode.set) {
        request.noiseReductionModeSet = 1;
        request.noiseReductionMode = static_cast<uint8_t>(config.noiseReductionMode.value);
    }
    if (config.jpegQuality.set) {
        request.jpegQualitySet = 1;
        request.jpegQuality = config.jpegQuality.value;
    }
    if (config.jpegThumbnailQuality.set) {
        request.jpegThumbnailQualitySet = 1;
        request.jpegThumbnailQuality = config.jpegThumbnailQuality.value;
    }
    if (config.cropRegion.set) {
        request.cropRegionSet = 1;
        request.cropRegion = config.cropRegion.value;
    }
    if (config.jpegOrientation.set) {
        request.jpegOrientationSet = 1;
        request.jpegOrientation = config.jpegOrientation.value;
    }
    // Final crop and scaler region share one flag, so they are taken together. For an app target,
    // addFrame may later replace either one with a value worked out from the frame.
    if (config.finalCropAndScalerSet) {
        request.finalCropRegionSet = 1;
        request.finalCropRegion = config.finalCrop;
        request.scalerRegionSet = 1;
        request.scalerRegion = config.scalerRegion;
    }
    if (config.inputRegion.set) {
        request.inputRegionSet = 1;
        request.inputRegion = config.inputRegion.value;
    }
    if (config.jpegEncodeCrop.set) {
        request.jpegEncodeCropSet = 1;
        request.jpegEncodeCrop = config.jpegEncodeCrop.value;
    }
}

// Uses the same capture request as the baseline overload, so the later call wins where both write.
// Called after the baseline, it replaces the configured edge or noise reduction mode; called
// before it, its high quality value gives way to a mode set in the baseline.
void KyvReprocessRequestBase::constructRequest(const Kyv_reprocessAdditionalConfig_t& config) {
    if (!mCaptureRequest) mCaptureRequest = createCaptureRequestUpdates();
    if (!mCaptureRequest) {
        KYV_LOGE("%s: Cannot create CameraMetadata", "constructRequest");
        return;
    }
    Kyv_CaptureRequest_t& request = *mCaptureRequest;
    // Index and type are set as a pair, and the edge mode is raised with them, so that the
    // standard setting agrees with the sharpening data sent.
    if (config.asf.present) {
        request.asfSet = 1;
        request.asf = config.asf.index;
        request.asfTypeSet = 1;
        request.asfType = config.asf.type;
        request.edgeModeSet = 1;
        request.edgeMode = kHighQuality;
    }
    // Same pattern as for asf, with the noise reduction mode as the standard setting that is
    // raised along.
    if (config.wnr.present) {
        request.wnrSet = 1;
        request.wnr = config.wnr.index;
        request.wnrTypeSet = 1;
        request.wnrType = config.wnr.type;
        request.noiseReductionModeSet = 1;
        request.noiseReductionMode = kHighQuality;
    }
}

// On false, out is left unwritten, so the caller has to supply its own fallback, as addFrame does.
bool KyvReprocessRequestBase::getJpegImageSize(Kyv_Rect_t& out) const {
    if (!mStateMachine) return false;
    const KyvStateMachineCore::JpegSettings& settings = mStateMachine->core().getJpegSettings();
    if (!settings.imageSizeValid) return false;
    out = rectOf(settings.imageRegion);
    return true;
}

// The scaler size has its own validity flag, so it can be missing while the JPEG size is known,
// and the other way round.
bool KyvReprocessRequestBase::getScalerImageSize(Kyv_Rect_t& out) const {
    if (!mStateMachine) return false;
    const KyvStateMachineCore::JpegSettings& settings = mStateMachine->core().getJpegSettings();
    if (!settings.scalerSizeValid) return false;
    out = rectOf(settings.scalerRegion);
    return true;
}

void KyvReprocessRequestBase::addFrame(const sp<KyvReprocessFrameData>& frameData) {
    if (!frameData) {
        KYV_LOGE("%s: missing reprocess data", "addFrame");
        return;
    }
    const sp<KyvPixelFrameData> frame = frameData->getFrame();
    if (!frame) {
        KYV_LOGE("%s: missing reprocess frame", "addFrame");
        return;
    }
    // Stored before the crop is looked at, so a frame without a crop still belongs to the request.
    mFrameData = frameData;
    if (mIdentifier) {
        // The buffer id and timestamp tie the identifier to this very frame. For buffers numbered
        // by KyvReprocessThread::stampBufferLocked, the id is that running number.
        mIdentifier->setSubInstance(frame->getBufferId());
        mIdentifier->setTag(static_cast<uint64_t>(frame->getTimestamp()));
    }

    const Kyv_Rect_t crop = frame->getCropRegion();
    // A crop of four zeros means that the frame carries none: the regions from constructRequest
    // stay in force. Right and bottom play no part in the test.
    if (crop.left == 0 && crop.top == 0 && crop.width == 0 && crop.height == 0) return;

    // For targets other than the app, the frame's crop is passed on unchanged, with no fitting to
    // the JPEG size.
    if (mTarget != KYV_REPROCESS_TARGET_APP) {
        updateCropScale(crop);
        return;
    }

    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    const Kyv_Rect_t image = makeRect(0, 0, width, height);
    Kyv_Rect_t jpeg;
    if (getJpegImageSize(jpeg)) {
        KYV_LOGD("%s: Jpeg size set: w=%d h=%d", "addFrame", jpeg.width, jpeg.height);
    } else {
        // Before the app's first JPEG event only the configured quality is
        // known: the picture is the whole frame.
        jpeg = image;
        KYV_LOGE("%s: Error final Jpeg size not set, using frame size w=%d, h=%d", "addFrame", width, height);
    }
    Kyv_Rect_t scaler;
    if (getScalerImageSize(scaler)) {
        KYV_LOGD("%s: scaler size set: w=%d h=%d", "addFrame", scaler.width, scaler.height);
    } else {
        // Without a scaler size the JPEG rectangle stands in, which is the whole frame if the JPEG
        // size was missing as well.
        scaler = jpeg;
        KYV_LOGE("%s: Error scaler size not set, using frame size w=%d, h=%d", "addFrame", jpeg.width, jpeg.height);
    }
    const bool reprocessed = mStateMachine && mStateMachine->core().isReprocessed();
    // When jpeg fell back to image, both aspect ratios are equal and the aspect step changes
    // nothing.
    const Kyv_Rect_t finalCrop = calculateFinalCrop(image, crop, jpeg, frame->getZoomRatio(), reprocessed);
    updateCropScaleAndSize(finalCrop, scaler);
}

// Works in three steps: trim the crop to the JPEG's aspect ratio around its centre, scale it down
// if it reaches past the JPEG size, then make it even. The second step is left out for reprocessed
// captures, whose crop stays in frame coordinates.
Kyv_Rect_t KyvReprocessRequestBase::calculateFinalCrop(const Kyv_Rect_t& image, const Kyv_Rect_t& crop,
                                                       const Kyv_Rect_t& jpeg, float zoomRatio, bool reprocessed) {
    constexpr const char* kName = "calculateFinalCrop";
    int32_t left = crop.left;
    int32_t top = crop.top;
    int32_t width = crop.width;
    int32_t height = crop.height;

    // A size of zero gives no aspect ratio: the crop stays as it is.
    if (image.height != 0 && jpeg.height != 0) {
        const float aImg = static_cast<float>(image.width) / static_cast<float>(image.height);
        const float aJpg = static_cast<float>(jpeg.width) / static_cast<float>(jpeg.height);
        if (aImg > aJpg) {
            // The image is wider than the JPEG, so the sides are trimmed. A 4000x3000 image and
            // crop with a 1000x1000 JPEG give width 3000 and left 500.
            width = kyvInt32FromDouble(aJpg * static_cast<float>(crop.height) + 0.5f);
            left = crop.left + (crop.width - width) / 2;
        } else if (aImg < aJpg && aJpg != 0.0f) {
            // The image is taller than the JPEG, so top and bottom are trimmed. A 4000x3000 image
            // and crop with a 1920x1080 JPEG give height 2250 and top 375. The test for zero above
            // keeps a JPEG of width 0 out of this division.
            height = kyvInt32FromDouble(static_cast<float>(crop.width) / aJpg + 0.5f);
            top = crop.top + (crop.height - height) / 2;
        }
    }

    if (!reprocessed) {
        // The crop ends beyond the JPEG, so it is brought into JPEG coordinates and centred there.
        // In the 1920x1080 example, 0 + 4000 exceeds 1920, the scale is 0.48, and the result is
        // width 1920 at left 0.
        if (left + width > jpeg.width && image.width != 0) {
            const float scale = static_cast<float>(jpeg.width) / static_cast<float>(image.width);
            width = kyvInt32FromDouble(scale * static_cast<float>(crop.width) + 0.5f);
            left = (jpeg.width - width) / 2;
        }
        if (top + height > jpeg.height && image.height != 0) {
            const float scale = static_cast<float>(jpeg.height) / static_cast<float>(image.height);
            // Scales the original crop height, not the trimmed one, because the ratio of JPEG to
            // image height already holds the aspect change: 3000 times 0.36 gives 1080, whereas
            // the trimmed 2250 would give 810.
            height = kyvInt32FromDouble(scale * static_cast<float>(crop.height) + 0.5f);

            top = (jpeg.height - height) / 2;
        }
    }

    // The lowest bit of the combined values is set if at least one of them is odd. This comes last
    // because the halvings above can produce odd offsets: the reprocessed example has top 375,
    // which becomes 376 while height 2250 stays.
    if ((left | top | width | height) & 1) {
        width = roundDownEven(width);
        height = roundDownEven(height);
        left = roundUpEven(left);
        top = roundUpEven(top);
    }

    KYV_LOGD("%s: zoomRatio=%f reprocessed=%d", kName, static_cast<double>(zoomRatio), reprocessed ? 1 : 0);
    KYV_LOGD("%s: original image region left=%d top=%d width=%d, height=%d", kName, image.left, image.top,
             image.width, image.height);
    KYV_LOGD("%s: original crop region left=%d top=%d width=%d, height=%d", kName, crop.left, crop.top, crop.width,
             crop.height);
    KYV_LOGD("%s: jpeg image region left=%d top=%d width=%d, height=%d", kName, jpeg.left, jpeg.top, jpeg.width,
             jpeg.height);
    KYV_LOGD("%s: Adjusted crop region left=%d top=%d width=%d, height=%d", kName, left, top, width, height);
    return makeRect(left, top, width, height);
}

// An empty rectangle is skipped rather than written, so a region set earlier by constructRequest
// survives it. The two regions are judged separately.
void KyvReprocessRequestBase::updateCropScaleAndSize(const Kyv_Rect_t& finalCrop, const Kyv_Rect_t& scaler) {
    if (!mCaptureRequest) return;
    if (scaler.width != 0 && scaler.height != 0) {
        mCaptureRequest->scalerRegionSet = 1;
        mCaptureRequest->scalerRegion = scaler;
    }
    if (finalCrop.width != 0 && finalCrop.height != 0) {
        mCaptureRequest->finalCropRegionSet = 1;
        mCaptureRequest->finalCropRegion = finalCrop;
    }
}

// Unlike updateCropScaleAndSize, this takes the crop as it is, even with a width or height of
// zero.
void KyvReprocessRequestBase::updateCropScale(const Kyv_Rect_t& crop) {
    if (!mCaptureRequest) return;
    mCaptureRequest->cropRegionSet = 1;
    mCaptureRequest->cropRegion = crop;
}

const char* KyvReprocessRequestBase::slotName(int32_t slot) {
    // The slot number is the index into this table, so the order must follow the slot values.
    // Numbers outside it, negative ones included, come out as UNK.
    static const char* const kNames[] = {"DFLT", "HDR",  "TOP_0", "TOP_1", "TOP_2", "TOP_3",
                                         "TOP_COMP_0", "BG_0", "BG_1", "BG_2", "BG_3"};
    return slot >= 0 && slot < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])) ? kNames[slot] : "UNK";
}

const char* KyvReprocessRequestBase::targetName(int32_t target) {
    switch (target) {
        case KYV_REPROCESS_TARGET_APP: return "APP";
        case KYV_REPROCESS_TARGET_KYV: return "KYV";
        default: return "UNK";
    }
}

// Usable at every stage of the request: a missing identifier prints as 0, and the frame part is
// left out until addFrame has stored a frame.
std::string KyvReprocessRequestBase::describe() const {
    std::string line = "[" + mCameraId + "]";
    line += " jobId:" + std::to_string(mIdentifier ? mIdentifier->getJobId() : 0);
    line += " instId:" + std::to_string(mIdentifier ? mIdentifier->getInstance() : 0);
    line += " priority:" + std::to_string(mPriority);
    line += std::string(" target:") + targetName(mTarget);
    line += std::string(" slot:") + slotName(mSlot);
    line += " captType:" + std::to_string(mCaptType);
    const sp<KyvPixelFrameData> frame = mFrameData ? mFrameData->getFrame() : nullptr;
    if (frame) {
        char addresses[64];
        // snprintf cuts the text at the buffer's end, so long pointer forms shorten the log line
        // and do not overrun it.
        std::snprintf(addresses, sizeof(addresses), " luma:%p chroma:%p",
                      static_cast<const void*>(frame->getLumaBuffer().get()),
                      static_cast<const void*>(frame->getChromaBuffer().get()));
        line += " frame: [ts:" + std::to_string(frame->getTimestamp()) +
                " frameId:" + std::to_string(frame->getFrameNumber()) + addresses + "]";
    }
    return line;
}

void KyvReprocessRequestBase::DEBUG_logInfo() const { KYV_LOGD("%s: %s", "DEBUG_logInfo", describe().c_str()); }

}  // namespace kyv
