// QuorinFlashEyes: the per-face loop, the red and white replacements, the angle check and the write-back of accepted faces.
#include "QuorinFlashEyes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KyvAlgDebugIndex.h"

// Corrects flash-lit eyes face by face on square copies cut from the selected region, and writes a
// face back only once it is accepted. process allocates the working planes and runs processFace
// for each face, which thresholds luma, picks one white blob per eye, replaces red, treats the
// white and then compares the pupil line with the eye line. The red step has to come before the
// white step, because its outcome decides how the white is handled. The squares, the label plane
// and the eye distance, orientation and bright-eye members are shared state, refilled as each face
// or call proceeds.
#define LOG_TAG "KYV_QuorinFlashEyes"
#include "KyvLog.h"

namespace kyv {

namespace {

// Used to compare an angle in radians with a limit in degrees: radians / kPi against degrees /
// 180.
constexpr double kPi = 3.14159265;

// Truncates toward zero before limiting, so 254.9 becomes 254, 300 becomes 255 and -5 becomes 0.
uint8_t clampByte(double value) {
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value), 0, 255));
}

// The reference samples at two pixels of a square: luma by the white-mask
// rule, chroma as offsets from 128.
struct Samples {
    // Luma is kept as read, without an offset; only the chroma fields are signed distances that
    // can be negative, so writers add 128 back.
    int32_t lumaA = 0;
    int32_t lumaB = 0;
    int32_t crA = 0;
    int32_t crB = 0;
    int32_t cbA = 0;
    int32_t cbB = 0;
};

// With whiteRule set, a pixel under the white mask lends no luma, because its glare would brighten
// the fill; the other pixel's luma then serves for both. The chroma is taken from both pixels in
// every case. Without whiteRule both lumas are used as they are.
Samples sampleAt(const QuorinFlashEyes::EyeSquare_t& sq, int32_t a, int32_t b, bool whiteRule = true) {
    Samples out;
    const bool onA = whiteRule && sq.white[a] != 0;
    const bool onB = whiteRule && sq.white[b] != 0;
    if (!onA && !onB) {
        out.lumaA = sq.luma[a];
        out.lumaB = sq.luma[b];
    } else if (onB && !onA) {
        // For example, with b masked, luma[a] = 60 and luma[b] = 250, both samples become 60.
        out.lumaA = out.lumaB = sq.luma[a];
    } else if (onA && !onB) {
        out.lumaA = out.lumaB = sq.luma[b];
    } else {
        // Both pixels are masked, so neither luma is usable and a fixed mid-grey stands in.
        out.lumaA = out.lumaB = 120;
    }
    out.crA = sq.cr[a] - 128;
    out.crB = sq.cr[b] - 128;
    out.cbA = sq.cb[a] - 128;
    out.cbB = sq.cb[b] - 128;
    return out;
}

}  // namespace

// Needs a configuration, faces and a selected region, else it returns kNotAllocated at once. It
// returns kCorrected when at least one face was written back. If a face fails, the loop stops and
// kNotAllocated is returned, though faces accepted before it have already been written to the
// region.
int32_t QuorinFlashEyes::process() {
    if (mConfig == nullptr || mFaces == nullptr || mRegionLuma == nullptr || mRegionCr == nullptr ||
        mRegionCb == nullptr) {
        KYV_LOGE("%s: region not selected", __func__);
        return kNotAllocated;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: faces %d orientation %d", __func__, mFaces->faceCount, mFaces->faceOrientation);
    // At least 1, so that a zero or negative setting still gives planes of a valid size.
    const int32_t side = std::max(mConfig->maxROISide, 1);
    // Widened to size_t before multiplying; a side of 320 gives 102400 bytes for each plane.
    const size_t n = static_cast<size_t>(side) * side;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: size of each allocated region %d", __func__, static_cast<int32_t>(n));
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: CR-Y difference for red %d %d", __func__, mConfig->minDeltaYCRRED,
              mConfig->minDeltaYCRRED2);
    // Per eye: thresholded luma, luma, Cr, Cb, white mask, red mask; then the
    // label image and two scratch planes.
    Plane planes[15];
    for (Plane& plane : planes) {
        plane = allocate(n);
        if (plane == nullptr) return kNotAllocated;
    }
    EyeSquare_t squares[2];
    for (int32_t k = 0; k < 2; ++k) {
        // The left eye takes planes 0 to 5 and the right eye planes 6 to 11; plane 12 becomes the
        // label image. The squares only borrow these pointers, so they must not outlive the array.
        squares[k].thresholded = planes[6 * k].get();
        squares[k].luma = planes[6 * k + 1].get();
        squares[k].cr = planes[6 * k + 2].get();
        squares[k].cb = planes[6 * k + 3].get();
        squares[k].white = planes[6 * k + 4].get();
        squares[k].red = planes[6 * k + 5].get();
    }
    int32_t histogram[kHistogramBins] = {};
    mFaceOrientation = mFaces->faceOrientation;
    int32_t corrected = 0;
    int32_t result = kNothingCorrected;
    // The count reported may differ from the number of stored eye entries; the smaller one keeps
    // the index inside the vector.
    const int32_t faces = std::min(mFaces->faceCount, static_cast<int32_t>(mFaces->eyes.size()));
    for (int32_t i = 0; i < faces; ++i) {
        if (!processFace(i, squares, histogram, planes[12].get(), corrected)) {
            result = kNotAllocated;
            break;
        }
    }
    mLeftCandidates.clear();
    mRightCandidates.clear();
    if (result == kNotAllocated) return result;
    return corrected > 0 ? kCorrected : kNothingCorrected;
}

