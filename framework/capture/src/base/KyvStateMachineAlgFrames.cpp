// KyvStateMachineBase / KyvStateMachineCore: the frames of the algorithm chain (inputs, scratch buffers, outputs) and the image refiner's crop.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvAlgCountLimits.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "KyvVendorTagId.h"

// Wires the algorithm chain together before it runs. configAlgorithmFrames() walks the adapters in
// order: one without a predecessor takes the candidate frames, a later one takes its predecessor's
// outputs, and each then gets its own output frames. Intermediate outputs are scratch buffers,
// while the end of the chain writes into a frame requested from the reprocess side. One buffer
// geometry travels along the walk, and checkUpdateOutputBuffer2DParams() adapts it for the image
// refiner, storing the matching crop under its own lock for getRefinerCropRegion().
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// Serves the log line only; a missing frame and a missing luma buffer both give null.
const void* lumaAddress(const sp<KyvPixelFrameData>& frame) {
    const sp<KyvAdvBuffer> luma = frame != nullptr ? frame->getLumaBuffer() : nullptr;
    return luma != nullptr ? static_cast<const void*>(luma->getData()) : nullptr;
}

// Whether the capture request asked for a zero-shutter-lag crop: the vendor
// mark, or a scaler crop equal to the sensor's whole active array.
bool requestsZslCrop(const std::shared_ptr<KyvCameraMetadata>& request,
                     const std::shared_ptr<KyvCameraMetadata>& characteristics) {
    if (!request) return false;
    bool zslCrop = false;
    uint8_t mark = 0;
    if (request->get(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, mark)) {
        zslCrop = mark != 0;
    } else {
        KYV_LOGD("%s: zsl crop not found in capture request", "configAlgorithmFrames");
    }
    Kyv_Rect_t crop;
    Kyv_Rect_t active;
    // Either sign is enough, and the rectangle can overrule the mark: a mark of 0 with a crop of
    // 0,0 4000x3000 on an active array of the same 0,0 4000x3000 still answers true. One differing
    // edge or size leaves the mark's answer in place.
    if (characteristics && request->getRectEntry(ANDROID_SCALER_CROP_REGION, crop) &&
        characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active) && crop.left == active.left &&
        crop.top == active.top && crop.width == active.width && crop.height == active.height) {
        zslCrop = true;
    }
    return zslCrop;
}

}  // namespace

