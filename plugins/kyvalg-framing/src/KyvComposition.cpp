// KyvComposition: the run over the features and the final crop.
#include "KyvComposition.h"

#include <algorithm>
#include <sstream>

// Turns a captured frame into a levelled and reframed crop, and records the outcome in mResults.
// process lets the leveler turn the frame and give a crop, then runs the rule of thirds on that
// frame inside that crop. The crops that come out are gathered by name, findFinalCrop cuts them
// down to their overlap, and the overlap is cropped and scaled into the output. When the leveler
// or the rule fails, the crop of the other one can still be used. Results are to be read after
// process returns, since it resets them when it starts.
#define LOG_TAG "KyvComposition"
#include "KyvAlgDebugIndex.h"
#include "KyvLog.h"
#include "KyvRuleOfThirds.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

// Passed to kyvAlgorithmDebugEnabled at the end of process to decide whether the timings are
// logged.
constexpr int kStopWatchDebugIndex = 11;
// Both the key of the leveler's crop in the map and its name in ruleType, so insert, erase and
// count have to use the same text.
constexpr const char* kLeveler = "Leveler";

// The eye and mouth points of a face inside the region, as a capture result
// gives them, held within the region widened by its own size on each side:
// the head, body and crop estimates made from them then stay far inside
// int32. Points of a real face lie in its rectangle and are kept as they are.
camera_face_t holdPointsNearFrame(camera_face_t face, const Kyv_Rect_t& region) {
    // A negative size counts as 0, because std::clamp needs a lower limit that is not above the
    // upper one. The limits are worked out in 64 bits: a region at left 0 and 4000 wide holds x
    // between -4000 and 8000.
    const int64_t w = std::max(region.width, 0), h = std::max(region.height, 0);
    // The pointers lead into the by-value copy, so the caller's face keeps its points.
    for (int32_t* point : {face.left_eye, face.right_eye, face.mouth}) {
        point[0] = static_cast<int32_t>(std::clamp<int64_t>(point[0], region.left - w, region.left + 2 * w));
        point[1] = static_cast<int32_t>(std::clamp<int64_t>(point[1], region.top - h, region.top + 2 * h));
    }
    return face;
}

}  // namespace

std::string KyvComposition::compProcessParams_t::toString() const {
    std::ostringstream text;
    text << " ruleThirdsEnable=" << ruleThirdsEnable << " levelEnable=" << levelEnable
         << " orientation=" << orientation << " rotationAngle=" << rotationAngle;
    for (const camera_face_t& face : faces) text << face.toString();
    return text.str();
}

std::string KyvComposition::compResults_t::toString() const {
    std::ostringstream text;
    text << " status=" << status;
    for (const std::string& rule : ruleType) text << " ruleType=" << rule;
    text << " crop=" << crop.toString2() << " rotation=" << rotation;
    return text.str();
}

KyvComposition::KyvComposition() : mRule(std::make_unique<KyvRuleOfThirds>()) {}

KyvComposition::~KyvComposition() = default;