// Returns false only when no square can be formed, and then appends no results. Otherwise it
// appends two results, left then right, whether or not the face was accepted. All edits are made
// in the squares, so a rejected face leaves the region as it was.
bool QuorinFlashEyes::processFace(int32_t index, EyeSquare_t (&sq)[2], int32_t* histogram, uint8_t* labels,
                                  int32_t& corrected) {
    const Kyv_FlashEyeCorrection_Config_t& c = *mConfig;
    const Kyv_faceEyes_t& e = mFaces->eyes[static_cast<size_t>(index)];
    // Reset for each face, since the mode set by the previous one would otherwise last until the
    // histogram test below.
    mBrightEyeMode = false;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: face %d  width %d left eye x=%d, y=%d right eye x=%d, y=%d", "process", index, e.width,
              e.leftEyeX, e.leftEyeY, e.rightEyeX, e.rightEyeY);
    const double ex = e.rightEyeX - e.leftEyeX;
    const double ey = e.rightEyeY - e.leftEyeY;
    // The fraction is dropped: offsets of 150 and 20 give 151.3, stored as 151. The later radius
    // and size limits scale with this value, so it must be set before the helpers run.
    mEyeDistance = static_cast<int32_t>(std::sqrt(ex * ex + ey * ey));
    // The squares never exceed the region (itself no larger than the frame).
    const int32_t side = std::min({eyeSquareSide(mEyeDistance, e.width), mRegionWidth, mRegionHeight});
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: face %d  eye distance %d roi sideX %d, sideY %d", "process", index, mEyeDistance, side,
              side);
    if (side <= 0) {
        KYV_LOGE("%s: error on size %d X %d Y", "process", side, side);
        return false;
    }
    const int32_t eyeX[2] = {e.leftEyeX, e.rightEyeX};
    const int32_t eyeY[2] = {e.leftEyeY, e.rightEyeY};
    int32_t rows[2];
    int32_t columns[2];
    for (int32_t k = 0; k < 2; ++k) {
        // Moves from frame to region coordinates with the eye in the middle: eye y 200, side 60
        // and region top 100 give row 70. The result may be negative here.
        rows[k] = eyeY[k] - side / 2 - mRegionTop;
        columns[k] = eyeX[k] - side / 2 - mRegionLeft;
    }
    // The squares as the eyes place them, before they are kept inside the region.
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: left - topleftXY %d %d right - topleftXY %d %d", "process", columns[0], rows[0],
              columns[1], rows[1]);
    for (int32_t k = 0; k < 2; ++k) {
        int32_t row = std::max(rows[k], 0);
        int32_t column = std::max(columns[k], 0);
        // Keeps the whole square inside, with one row to spare: height 100, side 60 and row 45
        // give row 39. The column is treated the same way.
        if (row + side >= mRegionHeight) row = mRegionHeight - side - 1;
        if (column + side >= mRegionWidth) column = mRegionWidth - side - 1;
        // A side equal to the region's leaves -1: the square starts at 0.
        sq[k].row = std::max(row, 0);
        sq[k].column = std::max(column, 0);
        sq[k].side = side;
    }
    const int32_t n = side * side;
    for (EyeSquare_t& s : sq) {
        // Luma is read with the frame's stride, while the Cr and Cb planes are as wide as the
        // region. Mixing up the two strides would shear the copy, and the write-back below has to
        // use the same pairs.
        copy2Droi(mRegionLuma, s.luma, mStride, s.row, s.column, side, side);
        std::memcpy(s.thresholded, s.luma, static_cast<size_t>(n));
        copy2Droi(mRegionCr.get(), s.cr, mRegionWidth, s.row, s.column, side, side);
        copy2Droi(mRegionCb.get(), s.cb, mRegionWidth, s.row, s.column, side, side);
    }

    // Luma thresholds.
    Thresholds_t thresholds[2];
    for (int32_t k = 0; k < 2; ++k) {
        thresholds[k] = calculateLumaThreshold(sq[k].luma, side, histogram);
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: %s eye theshold %d of %d, low limit %d", "process", k == 0 ? "left" : "right",
                  thresholds[k].threshold, thresholds[k].rawHigh, thresholds[k].lowLimit);
    }
    // One limit serves both eyes so that they end up alike: limits of 22 and 41 give 41, while 10
    // and 18 give the floor of 30. The white replacement uses it to cap the fill and to test for
    // red.
    const int32_t lowLimit = std::max({thresholds[0].lowLimit, thresholds[1].lowLimit, 30});
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: THR_MAX %d THR_MIN %d whiteCorrection %d redCorrection %d", "process",
              c.maxDetectThreshold, c.minDetectThreshold, c.whiteEyeCorrectionEnable, c.redEyeCorrectionEnable);
    // Both eyes must reach the histogram limit; one bright eye alone does not switch the mode on.
    mBrightEyeMode = c.blueBrightDetectEnable && c.maxLumaHistIntensity <= thresholds[0].lowLimit &&
                     c.maxLumaHistIntensity <= thresholds[1].lowLimit;

    // White blobs.
    const BlobLimits_t limits = blobLimits(mEyeDistance);
    const int32_t q = limits.q;
    const int32_t minBlob = limits.minSize;
    const int32_t maxBlob = limits.maxSize;
    const int32_t area = limits.area;
    BlobList blobs[2];
    std::vector<roiData_t>* candidates[2] = {&mLeftCandidates, &mRightCandidates};
    for (int32_t k = 0; k < 2; ++k) {
        candidates[k]->clear();
        threshold2val(sq[k].luma, sq[k].thresholded, n, thresholds[k].cut);
        threshold2bin(sq[k].luma, sq[k].white, n, thresholds[k].cut, 1);
        FindBlobs(sq[k].white, labels, side, side, blobs[k], 5);
        // Blob labels start at 2, so a pixel that still holds 1 belongs to no listed blob. It is
        // cleared from both planes, or it would later count as part of the chosen catch-light.
        for (int32_t i = 0; i < n; ++i) {
            if (sq[k].white[i] == 1) sq[k].white[i] = sq[k].thresholded[i] = 0;
        }
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: %s white blobs %d", "process", k == 0 ? "Left" : "Right",
                  static_cast<int32_t>(blobs[k].size()));
        SelectBlobCandidates(blobs[k], *candidates[k], sq[k].thresholded, sq[k].white, side, side, minBlob, maxBlob,
                             sq[k].cr);
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: %s candidates %zu", "process", k == 0 ? "Left" : "Right", candidates[k]->size());
    }
    // Chooses one candidate per eye and leaves the choice in mSelectedLeft and mSelectedRight,
    // which are dereferenced right after. An index below 0 means that no blob was chosen for that
    // eye.
    SelectBlobPair(mLeftCandidates, mRightCandidates);
    roiData_t* chosen[2] = {mSelectedLeft.get(), mSelectedRight.get()};
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s:  left white blob label %d right blob label %d", "process", chosen[0]->label,
              chosen[1]->label);
    bool valid = true;
    for (int32_t k = 0; k < 2; ++k) {
        roiData_t& blob = *chosen[k];
        // A mean outside the byte range cannot come from real pixels, so the blob is treated as
        // not chosen.
        if (blob.index >= 0 && (blob.meanLuma < 0.0f || blob.meanLuma > 255.0f)) blob.index = -1;
        if (blob.index >= 0) {
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s:  %s white blob label %d size %d mean %.2f", "process",
                      k == 0 ? "left" : "right", blob.label, blob.size, static_cast<double>(blob.meanLuma));
        }
        // Wipes each blob but the chosen one from the thresholded plane, or all of them if none
        // was chosen. ProcessForReplacementWhite relies on this: there, a nonzero thresholded
        // pixel has to mean the chosen blob.
        for (size_t j = 0; j < blobs[k].size(); ++j) {
            if (blob.index >= 0 && static_cast<int32_t>(j) == blob.label - 2) continue;
            for (const Kyv_point2D& p : blobs[k][j]) sq[k].thresholded[p.y * side + p.x] = 0;
        }
        if (blob.index < 0) continue;
        const int32_t half = std::max(blob.maxX - blob.minX, blob.maxY - blob.minY) / 2 + 1;
        // A blob tiny for the eye distance marks both eyes as not valid. At distance 150, a box
        // spanning 4 gives half 3 and 150 / 6 = 25, which fails; a span of 6 gives half 4 and
        // 18.75, which passes.
        if (static_cast<double>(mEyeDistance) / (2.0 * half) > 20.0) valid = false;
    }
    // A failed eye does not end the work: it sends both eyes to the branch that merely lowers the
    // bright pixels to the ceiling.
    bool validEye[2] = {valid, valid};
    const bool bothChosen = chosen[0]->index >= 0 && chosen[1]->index >= 0;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: cleaning blob lists", "process");

    // Red region and its replacement.
    int32_t redFound[2] = {0, 0};
    // Red is looked for only when each eye has a white blob, since the blob's box, centre and mean
    // Cr steer the search.
    if (bothChosen && c.redEyeCorrectionEnable) {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: searching for red", "process");
        for (int32_t k = 0; k < 2; ++k) {
            const roiData_t& white = *chosen[k];
            // Raises the red limit where the catch-light itself is reddish: a mean Cr of 130 gives
            // 0, 138 gives 4 and 150 gives 6.
            const int32_t offset = std::clamp(static_cast<int32_t>(white.meanCr) - 134, 0, 6);
            const int32_t count = detectRed(sq[k], offset, sq[k].red);
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: red points found %s  %d ", "process", k == 0 ? "left" : "right", count);
            // Red must outnumber the catch-light's pixels or fill over 6% of the square; with side
            // 60 that is more than 216 of 3600 pixels. Otherwise the eye stays without red.
            if (!(count > white.size || static_cast<float>(count) > 0.06f * static_cast<float>(n))) continue;
            // Larger eyes get the other dilation kernel. The label plane receives the dilated mask
            // here and must be read before FindBlobs overwrites it.
            if (mEyeDistance < 200) {
                dilate3x3(sq[k].red, labels, side);
            } else {
                dilate5C(sq[k].red, labels, side);
            }
            // The white mask is merged in, so that a catch-light inside the pupil does not leave a
            // hole or split the red into several blobs.
            for (int32_t i = 0; i < n; ++i) sq[k].red[i] = (labels[i] != 0 || sq[k].white[i] != 0) ? 1 : 0;
            BlobList redBlobs;
            FindBlobs(sq[k].red, labels, side, side, redBlobs, 10);
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Red blobs %d on %s", "process", static_cast<int32_t>(redBlobs.size()),
                      k == 0 ? "left" : "right");
            if (redBlobs.empty()) continue;
            // The search starts from the white blob's box, which ties the red blob to this eye's
            // catch-light.
            roiData_t red;
            red.index = -1;
            red.minX = white.minX;
            red.minY = white.minY;
            red.maxX = white.maxX;
            red.maxY = white.maxY;
            if (!SelectBlobRed(redBlobs, red, area, white, sq[k].red, side)) continue;
            // Keeps the chosen label alone; other red patches in the square are not part of the
            // pupil.
            for (int32_t i = 0; i < n; ++i) {
                if (sq[k].red[i] != red.label) sq[k].red[i] = 0;
            }
            ProcessForReplacementRed(sq[k], red, white);
            // The disc replaced covers the pupil; red that the flash left on
            // the iris edge around it would show as a ring.
            detectRed(sq[k], offset, labels);
            // The label plane now holds the mask found after the replacement, so it marks just the
            // red that survived it. Running detectRed earlier would also mark the disc that was
            // already filled.
            const int32_t ring = clearRedRing(sq[k], labels, red, white);
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: red ring pixels cleared %d", "process", ring);
            redFound[k] = 1;
        }
    }

    // White handling.
    int32_t results[2] = {0, 0};
    if (c.whiteEyeCorrectionEnable && bothChosen) {
        // Red in either eye makes both eyes take the ceiling branch; a full white fill would paint
        // over the pupil that the red step has just darkened.
        if (redFound[0] != 0 || redFound[1] != 0) {
            validEye[0] = validEye[1] = false;
            if (!c.blueBrightCorrectionEnable) mBrightEyeMode = false;
        }
        const int32_t search = (redFound[0] != 0 && redFound[1] != 0) ? q + 4 : mEyeDistance / 12;
        int32_t whiteHalf[2];
        for (int32_t k = 0; k < 2; ++k) {
            whiteHalf[k] = std::max(chosen[k]->maxX - chosen[k]->minX, chosen[k]->maxY - chosen[k]->minY) / 2 + 1;
        }
        // Both eyes grow toward the radius of the larger blob, so the filled pupils match in size:
        // halves of 4 and 6 give 8.
        const int32_t commonRadius = std::max(whiteHalf[0], whiteHalf[1]) + 2;
        // The eye with the larger blob goes first, and the left one on a tie. It searches up to
        // the general limit, while the second is held to the larger half plus 4, here 10.
        const int32_t firstEye = whiteHalf[0] < whiteHalf[1] ? 1 : 0;
        for (int32_t run = 0; run < 2; ++run) {
            const int32_t k = run == 0 ? firstEye : 1 - firstEye;
            const int32_t radius = run == 0 ? search : std::max(whiteHalf[0], whiteHalf[1]) + 4;
            results[k] = ProcessForReplacementWhite(sq[k], *chosen[k], lowLimit, validEye[k], q, redFound[k],
                                                    commonRadius, radius);
        }
    }

    // Decision.
    if (!c.whiteEyeCorrectionEnable && c.redEyeCorrectionEnable) {
        // With white handling off nothing has filled the results, so the red findings are reported
        // instead.
        results[0] = redFound[0];
        results[1] = redFound[1];
    }
    // A face is accepted only if both eyes agree: red in both, or no red and a successful white
    // correction in both. Red in a single eye is dropped, although its square has been changed.
    const bool redBoth = redFound[0] != 0 && redFound[1] != 0;
    const bool whiteBoth = redFound[0] == 0 && redFound[1] == 0 && results[0] == 1 && results[1] == 1;
    if (redBoth || whiteBoth) {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s On face %d corrected %d eyes", "process", index, results[0] + results[1]);
        const double eyeDx = e.leftEyeX - e.rightEyeX;
        // A zero horizontal distance yields angle 0 instead of a division by zero.
        const double eyeAngle = eyeDx == 0.0 ? 0.0 : std::atan((e.leftEyeY - e.rightEyeY) / eyeDx);
        // Blob centres are relative to their squares, so the square's origin is added to make the
        // two comparable. The region's own offset can be left out because only differences are
        // used.
        const double pupilLeftX = sq[0].column + chosen[0]->centerX;
        const double pupilLeftY = sq[0].row + chosen[0]->centerY;
        const double pupilRightX = sq[1].column + chosen[1]->centerX;
        const double pupilRightY = sq[1].row + chosen[1]->centerY;
        const double pupilDx = pupilLeftX - pupilRightX;
        const double pupilAngle = pupilDx == 0.0 ? 0.0 : std::atan((pupilLeftY - pupilRightY) / pupilDx);
        // The line through the blobs must follow the line through the eyes. With level eyes and a
        // limit of 30 degrees, pupils 150 apart and 100 different in height give 33.7 degrees and
        // are rejected; a height difference of 40 gives 14.9 and passes.
        if (std::fabs(eyeAngle - pupilAngle) / kPi >= static_cast<double>(c.maxAngleError) / 180.0) {
            KYV_LOGE("%s False risk due to angle difference on face %d - do not replace", "process", index);
        } else {
            // The one place where the region is changed, with the strides used for the copy in.
            for (const EyeSquare_t& s : sq) {
                copy2DfromRoi(mRegionLuma, s.luma, mStride, s.row, s.column, side, side);
                copy2DfromRoi(mRegionCr.get(), s.cr, mRegionWidth, s.row, s.column, side, side);
                copy2DfromRoi(mRegionCb.get(), s.cb, mRegionWidth, s.row, s.column, side, side);
            }
            ++corrected;
        }
    } else {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: No white correction", "process");
    }
    // Appended for rejected faces too, so the entries of face i stay at 2i and 2i + 1 behind
    // whatever the list held before.
    mFaces->results.push_back(results[0]);
    mFaces->results.push_back(results[1]);
    return true;
}