// Must run before processAlgorithms(), which reads the frames attached here. Failures that stop
// the setup are stored in mAlgStatus as well as returned; trouble with a single candidate or
// output is logged or passed over, and the walk goes on.
int32_t KyvStateMachineBase::configAlgorithmFrames() {
    std::shared_lock<std::shared_timed_mutex> chainLock(mAlgorithmsLock);
    const std::vector<sp<KyvFrameData_t>>& candidates = getCandidateFrames();
    KYV_LOGD("%s: E, SM: %s algorithms: %zu candidates: %zu", __func__, mName.c_str(), mAlgorithms.size(),
             candidates.size());
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        mAlgStatus.store(KYV_OBJECT_MISSING);
        return KYV_OBJECT_MISSING;
    }
    if (candidates.empty()) {
        KYV_LOGE("%s: Candidate list is empty.", __func__);
        mAlgStatus.store(KYV_FAILED);
        return KYV_FAILED;
    }
    // Comes after the checks for configuration and candidates, so those two failures leave the
    // present output frames alone. An empty chain still gets them cleared and is a success.
    clearOutputFrames();
    if (mAlgorithms.empty()) {
        KYV_LOGD("%s: X, status=%d", __func__, KYV_OK);
        return KYV_OK;
    }

    const bool dual = config->isDualCapable() && isDualCamera();
    const std::shared_ptr<KyvCameraMetadata> characteristics = config->getCameraCharacteristics(mKeyStream);
    const int32_t regionWidth = mJpegSettings.imageRegion.width;
    const int32_t regionHeight = mJpegSettings.imageRegion.height;
    // The centre crop of a frame to the JPEG's aspect ratio; none for an empty region.
    auto cropToJpegAspect = [&](const sp<KyvPixelFrameData>& frame) {
        Kyv_Rect_t crop;
        if (calculateCenterCrop(frame->getWidth(), frame->getHeight(), regionWidth, regionHeight, crop)) {
            frame->setCropRegion(crop);
        }
    };
    Kyv_buffer2DParams_t geometry;  // carried from one adapter to the next

    for (const sp<KyvAlgConfigBase>& adapter : mAlgorithms) {
        const sp<KyvAlgConfigBase> previous = adapter->getPrevAlgorithm();
        const sp<KyvAlgConfigBase> next = adapter->getNextAlgorithm();
        if (previous != nullptr) {
            const KyvAlgConfigBase::FrameList previousOutputs = previous->getOutputFrames();
            // Relies on list order: a predecessor must have received its outputs in an earlier
            // turn of this loop. An adapter that finds none is skipped before any output is made
            // for it.
            if (previousOutputs.empty()) {
                KYV_LOGE("%s: missing previous output frame data", __func__);
                continue;
            }
            adapter->addInputFrame(previousOutputs);
            if (dual) {
                const KyvAlgConfigBase::FrameList previousAltOutputs = previous->getAltOutputFrames();
                if (previousAltOutputs.empty()) {
                    KYV_LOGE("%s: missing previous alt output frame data", __func__);
                    continue;
                }
                adapter->addAltInputFrame(previousAltOutputs);
            }
        } else {
            KYV_LOGD("%s: %s, configure candidates: %zu", __func__, adapter->getName().c_str(), candidates.size());
            for (const sp<KyvFrameData_t>& candidate : candidates) {
                const sp<KyvPixelFrameData> full = candidate != nullptr ? candidate->getFullFrame(mKeyStream) : nullptr;
                const std::shared_ptr<KyvCameraMetadata> result =
                        candidate != nullptr ? candidate->getCaptureResult(mKeyStream) : nullptr;
                // A candidate needs both its key-stream frame and its capture result; one lacking
                // either is left out and the others still go in. With three candidates and one
                // missing result, the adapter gets two inputs.
                if (full == nullptr || !result) {
                    KYV_LOGE("%s: missing reprocess frame data candidate: frameData: %p fullFrame[%s]: %p "
                             "captureResult[%s]: %p ts: %" PRId64,
                             __func__, static_cast<const void*>(candidate.get()), mKeyStream.c_str(),
                             static_cast<const void*>(full.get()), mKeyStream.c_str(),
                             static_cast<const void*>(result.get()),
                             candidate != nullptr ? candidate->mTimestamp.load() : int64_t{0});
                    continue;
                }
                KYV_LOGD("%s: addInputFrame reprocess addr=%p meta=%s", __func__, lumaAddress(full), "present");
                // The first usable candidate sets the geometry for the chain; later ones do not
                // change it. The buffers are mapped before their parameters are read, the order
                // kept throughout this walk.
                if (geometry.width == 0 && geometry.height == 0) {
                    full->checkAndMapBuffers();
                    geometry = full->get2DParams();
                }
                cropToJpegAspect(full);
                full->setZslCrop(requestsZslCrop(candidate->getCaptureRequest(mKeyStream), characteristics));
                adapter->addInputFrameData(candidate);
                adapter->addInputFrame(full);
                if (dual) adapter->addAltInputFrame(candidate->getFullFrame(mAlternateStream));
            }
            // Still zero when no candidate was usable, or when the first one reported no size. No
            // output could be dimensioned from that, so the setup ends here.
            if (geometry.width == 0 || geometry.height == 0) {
                KYV_LOGE("%s: missing reprocess buffer2DParams", __func__);
                mAlgStatus.store(KYV_FAILED);
                return KYV_FAILED;
            }
        }

        // Each output is a frame buffer of the capture (the last step's from
        // the host): a count no reader bounded never allocates without end.
        if (adapter->getRequiredOutputs() > kKyvAlgFrameCountMax) {
            KYV_LOGE("%s: [%s] %d output buffers required, at most %d", __func__, adapter->getName().c_str(),
                     adapter->getRequiredOutputs(), kKyvAlgFrameCountMax);
            mAlgStatus.store(KYV_FAILED);
            return KYV_FAILED;
        }
        // Matters most for the last adapter, whose output is requested with this geometry
        // directly. With a successor present, the geometry is read anew from the first input for
        // each output below.
        checkUpdateOutputBuffer2DParams(adapter, nullptr, geometry);
        KYV_LOGD("%s: Requires num output buffers %d", __func__, adapter->getRequiredOutputs());
        const KyvAlgConfigBase::FrameList previousOutputs =
                previous != nullptr ? previous->getOutputFrames() : KyvAlgConfigBase::FrameList{};
        for (int32_t index = 0; index < adapter->getRequiredOutputs(); ++index) {
            sp<KyvPixelFrameData> output;
            // In a chain of A, B and C, the outputs of A and B are scratch buffers and only C's
            // come from the reprocess side.
            if (next != nullptr) {
                const KyvAlgConfigBase::FrameList inputs = adapter->getInputFrames();
                if (inputs.empty()) {
                    KYV_LOGE("%s: missing input frames", __func__);
                    continue;
                }
                const sp<KyvPixelFrameData>& reference = inputs.front();
                if (reference == nullptr) {
                    KYV_LOGE("%s: missing reference input frame", __func__);
                    continue;
                }
                reference->checkAndMapBuffers();
                // Overwrites the travelling geometry. What the last but one adapter leaves here is
                // the size the final output is requested with, unless the refiner adjusts it.
                geometry = reference->get2DParams();
                checkUpdateOutputBuffer2DParams(adapter, reference, geometry);
                KYV_LOGD("%s: Allocating scratch output buffer", __func__);
                output = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, geometry);
                if (output == nullptr) continue;
                // A scratch buffer has no capture of its own, so it takes its identity from the
                // first input. The crop flag has to travel too, because the refiner's crop
                // calculation tests it on its input frame.
                output->setFrameNumber(reference->getFrameNumber());
                output->setTimestamp(reference->getTimestamp());
                output->setCameraId(reference->getCameraId());
                output->setZslCrop(reference->isZslCrop());
                cropToJpegAspect(output);
                // Every failure in this block also drops the key output made above, since that is
                // added only afterwards. The key and alternate output lists therefore grow
                // together.
                if (dual) {
                    const KyvAlgConfigBase::FrameList altInputs = adapter->getAltInputFrames();
                    if (altInputs.empty()) {
                        KYV_LOGE("%s: missing alt input frames", __func__);
                        continue;
                    }
                    const sp<KyvPixelFrameData>& altReference = altInputs.front();
                    if (altReference == nullptr) {
                        KYV_LOGE("%s: missing reference alt input frame", __func__);
                        continue;
                    }
                    altReference->checkAndMapBuffers();
                    // Sized from the alternate camera's own input, leaving the geometry of the key
                    // stream untouched, so the two cameras may differ in size.
                    const sp<KyvPixelFrameData> altOutput =
                            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, altReference->get2DParams());
                    if (altOutput == nullptr) continue;
                    altOutput->setFrameNumber(altReference->getFrameNumber());
                    altOutput->setTimestamp(altReference->getTimestamp());
                    altOutput->setCameraId(altReference->getCameraId());
                    altOutput->setZslCrop(altReference->isZslCrop());
                    cropToJpegAspect(altOutput);
                    // Like the key output below, it shares the predecessor's
                    // first output's per-frame data.
                    if (!previousOutputs.empty() && previousOutputs.front() != nullptr) {
                        altOutput->sharePixelProcessField(*previousOutputs.front());
                    }
                    adapter->addAltOutputFrame(altOutput);
                }
            } else {
                KYV_LOGD("%s: [%s] Requesting output buffer from reprocess", __func__, mKeyStream.c_str());
                output = setKeyReprocessOutputFrame(geometry);
                if (output == nullptr) continue;
            }
            // One per-frame record for the predecessor's first output and this
            // output, by reference: a pixel operation a plug-in asks for while
            // the chain runs reaches the adapters after it.
            if (!previousOutputs.empty() && previousOutputs.front() != nullptr) {
                output->sharePixelProcessField(*previousOutputs.front());
            }
            adapter->addOutputFrame(output);
            output->DEBUG_logInfo(false);
        }
    }
    KYV_LOGD("%s: X, status=%d", __func__, KYV_OK);
    return KYV_OK;
}