// Returns false only when the rule of thirds fails. A leveler that gave up or a failed crop still
// returns true, so whether the output holds a crop has to be read from mResults.status. A return
// of false can go with a status of true, when the leveler's crop is applied without the rule's.
bool KyvComposition::process(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out,
                             compProcessParams_t& params) {
    mProfiler.startClock("process");
    mInputFrame = in;
    mOutputFrame = out;
    // Reset before the first exit, so that a run that stops early does not report the crop of the
    // run before it.
    mResults = compResults_t{};
    if (!in || !out) {
        KYV_LOGE("%s: input or output frame missing", __func__);
        mProfiler.stopClock("process");
        return true;
    }
    in->checkAndMapBuffers();
    const int32_t width = in->getWidth();
    const int32_t height = in->getHeight();
    const Kyv_Rect_t full{0, 0, width, height, width, height};
    const Kyv_Rect_t frameRoi = in->getRegionOfInterest();
    // work and bound belong together: the frame to cut from and the area the rule may use. The
    // leveler replaces both, and when it gives up they stand for the input and its region again.
    sp<KyvPixelFrameData> work = in;
    Kyv_Rect_t bound = frameRoi;
    std::unordered_map<std::string, Kyv_Rect_t> crops;
    // The map keeps no order; this list holds the names in the order the features ran, for
    // ruleType.
    std::vector<std::string> features;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Process: %s, frameSrc=%s frameRoi=%s", __func__, params.toString().c_str(),
              full.toString2().c_str(), frameRoi.toString2().c_str());

    if (params.levelEnable) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Feature: %s ", __func__, kLeveler);
        Kyv_Rect_t scratch = full;
        const Kyv_Rect_t crop = KyvUtils::calcRotationCrop(params.rotationAngle, full, frameRoi, scratch, true);
        crops[kLeveler] = crop;
        features.push_back(kLeveler);
        bound = crop;
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Feature: %s angle=%.2f with crop=%s", __func__, kLeveler, params.rotationAngle,
                  crop.toString2().c_str());
        // The turned frame lives for this run only.
        sp<KyvPixelFrameData> rotated = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_EXTERNAL, in->get2DParams());
        if (rotated && KyvUtils::rotate420(in, rotated, full, params.rotationAngle)) {
            work = rotated;
        } else {
            // Without the turned frame the leveler's crop would cut the
            // tilted picture: give the leveler up.
            KYV_LOGE("%s: cannot rotate the frame by %.2f", __func__, params.rotationAngle);
            crops.erase(kLeveler);
            features.pop_back();
            bound = frameRoi;
        }
    }

    for (const camera_face_t& face : params.faces) {
        // A rectangle with a negative side (a capture result's, no real
        // face's) lies beyond the region by its far edge: not taken either.
        const Kyv_Rect_t rect = KyvCompositionBase::getFaceRect(face);
        // The outer rectangle is the first argument. A face that crosses the region's edge is
        // dropped whole: with a region from 0 to 4000, a face from 3900 to 4100 is not taken.
        if (rect.width >= 0 && rect.height >= 0 && KyvCompositionBase::isAsubsetB(frameRoi, rect)) {
            mFaces.push_back(holdPointsNearFrame(face, frameRoi));
        }
    }

    bool ruleFailed = false;
    if (mRule && params.ruleThirdsEnable) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Feature: %s ", __func__, mRule->getRule().c_str());
        // The setters come before init, which refuses missing frames and derives the starting crop
        // and the grid from the bound; the rule's process then reads the faces and the
        // orientation.
        mRule->setOrientation(params.orientation);
        mRule->setROIBoundFrame(bound);
        mRule->setInputFrame(work);
        mRule->setOutputFrame(out);
        // The flag sorts the faces largest first, so that findPrimaryFace starts from the largest
        // one.
        mRule->setFaces(mFaces, true);
        if (!mRule->init()) {
            KYV_LOGE("%s: init failed", __func__);
            KYV_LOGE("%s: process failed", __func__);
            ruleFailed = true;
        } else if (!mRule->process()) {
            // Also written when the rule leaves a subject that is missing, off
            // the centre or too large as it is; its reason is the rule's line.
            KYV_LOGE("%s: process failed", __func__);
            ruleFailed = true;
        } else {
            const Kyv_Rect_t roi = mRule->getROI();
            // A crop equal to the whole region cuts nothing away, so it is not entered as a
            // candidate.
            if (roi.left != frameRoi.left || roi.top != frameRoi.top || roi.width != frameRoi.width ||
                roi.height != frameRoi.height) {
                crops[mRule->getRule()] = roi;
                features.push_back(mRule->getRule());
                KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Rule of Thirds: %s ", __func__, roi.toString2().c_str());
            }
        }
    }

    Kyv_Rect_t finalCrop;
    // The leveler's crop alone is enough to go on, even after a failed rule. With no crop at all
    // nothing is scaled into the output and mResults keeps its reset values.
    if (!crops.empty() && findFinalCrop(work, crops, finalCrop, frameRoi)) {
        mResults.status = true;
        mResults.crop = finalCrop;
        mResults.ruleType = features;
        // The key is still in the map only if the frame was really turned, since a failed turn has
        // erased it.
        const bool rotated = crops.count(kLeveler) != 0;
        mResults.rotation = rotated ? params.rotationAngle : 0.0f;
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Crop %s: %s needRotation=%d, angle=%.2f", __func__, finalCrop.toString2().c_str(),
                  mResults.toString().c_str(), rotated ? 1 : 0, mResults.rotation);
        out->getPixelProcessField()->addRequest(KyvPixelProcessField::KYV_PIXEL_PROCESS_CROP);
        out->getPixelProcessField()->addRequest(KyvPixelProcessField::KYV_PIXEL_PROCESS_ROTATE);
        // On failure only the status changes; crop, ruleType and rotation still tell what was
        // tried.
        if (!KyvUtils::cropScale420(work, finalCrop, out)) {
            KYV_LOGE("%s: crop and scale of %s failed", __func__, finalCrop.toString2().c_str());
            mResults.status = false;
        }
    }
    // The status printed first is the rule's outcome, not mResults.status, which follows in the
    // text of the results.
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: status =%d, Composition Results: %s", __func__, ruleFailed ? 0 : 1,
              mResults.toString().c_str());
    mProfiler.stopClock("process");
    if (kyvAlgorithmDebugEnabled(kStopWatchDebugIndex)) mProfiler.logStopWatch();
    return !ruleFailed;
}