// Fills a disc over the red blob: near black in the inner half, then blending outward to the
// colours sampled at its edge. It works line by line, along rows or, for faces turned by 90
// degrees, along columns. Each line is averaged with the one before to avoid streaks.
void QuorinFlashEyes::ProcessForReplacementRed(EyeSquare_t& sq, const roiData_t& red, const roiData_t& white) const {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s ProcessForReplacementRed Enter", __func__);
    const int32_t s = sq.side;
    // A quarter of height plus width, in whole numbers: a box of 15 by 14 gives radius 7.
    float r = static_cast<float>(((red.maxY - red.minY + 1) + (red.maxX - red.minX + 1)) / 4);
    int32_t cx = red.centerX;
    int32_t cy = red.centerY;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s red radius %.1f", __func__, r);
    const float limit = static_cast<float>(mEyeDistance) / 15.0f;
    // A red blob too large for a pupil has probably run into skin, so its centre is not used
    // either: the disc shrinks to the limit and moves to the catch-light. At eye distance 150 the
    // limit is 10.
    if (r > limit) {
        r = limit;
        cx = white.centerX;
        cy = white.centerY;
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s Adjusted red radius %.1f", __func__, r);
    }
    auto write = [&](int32_t at, double luma, double cr, double cb) {
        sq.luma[at] = clampByte(luma);
        sq.cr[at] = clampByte(cr);
        sq.cb[at] = clampByte(cb);
    };
    bool first = true;
    Samples previous;
    if (mFaceOrientation != 90) {
        const int32_t yEnd = std::min(red.maxY + 1, s - 1);
        for (int32_t y = std::max(red.minY - 1, 0); y <= yEnd; ++y) {
            if (static_cast<float>(y) < cy - r || static_cast<float>(y) > cy + r) continue;
            const float dy = static_cast<float>(cy - y);
            // Half the chord of the disc on this row: radius 7 and dy 3 give the square root of
            // 40, rounded to 6. The maximum with 0 guards the root against a slightly negative
            // value.
            const int32_t half = static_cast<int32_t>(std::lround(std::sqrt(std::max(r * r - dy * dy, 0.0f))));
            const int32_t x0 = std::max(cx - half, 0);
            int32_t x1 = cx + half;
            if (x1 >= s) x1 = s - 1;
            if (x0 >= x1) continue;
            // Sampled just beyond both ends of the chord and before the row is written, so the
            // fill does not feed on itself.
            const Samples current = sampleAt(sq, y * s + std::max(x0 - 1, 0), y * s + std::min(x1 + 1, s - 1));
            // The first row has no predecessor and is averaged with itself.
            if (first) previous = current;
            first = false;
            for (int32_t x = x0; x < x1; ++x) {
                const float fx = static_cast<float>(cx - x);
                const float d = std::sqrt(fx * fx + dy * dy + 1.0f);
                if (d < r / 2.0f) {
                    write(y * s + x, 24, 128, 132);
                    continue;
                }
                const float t = std::clamp(static_cast<float>(x - cx) / static_cast<float>(x0 - x1 + 1), 0.0f, 1.0f);
                // The half makes up for adding two rows of samples. At d = r / 2 the factor is
                // 0.25, which gives half the surrounding luma; at the rim it is 0.5 and gives the
                // full average.
                const float k = 0.5f * std::min(d / r, 1.0f);
                write(y * s + x,
                      k * (t * (current.lumaA + previous.lumaA) + (1 - t) * (current.lumaB + previous.lumaB)),
                      128 + k * (t * (current.crA + previous.crA) + (1 - t) * (current.crB + previous.crB)),
                      128 + k * (t * (current.cbA + previous.cbA) + (1 - t) * (current.cbB + previous.cbB)));
            }
            previous = current;
        }
        return;
    }
    // Faces turned by 90 degrees: columns, between two rows fixed for the blob.
    const int32_t rowA = std::clamp(static_cast<int32_t>(std::min(cy + r, static_cast<float>(red.maxY + 1))) - 1, 0,
                                    s - 1);
    const int32_t rowB = std::clamp(
            static_cast<int32_t>(std::max(cy - r, static_cast<float>(std::max(red.minY - 1, 0)))) + 1, 0, s - 1);
    const int32_t xEnd = std::min(red.maxX + 1, s - 1);
    for (int32_t x = std::max(red.minX - 1, 0); x <= xEnd; ++x) {
        if (static_cast<float>(x) < cx - r || static_cast<float>(x) > cx + r) continue;
        const float dx = static_cast<float>(cx - x);
        const int32_t half = static_cast<int32_t>(std::lround(std::sqrt(std::max(r * r - dx * dx, 0.0f))));
        const int32_t y0 = std::max(cy - half, 0);
        int32_t y1 = cy + half;
        if (y1 >= s) y1 = s - 1;
        if (y0 >= y1) continue;
        const Samples current = sampleAt(sq, rowA * s + x, rowB * s + x);
        if (first) previous = current;
        first = false;
        for (int32_t y = y0; y < y1; ++y) {
            const float dy = static_cast<float>(cy - y);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < r / 2.0f) {
                write(y * s + x, 24, 128, 131);
                continue;
            }
            // Weight of the lower sample: with half 6, three rows below the centre give 3 / 13 =
            // 0.23. Above the centre it clamps to 0 and the upper sample alone counts.
            const float t = std::clamp(static_cast<float>(y - cy) / static_cast<float>(y1 - y0 + 1), 0.0f, 1.0f);
            const float k = 0.5f * std::min(d / r, 1.0f);
            write(y * s + x, k * (t * (current.lumaA + previous.lumaA) + (1 - t) * (current.lumaB + previous.lumaB)),
                  128 + k * (t * (current.crA + previous.crA) + (1 - t) * (current.crB + previous.crB)),
                  128 + k * (t * (current.cbA + previous.cbA) + (1 - t) * (current.cbB + previous.cbB)));
        }
        previous = current;
    }
}