// Changes something only for the image refiner with the background service as target; otherwise
// geometry stays as passed. With a null reference it falls back to the adapter's first input and
// reloads geometry from it. The crop it computes describes the part of the frame that makes up the
// picture, centred and with even edges.
void KyvStateMachineCore::checkUpdateOutputBuffer2DParams(const sp<KyvAlgConfigBase>& adapter,
                                                          const sp<KyvPixelFrameData>& reference,
                                                          Kyv_buffer2DParams_t& geometry) {
    if (adapter == nullptr || mBgProcessTarget != KYV_BG_PROCESS_BG_SERVICE ||
        adapter->getAlgorithmId() != KYV_ALGO_IMAGE_REFINER) {
        return;
    }
    sp<KyvPixelFrameData> frame = reference;
    if (frame == nullptr) {
        const KyvAlgConfigBase::FrameList inputs = adapter->getInputFrames();
        if (inputs.empty()) {
            KYV_LOGE("%s: missing input frames", __func__);
            return;
        }
        frame = inputs.front();
        if (frame == nullptr) {
            KYV_LOGE("%s: missing reference input frame", __func__);
            return;
        }
        frame->checkAndMapBuffers();
        geometry = frame->get2DParams();
    }
    const int32_t frameWidth = frame->getWidth();
    const int32_t frameHeight = frame->getHeight();
    // Before the app's JPEG event gives a size, the configured JPEG settings
    // have none: the picture is the whole frame.
    const bool sized = mJpegSettings.imageRegion.width > 0 && mJpegSettings.imageRegion.height > 0;
    const int32_t jpegWidth = sized ? mJpegSettings.imageRegion.width : frameWidth;
    const int32_t jpegHeight = sized ? mJpegSettings.imageRegion.height : frameHeight;
    const float zoom = mZoomRatio;
    int32_t width = jpegWidth;
    int32_t height = jpegHeight;
    // Only a zoom below 1 on a frame marked for the crop shrinks the region: a JPEG of 4000x2250
    // at 0.5 gives 2000x1125. The clamp also keeps a side from exceeding its JPEG size.
    if (zoom < 1.0f && frame->isZslCrop()) {
        // The zoom is the app's: a factor of 0 or less (or infinitely small)
        // leaves no picture rather than a size beyond the int32 range.
        const auto zoomed = [zoom](int32_t side) {
            return std::clamp(kyvInt32FromDouble(static_cast<double>(zoom * static_cast<float>(side))), 0, side);
        };
        width = zoomed(jpegWidth);
        height = zoomed(jpegHeight);
    }
    // Centred before the sizes are made even. In a 4000x3000 frame the 2000x1125 region gets left
    // 1000 and top 937, and its height then drops to 1124.
    int32_t left = (frameWidth - width) / 2;
    int32_t top = (frameHeight - height) / 2;
    width &= ~1;
    height &= ~1;
    // Odd offsets are rounded down here, and up in the remaining case below. Without zoom,
    // 4000x2250 in 4000x3000 has top 375, which becomes 374; the zoomed example's 937 becomes 938.
    if (zoom >= 1.0f || !frame->isZslCrop()) {
        left &= ~1;
        top &= ~1;
    }
    if (left % 2 != 0) ++left;
    if (top % 2 != 0) ++top;
    // A frame smaller than the picture: the crop stays inside the frame, even.
    width = std::min(width, frameWidth & ~1);
    height = std::min(height, frameHeight & ~1);
    // A 4000x3000 JPEG on a 1920x1080 frame has its width cut to 1920 and a left of -1040, which
    // is raised to 0. The upper bound keeps left plus width within the frame.
    left = std::min(std::max(left, 0), (frameWidth - width) & ~1);
    top = std::min(std::max(top, 0), (frameHeight - height) & ~1);

    // The last two values are the right and bottom edges, exclusive, and must be recomputed
    // together with the first four.
    const Kyv_Rect_t crop{left, top, width, height, left + width, top + height};
    {
        // Written as a whole under the lock, so a reader on another thread cannot see a mixture of
        // two crops.
        std::lock_guard<std::mutex> lock(mRefinerCropLock);
        mRefinerCropRegion = crop;
    }
    // The output keeps the full JPEG size although the crop may be smaller: in the zoomed example
    // the crop is 2000x1124 and the buffer 4000x2250.
    geometry.width = jpegWidth;
    geometry.height = jpegHeight;
    // The JPEG width is the app's: rounded up in 64 bits, held at the int32 limit.
    if (geometry.stride < jpegWidth) {
        // The stride only grows: 4096 stays for a width of 4000, while a stride of 4000 for a
        // width of 4001 becomes 4002.
        geometry.stride = static_cast<int32_t>(
                std::min<int64_t>((int64_t{jpegWidth} + 1) & ~int64_t{1}, std::numeric_limits<int32_t>::max()));
    }
}

// Returns a copy, so the caller's rectangle does not follow a later update.
Kyv_Rect_t KyvStateMachineCore::getRefinerCropRegion() const {
    std::lock_guard<std::mutex> lock(mRefinerCropLock);
    return mRefinerCropRegion;
}

}  // namespace kyv