// Cuts the candidates down to their overlap, then gives the crop the shape of the frame from the
// overlap's width alone; the overlap's height only serves to centre it. On false, finalCrop is not
// to be used: it may hold the plain region or sides that are only half worked out.
bool KyvComposition::findFinalCrop(const sp<KyvPixelFrameData>& frame,
                                   std::unordered_map<std::string, Kyv_Rect_t>& crops, Kyv_Rect_t& finalCrop,
                                   const Kyv_Rect_t& frameRoi) {
    const int32_t width = frame ? frame->getWidth() : 0;
    const int32_t height = frame ? frame->getHeight() : 0;
    const Kyv_Rect_t fullSize{0, 0, width, height, width, height};
    finalCrop = frameRoi;
    int32_t left = frameRoi.left;
    int32_t top = frameRoi.top;
    int32_t right = frameRoi.left + frameRoi.width;
    int32_t bottom = frameRoi.top + frameRoi.height;
    // Taking the largest near edge and the smallest far edge gives the same overlap in whatever
    // order the unordered map hands out its entries.
    for (const auto& entry : crops) {
        const Kyv_Rect_t& c = entry.second;
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: candidate-crops %s", __func__, c.toString2().c_str());
        left = std::max(left, c.left);
        top = std::max(top, c.top);
        right = std::min(right, c.left + c.width);
        bottom = std::min(bottom, c.top + c.height);
    }
    const Kyv_Rect_t overlap{left, top, right - left, bottom - top, right, bottom};
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: overlapped-crop %s", __func__, overlap.toString2().c_str());
    // A missing frame has width and height 0 and has to leave here, before the aspect divides by
    // the height.
    if (crops.empty() || width <= 0 || height <= 0) return false;
    const int32_t u = std::min(right, frameRoi.left + frameRoi.width) - std::max(left, frameRoi.left);
    const int32_t v = std::min(bottom, frameRoi.top + frameRoi.height) - std::max(top, frameRoi.top);
    if (u <= 0 || v <= 0) {
        // Candidates that share no pixel leave nothing to crop.
        KYV_LOGE("%s: candidate crops do not overlap: %s", __func__, overlap.toString2().c_str());
        return false;
    }
    // Example: a 4000x3000 frame and an overlap of 2010x1500 at (500,400). The width becomes 2008;
    // the height is 2010 / 1.333 = 1507, rounded to 1506. Left is 501, rounded to 500, and top is
    // 400 - 3 = 397, rounded to 396.
    finalCrop.width = std::min(width, KyvCompositionBase::roundMult(u, 8));
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const int32_t h = static_cast<int32_t>(static_cast<float>(u) / aspect);
    finalCrop.height = std::min(height, KyvCompositionBase::roundMult(h, 2));
    if (finalCrop.width <= 0 || finalCrop.height <= 0) {
        KYV_LOGE("%s: overlap %s too small to crop", __func__, overlap.toString2().c_str());
        return false;
    }
    // Half of the change in size is taken off each corner coordinate, which keeps the crop centred
    // on the overlap. Even corners fall on whole chroma samples, as 4:2:0 has one for every 2x2
    // pixels.
    finalCrop.left = std::max(0, KyvCompositionBase::roundMult(left - (finalCrop.width - u) / 2, 2));
    finalCrop.top = std::max(0, KyvCompositionBase::roundMult(top - (finalCrop.height - v) / 2, 2));
    // Centring on a wide overlap near the lower border could reach below the
    // frame: move the crop up inside.
    if (finalCrop.top + finalCrop.height > height) {
        // In a frame 3000 high, a crop 1506 high with its top at 1846 would end at 3352; it is
        // moved up to 1494.
        finalCrop.top = std::max(0, KyvCompositionBase::roundMult(height - finalCrop.height, 2));
    }
    finalCrop.right = finalCrop.left + finalCrop.width;
    finalCrop.bottom = finalCrop.top + finalCrop.height;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: cropping fullSize:%s, jpegSize:%s, roi:%s finalCrop:%s", __func__,
              fullSize.toString2().c_str(), frameRoi.toString2().c_str(), overlap.toString2().c_str(),
              finalCrop.toString2().c_str());
    return true;
}

}  // namespace kyv