// Neutralises red pixels left around the disc and returns how many it changed. The radius and
// centre must be derived exactly as in ProcessForReplacementRed, or the ring would be searched
// around another disc.
int32_t QuorinFlashEyes::clearRedRing(EyeSquare_t& sq, const uint8_t* redMask, const roiData_t& red,
                                      const roiData_t& white) const {
    const int32_t s = sq.side;
    // The centre and radius of the red replacement.
    float r = static_cast<float>(((red.maxY - red.minY + 1) + (red.maxX - red.minX + 1)) / 4);
    int32_t cx = red.centerX;
    int32_t cy = red.centerY;
    const float limit = static_cast<float>(mEyeDistance) / 15.0f;
    if (r > limit) {
        r = limit;
        cx = white.centerX;
        cy = white.centerY;
    }
    // At least two pixels beyond the disc: radius 7 at eye distance 150 gives the larger of 9 and
    // 15.
    const float reach = std::max(r + 2.0f, static_cast<float>(mEyeDistance) / 10.0f);
    // Rounded up so that the scanned box contains the whole circle; the distance test then trims
    // the corners.
    const int32_t span = static_cast<int32_t>(std::ceil(reach));
    int32_t cleared = 0;
    for (int32_t y = std::max(cy - span, 0); y <= std::min(cy + span, s - 1); ++y) {
        for (int32_t x = std::max(cx - span, 0); x <= std::min(cx + span, s - 1); ++x) {
            const int32_t at = y * s + x;
            if (redMask[at] == 0) continue;
            const float dx = static_cast<float>(x - cx);
            const float dy = static_cast<float>(y - cy);
            if (dx * dx + dy * dy > reach * reach) continue;
            // Moves luma halfway to the dark value used in the disc, 80 becoming 52, so that the
            // iris keeps some texture while the chroma turns neutral.
            sq.luma[at] = static_cast<uint8_t>((sq.luma[at] + 24) / 2);
            sq.cr[at] = 128;
            sq.cb[at] = 128;
            ++cleared;
        }
    }
    return cleared;
}

