// KyvFaceAnalyzer: the face networks chained on one face box.
#include "KyvFaceAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "KyvStatus.h"

// Finds the landmarks of one face and, where those networks are loaded, its age, gender and
// expressions. load() comes first; analyse() then clips the given box, runs the landmark network
// on that crop and maps the points back to image coordinates. A box drawn round the points gives a
// second, tighter crop that the other two networks share. The input, scratch and value buffers are
// members reused within a call, so one object can serve only one analyse() at a time.
#define LOG_TAG "KyvFaceAnalyzer"
#include "KyvLog.h"

namespace kyv::facenet {

namespace {

KyvFaceNetPoint centre(const std::array<KyvFaceNetPoint, KyvFaceAnalysis::kLandmarks>& points, int32_t first,
                       int32_t count) {
    KyvFaceNetPoint sum;
    for (int32_t i = first; i < first + count; ++i) {
        sum.x += points[i].x;
        sum.y += points[i].y;
    }
    sum.x /= static_cast<float>(count);
    sum.y /= static_cast<float>(count);
    return sum;
}

float distance(const KyvFaceNetPoint& a, const KyvFaceNetPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Takes six points round an eye, with p[0] and p[3] as the corners and two pairs of lid points
// between them. The result is the mean lid gap over the width: gaps of 10 and 8 on a width of 30
// give 18 / 60 = 0.3.
float aspectRatio(const std::array<KyvFaceNetPoint, KyvFaceAnalysis::kLandmarks>& points, int32_t first) {
    const KyvFaceNetPoint* p = &points[first];
    const float width = distance(p[0], p[3]);
    // Written as a negated test so that a NaN width ends here too, along with zero.
    if (!(width > 0.0f)) return 0.0f;
    return (distance(p[1], p[5]) + distance(p[2], p[4])) / (2.0f * width);
}

}  // namespace

KyvFaceNetPoint KyvFaceAnalysis::leftEye() const { return centre(landmarks, 36, 6); }
KyvFaceNetPoint KyvFaceAnalysis::rightEye() const { return centre(landmarks, 42, 6); }
KyvFaceNetPoint KyvFaceAnalysis::mouth() const { return centre(landmarks, 48, 12); }
float KyvFaceAnalysis::leftEyeAspectRatio() const { return aspectRatio(landmarks, 36); }
float KyvFaceAnalysis::rightEyeAspectRatio() const { return aspectRatio(landmarks, 42); }

// The landmark network is loaded whatever the mask says, since analyse() depends on it. The first
// failure skips the rest and is returned. A network left out of the mask is not unloaded, so one
// loaded by an earlier call goes on being run.
int32_t KyvFaceAnalyzer::load(const std::string& folder, uint32_t networks) {
    int32_t status = mLandmarks.load(folder, KyvFaceDenseNet::Kind::LANDMARKS_68);
    if (status == KYV_OK && (networks & AGE_GENDER) != 0) status = mAgeGender.load(folder);
    if (status == KYV_OK && (networks & EXPRESSIONS) != 0) {
        status = mExpressions.load(folder, KyvFaceDenseNet::Kind::EXPRESSIONS);
    }
    return status;
}

int32_t KyvFaceAnalyzer::analyse(const KyvFaceNetImage& image, const KyvFaceNetBox& box, KyvFaceAnalysis& out) {
    if (!mLandmarks.loaded()) {
        KYV_LOGE("analyse: networks not loaded");
        return KYV_NOT_READY;
    }
    if (!image.valid()) {
        KYV_LOGE("analyse: invalid image (%p, %dx%d, stride %d)", static_cast<const void*>(image.rgb), image.width,
                 image.height, image.stride);
        return KYV_INVALID_OPERATION;
    }
    // Clears the flags and values of an earlier face; the checks above return before this and
    // leave out as it was.
    out = KyvFaceAnalysis{};
    if (!clipBox(box, image.width, image.height, out.landmarkCrop)) {
        KYV_LOGE("analyse: box %.1f,%.1f %.1fx%.1f has nothing inside the %dx%d image", box.x, box.y, box.w, box.h,
                 image.width, image.height);
        return KYV_INVALID_OPERATION;
    }
    faceInput(image, out.landmarkCrop, mScratch, mInput);
    int32_t status = mLandmarks.run(mInput, mForm, mValues);
    if (status != KYV_OK) return status;
    // The outputs are fractions of the padded square; back to the crop (the
    // padding taken as even on both sides), then to the image by the corner
    // of the box clipped to the image, where the crop starts.
    const float originX = std::max(box.x, 0.0f), originY = std::max(box.y, 0.0f);
    const float w = static_cast<float>(out.landmarkCrop.w), h = static_cast<float>(out.landmarkCrop.h);
    // For a side of 112, a crop of 80x100 has scale 1.12, scaledW 89.6, scaledH 112, padX 11.2 and
    // padY 0. An x output of 0.5 is then (56 - 11.2) / 89.6 = 0.5 of the crop, 40 pixels right of
    // originX.
    const float scale = static_cast<float>(kFaceInputSide) / std::max(w, h);
    const float scaledW = w * scale, scaledH = h * scale;
    const float padX = scaledW < scaledH ? (scaledH - scaledW) / 2.0f : 0.0f;
    const float padY = scaledH < scaledW ? (scaledW - scaledH) / 2.0f : 0.0f;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int32_t i = 0; i < KyvFaceAnalysis::kLandmarks; ++i) {
        // The outputs are not clamped, so a landmark may land outside the crop or even the image.
        const float rx = (mValues[2 * i] * kFaceInputSide - padX) / scaledW;
        const float ry = (mValues[2 * i + 1] * kFaceInputSide - padY) / scaledH;
        KyvFaceNetPoint& p = out.landmarks[i];
        p.x = rx * w + originX;
        p.y = ry * h + originY;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const float bw = maxX - minX, bh = maxY - minY;
    // Adds a tenth of the size on each side: a span 100 wide starts 10 further left and becomes
    // 120 wide.
    out.alignedBox = KyvFaceNetBox{minX - 0.1f * bw, minY - 0.1f * bh, 1.2f * bw, 1.2f * bh};
    if (!mAgeGender.loaded() && !mExpressions.loaded()) return KYV_OK;
    // Still a success, because the landmarks are already complete; the caller tells from
    // hasAgeGender and hasExpressions that the rest was not computed.
    if (!clipBox(out.alignedBox, image.width, image.height, out.alignedCrop)) {
        KYV_LOGW("analyse: the landmarks' box lies outside the image; no age, gender or expressions");
        return KYV_OK;
    }
    // Replaces the landmark input; both networks below only read mInput, so one preparation serves
    // them.
    faceInput(image, out.alignedCrop, mScratch, mInput);
    if (mAgeGender.loaded()) {
        status = mAgeGender.run(mInput, mForm, out.ageGender);
        if (status != KYV_OK) return status;
        out.hasAgeGender = true;
    }
    if (mExpressions.loaded()) {
        status = mExpressions.run(mInput, mForm, mValues);
        if (status != KYV_OK) return status;
        // mValues has held the landmark outputs until now, and they were converted above before
        // this run replaced them.
        std::copy(mValues.begin(), mValues.end(), out.expressions.begin());
        out.hasExpressions = true;
    }
    return KYV_OK;
}

}  // namespace kyv::facenet