// Returns 1 when the eye counts as corrected, else 0. An eye that is not valid only has its
// catch-light lowered; a valid one has the whole pupil refilled from the colours of a ring around
// the blob. The thresholded plane must hold just the chosen blob.
int32_t QuorinFlashEyes::ProcessForReplacementWhite(EyeSquare_t& sq, const roiData_t& white, int32_t lowLimit,
                                                    bool valid, int32_t q, int32_t redFound, int32_t commonRadius,
                                                    int32_t searchRadius) const {
    const Kyv_FlashEyeCorrection_Config_t& c = *mConfig;
    const int32_t s = sq.side;
    const int32_t n = s * s;
    const int32_t maxLuma = c.maxLumaIntensity;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Process White size correction %d radius %d search %d", __func__, white.size,
              commonRadius, searchRadius);
    int32_t minX = std::clamp(white.minX, 0, s - 1);
    int32_t maxX = std::clamp(white.maxX, 0, s - 1);
    int32_t minY = std::clamp(white.minY, 0, s - 1);
    int32_t maxY = std::clamp(white.maxY, 0, s - 1);
    if (!valid) {
        // Catch-light: bright pixels of the blob's box down to the ceiling.
        int32_t changed = 0;
        for (int32_t y = minY; y <= maxY; ++y) {
            for (int32_t x = minX; x <= maxX; ++x) {
                const int32_t at = y * s + x;
                // After a red replacement the luma here may already be dark, so the brightness
                // from before is tested instead. A catch-light of 250 that was painted over with
                // 24 comes back at the ceiling, for example 200, and the eye keeps its sparkle.
                const int32_t tested = redFound != 0 ? sq.thresholded[at] : sq.luma[at];
                if (sq.thresholded[at] != 0 && tested > maxLuma) {
                    sq.luma[at] = clampByte(maxLuma);
                    ++changed;
                }
            }
        }
        // At least half the blob and never fewer than 20 pixels must change: a blob of 60 needs
        // 30, one of 13 still needs 20.
        return static_cast<double>(changed) >= std::max(0.5 * white.size, 20.0) ? 1 : 0;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: generate average border values to starts brightness from", __func__);
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: search radius up to %d, white radius %d", __func__, searchRadius, commonRadius);
    const int32_t offset = std::clamp(static_cast<int32_t>(white.meanCr) - 134, 0, 6);
    std::vector<uint8_t> mask(static_cast<size_t>(n));
    std::vector<uint8_t> outer(static_cast<size_t>(n));
    std::vector<uint8_t> ring(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) mask[static_cast<size_t>(i)] = sq.thresholded[i] != 0 ? 1 : 0;
    // Widens the box together with each dilation, clipped to the square, because the ring is
    // scanned only inside this box.
    auto grow = [&]() {
        minX = std::max(minX - 2, 0);
        minY = std::max(minY - 2, 0);
        maxX = std::min(maxX + 2, s - 1);
        maxY = std::min(maxY + 2, s - 1);
    };
    const int32_t h0 = std::max((white.maxX - white.minX + 1) / 2, (white.maxY - white.minY + 1) / 2);
    // Grows a small blob toward the common radius. With a box 5 wide and common radius 8, h0 is 2
    // and there are two repeats: the halves become 4 and 6, and both pass the test half + 1 < 8.
    if (commonRadius - h0 - 1 > 1 && h0 + 1 < commonRadius) {
        const int32_t repeats = std::max((commonRadius - h0 - 1) / 2, 1);
        for (int32_t i = 0; i < repeats; ++i) {
            dilate5C(mask.data(), outer.data(), s);
            grow();
            const int32_t half = std::max((maxX - minX + 1) / 2, (maxY - minY + 1) / 2);
            if (half + 1 < commonRadius) mask = outer;
        }
    }
    // The ring is the dilated mask without the mask itself: the pixels that just surround the
    // glare. It must be rebuilt whenever the mask changes.
    auto makeRing = [&]() {
        dilate5C(mask.data(), ring.data(), s);
        for (int32_t i = 0; i < n; ++i) {
            if (mask[static_cast<size_t>(i)] != 0) ring[static_cast<size_t>(i)] = 0;
        }
    };
    makeRing();
    if (minX < 0 || minY < 0 || maxX >= s || maxY >= s) {
        KYV_LOGE("%s: Region Error X %d %d Y %d %d", __func__, minX, maxX, minY, maxY);
        return 0;
    }
    const bool brightTest = mBrightEyeMode && redFound == 0;
    int64_t sumY = 0, sumCr = 0, sumCb = 0;
    int32_t points = 0;
    int32_t reds = 0;
    // Fixed before any widening, so the loop is bound to end: an extent of 9 allows 2 rounds.
    const int32_t maxRounds = std::max(std::max(maxX - minX, maxY - minY) + 1, 4) / 4;
    // The document's thresholds as given, summed with the offset in 64 bits
    // (a threshold near the int limit must not wrap).
    const int64_t minCr = static_cast<int64_t>(c.minCRDetectionRED) + offset;
    const int64_t minCr2 = static_cast<int64_t>(c.minCRDetectionRED2) + offset;
    for (int32_t round = 0;; ++round) {
        // The sums restart each round, because a wider ring replaces the former one and does not
        // add to it.
        sumY = sumCr = sumCb = 0;
        points = reds = 0;
        for (int32_t y = minY; y <= maxY; ++y) {
            for (int32_t x = minX; x <= maxX; ++x) {
                const int32_t at = y * s + x;
                if (ring[static_cast<size_t>(at)] == 0) continue;
                const int32_t py = sq.luma[at];
                const int32_t pcr = sq.cr[at];
                const int32_t pcb = sq.cb[at];
                // Red pixels are kept out of the averages, or the fill would take on their tint.
                // The bright-eye test uses the second set of limits and drops the luma ceiling,
                // since such eyes are too bright to pass it.
                const bool isRed = brightTest ? (pcr > minCr2 && pcr - py > c.minDeltaYCRRED2 &&
                                                 pcr - pcb > c.minDeltaCBCRRED2)
                                              : (py < lowLimit && pcr > minCr && pcr - pcb > c.minDeltaCBCRRED &&
                                                 pcr - py > c.minDeltaYCRRED);
                if (isRed) {
                    ++reds;
                } else {
                    sumY += py;
                    sumCr += pcr;
                    sumCb += pcb;
                    ++points;
                }
            }
        }
        const int32_t m = std::min(maxX - minX, maxY - minY);
        // Too few usable points with many red ones call for a wider ring. A smaller extent of 12
        // asks for 12 + 6 = 18 points, and the demand is never below 8.
        const bool short_ = reds > 8 && points < std::max((m & ~1) + m / 2, 8);
        const int32_t larger = std::max(maxX - minX, maxY - minY) + 1;
        if (!short_ || larger >= searchRadius || round + 1 >= maxRounds) break;
        std::vector<uint8_t> grown(static_cast<size_t>(n));
        dilate5C(outer.data(), grown.data(), s);
        outer.swap(grown);
        dilate5C(mask.data(), grown.data(), s);
        mask.swap(grown);
        makeRing();
        grow();
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: points for average %d red %d", __func__, points, reds);
    // Without a single usable point there is no colour to fill with; the square has not been
    // changed yet.
    if (points == 0) return 0;
    // Rounds up: a sum of 1001 over 10 points gives 101.
    int32_t target = static_cast<int32_t>((sumY + points - 1) / points);
    // Outside bright-eye mode the pupil may not end up lighter than the dark limit shared by both
    // eyes.
    if (!mBrightEyeMode) target = std::min(target, lowLimit);
    const int32_t crAverage = static_cast<int32_t>((sumCr + points - 1) / points) - 128;
    const int32_t cbAverage = static_cast<int32_t>((sumCb + points - 1) / points) - 128;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: calculated averages on %d points %d %d %d", __func__, points, target, crAverage,
              cbAverage);
    const float radius = static_cast<float>(std::max((maxX - minX + 1) / 2 + 1, (maxY - minY + 1) / 2 + 1));
    const int32_t cx = white.centerX;
    const int32_t cy = white.centerY;
    const float fq = static_cast<float>(q);
    // "max-luma-int" as given: the sum in 64 bits, whose 0.7 share fits an int
    // for every int ceiling.
    const float core = static_cast<float>(
            std::min(maxLuma, static_cast<int32_t>(static_cast<double>(static_cast<int64_t>(maxLuma) + target) * 0.7)));
    bool first = true;
    Samples previous;
    for (int32_t y = minY; y <= maxY; ++y) {
        const float dy = static_cast<float>(cy - y);
        // Rows beyond the radius give a half of 0, which leaves a single pixel at the centre
        // column.
        const float half = std::sqrt(std::max(radius * radius - dy * dy, 0.0f));
        const int32_t x0 = std::max(cx - static_cast<int32_t>(half + 0.5f), 0);
        int32_t x1 = cx + static_cast<int32_t>(half + 0.5f);
        if (x1 >= s) x1 = s - 1;
        if (x1 < x0) continue;
        // A is the left sample, B the right one.
        const Samples current =
                sampleAt(sq, y * s + std::max(x0 - 1, 0), y * s + std::min(x1 + 1, s - 1), false);
        if (first) previous = current;
        first = false;
        for (int32_t x = x0; x <= x1; ++x) {
            const float fx = static_cast<float>(cx - x);
            const float d = std::sqrt(dy * dy + fx * fx);
            // A row of one pixel would divide by zero. Otherwise t runs from 0 at the left end to
            // 1 at the right.
            const float t = x1 == x0 ? 0.0f
                                     : std::clamp(static_cast<float>(x - x0) / static_cast<float>(x1 - x0), 0.0f, 1.0f);
            double luma = 0.0;
            double cr = 0.0;
            double cb = 0.0;
            // Inside q the fill fades from the catch-light's brightness to the target. With q 4,
            // core 168 and target 40, distance 3 gives f = 0.5 and luma 104; up to distance 1 it
            // stays at the core value.
            if (d <= fq) {
                const float f = fq > 0.0f ? std::max((d - 1.0f) / fq, 0.0f) : 0.0f;
                luma = f * target + (1 - f) * core;
                cr = 128 + 0.5 * f * crAverage;
                cb = 128 + 0.5 * f * cbAverage;
            } else {
                // Outside q the fill passes from the target to the samples at the row's ends:
                // radius 7, q 4 and distance 5.5 give g = 0.5. If the radius does not exceed q, g
                // is 1 and the division is avoided.
                const float g = radius > fq ? std::min((d - fq) / (radius - fq), 1.0f) : 1.0f;
                luma = (1 - g) * target +
                       0.5 * g * (t * (current.lumaB + previous.lumaB) + (1 - t) * (current.lumaA + previous.lumaA));
                cr = 128 + 0.5 * (1 - g) * crAverage +
                     0.5 * g * (t * (current.crB + previous.crB) + (1 - t) * (current.crA + previous.crA));
                cb = 128 + 0.5 * (1 - g) * cbAverage +
                     0.5 * g * (t * (current.cbB + previous.cbB) + (1 - t) * (current.cbA + previous.cbA));
            }
            const int32_t at = y * s + x;
            // The ceiling holds for blended pixels too, as bright samples at the edge could
            // otherwise exceed it.
            sq.luma[at] = clampByte(std::min(luma, static_cast<double>(maxLuma)));
            sq.cr[at] = clampByte(cr);
            sq.cb[at] = clampByte(cb);
        }
        previous = current;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: correction done", __func__);
    return 1;
}

}  // namespace kyv
