// KyvRuleOfThirds: face region, gaze votes, thirds candidates and the choice of crop.
#include "KyvRuleOfThirds.h"

#include <climits>
#include <cmath>
#include <cstdlib>

// Looks for a crop that puts the eye point of the main faces on a thirds line. init takes the
// bound as the starting crop and lays the grid in it. process then leads to processFaces, which
// joins the faces into one region, refuses a region that is too large or off the centre, and lets
// findCrop choose the largest candidate that fits. Frames and bound have to be set before init,
// faces and orientation before process. The orientation changes only how tilt is read and which
// families of candidates are tried; coordinates stay those of the frame.
#define LOG_TAG "KyvRuleOfThirds"
#include "KyvAlgDebugIndex.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Cuts towards zero for negative lengths too: 7 gives 3 and -7 gives -3.
int32_t half(int32_t d) {
    return d / 2;
}

// Where each family moves when the frame is turned (one entry per bit,
// 0x01 .. 0x80; 0 drops the family).
constexpr uint32_t kMaskTable[3][8] = {
    {0x08, 0x40, 0x01, 0x20, 0x80, 0x04, 0, 0},  // 90
    {0x08, 0x10, 0x20, 0x01, 0x02, 0x04, 0, 0},  // 180
    {0x04, 0x80, 0x20, 0x01, 0x40, 0x08, 0, 0},  // 270
};

}  // namespace

KyvRuleOfThirds::KyvRuleOfThirds() {
    // The name that tells this rule's crop from the leveler's in KyvComposition's crop map and in
    // ruleType.
    mRule = "ruleOfThirds";
}

KyvRuleOfThirds::~KyvRuleOfThirds() = default;

// Has to run again whenever the bound changes: the centre test in processFaces reads mGridPoints,
// which would otherwise still belong to the old bound.
bool KyvRuleOfThirds::init() {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: E ", __func__);
    if (!mInputFrame || !mOutputFrame) {
        KYV_LOGE("%s: input/output not set", __func__);
        return false;
    }
    // The whole bound is the crop until process finds a better one, and it stays so when process
    // fails.
    mRoi = mRoiBoundFrame;
    mGridPoints = calc3x3GridPoints(mRoiBoundFrame);
    return true;
}

// Returns true only when a crop was chosen. A subject that is missing, too large or off the centre
// is an ordinary false, with mRoi left as init set it.
bool KyvRuleOfThirds::process() {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: E ", __func__);
    if (!processFaces(mInputFrame, mRoi)) return false;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Crop found %s", __func__, mRoi.toString2().c_str());
    return true;
}

// Depends only on whether there are faces, not on the crop that was found.
float KyvRuleOfThirds::calcScore() {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: E ", __func__);
    return mFaces.empty() ? 0.0f : 100.0f;
}

// Returns the crossings in the order top left, top right, bottom left, bottom right, on which
// centredInGrid relies. The thirds are cut to even numbers: a 4000x3000 rectangle at (0,0) gives
// tx 1332 and ty 1000, so the last point is (2664,2000).
std::vector<Kyv_point2D> KyvRuleOfThirds::calc3x3GridPoints(const Kyv_Rect_t& rect) const {
    const int32_t tx = (rect.width / 3) & ~1;
    const int32_t ty = (rect.height / 3) & ~1;
    std::vector<Kyv_point2D> points = {{rect.left + tx, rect.top + ty},
                                       {rect.left + 2 * tx, rect.top + ty},
                                       {rect.left + tx, rect.top + 2 * ty},
                                       {rect.left + 2 * tx, rect.top + 2 * ty}};
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: RuleOfThirds points roi=%s, ptl=%s ptr=%s pbl=%s, pbr=%s", __func__,
              rect.toString2().c_str(), points[0].toString().c_str(), points[1].toString().c_str(),
              points[2].toString().c_str(), points[3].toString().c_str());
    return points;
}

// The limits are strict, so a point exactly on a thirds line is not centred. Without the four
// points that init lays, nothing is.
bool KyvRuleOfThirds::centredInGrid(const Kyv_point2D& c) const {
    if (mGridPoints.size() != 4) return false;
    return mGridPoints[0].x < c.x && c.x < mGridPoints[1].x && mGridPoints[0].y < c.y && c.y < mGridPoints[2].y;
}

// Runs the checks in order and writes mRoi only after the last one has passed. The unnamed
// parameters are not used; faces and bound are taken from the members.
bool KyvRuleOfThirds::processFaces(const sp<KyvPixelFrameData>& /*frame*/, Kyv_Rect_t& /*rect*/) {
    std::vector<camera_face_t> faces = mFaces;
    Kyv_Rect_t roi;
    Kyv_point2D eyePoint;
    int32_t gaze = 0;
    // Fills the region, the eye point and the gaze as well; with a count of 0 they are not set, so
    // the test has to come before their use.
    const int32_t n = findBestFaceRoi(faces, roi, eyePoint, gaze);
    if (n == 0) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: No Good Roi found", __func__);
        return false;
    }
    if (isRoiTooLargeForFrame(roi, mRoiBoundFrame)) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Roi is too large", __func__);
        return false;
    }
    if (!isROICentered(roi)) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Roi not centered", __func__);
        return false;
    }
    Kyv_Rect_t crop;
    if (!findCrop(mRoiBoundFrame, roi, eyePoint, crop, gaze, mOrientation, n)) return false;
    mRoi = crop;
    return true;
}

// Starts from the first face, so the list must not be empty and should be sorted largest first. A
// later face takes over when it has a higher score, its centre lies in the middle of the bound,
// and it has more than 0.9 of the size of the face chosen so far. The size can therefore step
// down: 10000, 9100 and 8200 with rising scores end at 8200, since 9100 > 9000 and 8200 > 8190.
camera_face_t KyvRuleOfThirds::findPrimaryFace(std::vector<camera_face_t>& faces, const Kyv_Rect_t& bound) const {
    // The middle 80 percent on each axis: 4000 wide gives 3200, from 400 to 3600.
    const int32_t w = static_cast<int32_t>(static_cast<float>(bound.width) * 0.8f);
    const int32_t h = static_cast<int32_t>(static_cast<float>(bound.height) * 0.8f);
    Kyv_Rect_t central;
    central.left = bound.left + (bound.width - w) / 2;
    central.top = bound.top + (bound.height - h) / 2;
    central.width = w;
    central.height = h;
    central.right = central.left + w;
    central.bottom = central.top + h;
    camera_face_t primary = faces.front();
    for (const camera_face_t& f : faces) {
        if (static_cast<float>(faceSize(f)) > 0.9f * static_cast<float>(faceSize(primary)) &&
            f.score > primary.score && isAsubsetB(central, center(f))) {
            primary = f;
        }
    }
    return primary;
}

// Joins the primary face and those comparable to it into one region, averages their eye points and
// votes on the gaze. Returns how many faces were counted, 0 for an empty list.
int32_t KyvRuleOfThirds::findBestFaceRoi(std::vector<camera_face_t>& faces, Kyv_Rect_t& roi, Kyv_point2D& eyePoint,
                                         int32_t& gaze) {
    if (faces.empty()) return 0;
    const camera_face_t primary = findPrimaryFace(faces, mRoiBoundFrame);
    const int32_t primarySize = faceSize(primary);
    const int32_t primaryAngle = faceAngle(primary, mOrientation);
    int32_t positive = 0, negative = 0, neutral = 0;
    // The primary face votes here and once more in the loop, so it weighs double. If it is
    // positive and one other face is neutral, the vote is 2 to 1 and the gaze positive; with two
    // neutral faces it is 2 to 2 and the gaze 0.
    if (primaryAngle < -9 || primary.gaze_angle > 0) {
        positive = 1;
    } else if (primaryAngle > 9 || primary.gaze_angle < 0) {
        negative = 1;
    } else {
        neutral = 1;
    }
    int32_t left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
    int64_t sumX = 0, sumY = 0;
    int32_t n = 0;
    for (const camera_face_t& f : faces) {
        const int32_t s = faceSize(f);
        const int32_t a = faceAngle(f, mOrientation);
        // A face counts when it has more than half the primary's size, a score of at least 60 and
        // a tilt within 60 degrees. The id test keeps the primary in whatever its score or tilt,
        // so n is at least 1 after the loop.
        const bool counted = (static_cast<float>(s) > 0.5f * static_cast<float>(primarySize) && f.score >= 60 &&
                              std::abs(a) <= 60) ||
                             f.id == primary.id;
        if (!counted) continue;
        const Kyv_Rect_t head = estimateHeadRect(f);
        left = std::min(left, head.left);
        top = std::min(top, head.top);
        right = std::max(right, head.right);
        bottom = std::max(bottom, head.bottom);
        // The tilt is looked at before the gaze on the positive side: a face at -12 degrees votes
        // positive even if its gaze_angle is negative. Tilts from -9 to 9 leave the vote to the
        // gaze.
        if (a < -9 || f.gaze_angle >= 1) {
            ++positive;
        } else if (a > 9 || f.gaze_angle < 0) {
            ++negative;
        } else {
            ++neutral;
        }
        const Kyv_point2D eye = getFaceEyeLine(f);
        // Summed in 64 bits and divided once at the end, so rounding does not add up over the
        // faces.
        sumX += eye.x;
        sumY += eye.y;
        ++n;
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: numFacesFound=%d, faceAngle=%d primaryFaceAngle=%d", __func__, n, a,
                  primaryAngle);
    }
    if (n == 0) return 0;
    roi = Kyv_Rect_t{left, top, right - left, bottom - top, right, bottom};
    if (n >= 3) {
        const int32_t dw = static_cast<int32_t>(static_cast<double>(roi.width) * 0.05);
        const int32_t dh = static_cast<int32_t>(static_cast<double>(roi.height) * 0.05);
        roi.left -= dw;
        roi.top -= dh;
        roi.width += dw;
        roi.height += dh;
        roi.right = roi.left + roi.width;
        roi.bottom = roi.top + roi.height;
    }
    eyePoint = Kyv_point2D{static_cast<int32_t>(sumX / n), static_cast<int32_t>(sumY / n)};
    // A side has to beat both other counts; a tie falls to 0. findCrop uses only the sign of the
    // value.
    if (positive > neutral && positive > negative) {
        gaze = 45;
    } else if (negative > positive && negative > neutral) {
        gaze = -45;
    } else {
        gaze = 0;
    }
    return n;
}

// Chooses the families to try, takes the candidate with the largest area and accepts it only if it
// differs enough from the bound without being tiny. crop is written on success only.
bool KyvRuleOfThirds::findCrop(const Kyv_Rect_t& bound, const Kyv_Rect_t& roi, const Kyv_point2D& eyePoint,
                               Kyv_Rect_t& crop, int32_t gaze, int32_t orientation, int32_t numFaces) {
    // A side of 0 gives a ratio of 0, which cannot pass the 2.5 limit, instead of a division by
    // zero.
    const float wh = roi.height != 0 ? static_cast<float>(roi.width) / static_cast<float>(roi.height) : 0.0f;
    const float hw = roi.width != 0 ? static_cast<float>(roi.height) / static_cast<float>(roi.width) : 0.0f;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: ratio WH = %.2f ratio HW =  %.2f", __func__, wh, hw);
    uint32_t mask = 0;
    // Three or more faces in a long row or column are centred, because a corner crossing suits one
    // point and not a stretched group. Otherwise a positive gaze puts the eyes on the left line, a
    // negative one on the right line, and a gaze of 0 tries both and lets the area decide.
    if (numFaces >= 3 && (wh > 2.5f || hw > 2.5f)) {
        mask = kTopMiddle;
    } else if (gaze > 0) {
        mask = kUpperLeft;
    } else if (gaze == 0) {
        mask = kUpperLeft | kUpperRight;
    } else {
        mask = kUpperRight;
    }
    // The families are chosen as seen in the upright picture; this turns them into those of the
    // frame as it is stored.
    mask = translateProcessMask(orientation, mask);
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: processMask=0x%x, gazeAngle=%d", __func__, mask, gaze);
    const std::vector<Kyv_Rect_t> candidates = calcThirdsCropCandidates(bound, eyePoint, roi, mask);
    Kyv_Rect_t best;
    // Starting from 0 with a strict comparison keeps the first of equal candidates. With no
    // candidate the area stays 0, the ratio falls below 0.1, and the function returns false
    // without a test of its own.
    int64_t bestArea = 0;
    for (const Kyv_Rect_t& c : candidates) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: considering candidate: %s", __func__, c.toString2().c_str());
        const int64_t area = static_cast<int64_t>(c.width) * c.height;
        if (area > bestArea) {
            bestArea = area;
            best = c;
            KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: elevating candidate: %s", __func__, c.toString2().c_str());
        }
    }
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: best crop candidate: %s", __func__, best.toString2().c_str());
    const int64_t boundArea = std::max<int64_t>(1, static_cast<int64_t>(bound.width) * bound.height);
    // For a 4000x3000 bound, a crop of 2400x1800 has the ratio 4320000 / 12000000 = 0.36 and is
    // taken. Below 0.1 too little of the picture would be left, above 0.9 the crop would hardly
    // change it.
    const float ratio = static_cast<float>(bestArea) / static_cast<float>(boundArea);
    if (ratio < 0.1f) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: crop is too different (%d,%d) -> (%d,%d)", __func__, bound.width, bound.height,
                  best.width, best.height);
        return false;
    }
    if (ratio > 0.9f) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: crop is too similar (%d,%d) -> (%d,%d)", __func__, bound.width, bound.height,
                  best.width, best.height);
        return false;
    }
    crop = best;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: cropping %s -> %s", __func__, bound.toString2().c_str(), crop.toString2().c_str());
    return true;
}

// Moves each set bit through the table row of the orientation; orientation 0 passes the mask on
// unchanged. At 180, a mask of 0x09 has bits 0 and 3, which become 0x08 and 0x01, so it is 0x09
// again. An unsupported orientation gives 0, which leaves findCrop without candidates.
uint32_t KyvRuleOfThirds::translateProcessMask(int32_t orientation, uint32_t mask) {
    int row = -1;
    switch (orientation) {
        case 0:
            break;
        case 90:
            row = 0;
            break;
        case 180:
            row = 1;
            break;
        case 270:
            row = 2;
            break;
        default:
            KYV_LOGE("%s: orientation not supported %d", __func__, orientation);
            return 0;
    }
    uint32_t translated = row < 0 ? mask : 0;
    for (int bit = 0; row >= 0 && bit < 8; ++bit) {
        if ((mask & (1u << bit)) != 0) translated |= kMaskTable[row][bit];
    }
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s:orientation=%d, original mask=0x%x, translated mask=0x%x,", __func__, orientation, mask,
              translated);
    return translated;
}

KyvRuleOfThirds::CropPair KyvRuleOfThirds::createCropPair(const std::string& name, const Kyv_Rect_t& rect) {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: %s: %s", "createCropPair", name.c_str(), rect.toString2().c_str());
    return CropPair(name, rect);
}

// Builds the crops of the families in the mask with the aspect of the bound and then keeps those
// that lie inside the bound and hold the whole roi. The result may be empty.
std::vector<Kyv_Rect_t> KyvRuleOfThirds::calcThirdsCropCandidates(const Kyv_Rect_t& bound, const Kyv_point2D& p,
                                                                  const Kyv_Rect_t& roi, uint32_t mask) const {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: poi=(%d,%d) roi=lt(%d,%d) wh(%d,%d) frame=%s", __func__, p.x, p.y, roi.left, roi.top,
              roi.width, roi.height, bound.toString2().c_str());
    // R and B are read from the fields, so the caller has to fill in right and bottom of the
    // bound.
    const int32_t L = bound.left, T = bound.top, R = bound.right, B = bound.bottom;
    // An empty bound does not get this far in a run, because isRoiTooLargeForFrame refuses it
    // first; byWidth divides by r and depends on that.
    const float r = bound.height != 0 ? static_cast<float>(bound.width) / static_cast<float>(bound.height) : 1.0f;
    // a sets the width (3a wide, 3b tall) or the height (3a tall, 3b wide).
    const auto byWidth = [&](int32_t a, int32_t topThirds, int32_t leftThirds) {
        // b is one third of the height that goes with a, so p lands leftThirds thirds from the
        // left and topThirds from the top. The parameter order differs from byHeight, which takes
        // leftThirds first; swapped arguments would still compile.
        const int32_t b = static_cast<int32_t>(static_cast<float>(a) / r);
        Kyv_Rect_t c;
        c.left = p.x - leftThirds * a;
        c.top = p.y - topThirds * b;
        c.width = 3 * a;
        c.height = 3 * b;
        c.right = c.left + c.width;
        c.bottom = c.top + c.height;
        return c;
    };
    const auto byHeight = [&](int32_t a, int32_t leftThirds, int32_t topThirds) {
        const int32_t b = static_cast<int32_t>(r * static_cast<float>(a));
        Kyv_Rect_t c;
        c.left = p.x - leftThirds * b;
        c.top = p.y - topThirds * a;
        c.width = 3 * b;
        c.height = 3 * a;
        c.right = c.left + c.width;
        c.bottom = c.top + c.height;
        return c;
    };
    const auto finish = [](Kyv_Rect_t c) {
        // The middle families move left or top after the crop was built, and the filter below
        // reads right and bottom, so these have to be worked out again.
        c.right = c.left + c.width;
        c.bottom = c.top + c.height;
        return c;
    };
    std::vector<CropPair> table;
    if (mask & kTopMiddle) {
        // With the bound at left 0 the crop is one and a half times as wide as the roi: 600 wide
        // gives a = (600 + 300) / 3 = 300 and a crop of 900.
        const int32_t a = (roi.width - L + half(roi.width)) / 3;
        Kyv_Rect_t c = byWidth(a, 1, 0);
        // Centres the crop on the eye point sideways; from byWidth it keeps the eyes on the upper
        // thirds line.
        c.left = p.x - half(3 * a);
        table.push_back(createCropPair("tm-top", finish(c)));
    }
    if (mask & kBottomMiddle) {
        const int32_t a = (roi.width - L + half(roi.width)) / 3;
        // Two thirds above the eye point put it on the lower line.
        Kyv_Rect_t c = byWidth(a, 2, 0);
        c.left = p.x - half(3 * a);
        table.push_back(createCropPair("bm-bottom", finish(c)));
    }
    if (mask & kMiddleLeft) {
        const int32_t a = (roi.height - T + half(roi.height)) / 3;
        // The same with the axes exchanged: the eyes go on the left line, and the 0 for topThirds
        // is only a filler, as top is set on the next line.
        Kyv_Rect_t c = byHeight(a, 1, 0);
        c.top = p.y - half(3 * a);
        table.push_back(createCropPair("ml-left", finish(c)));
    }
    if (mask & kMiddleRight) {
        const int32_t a = (roi.height - T + half(roi.height)) / 3;
        Kyv_Rect_t c = byHeight(a, 2, 0);
        c.top = p.y - half(3 * a);
        table.push_back(createCropPair("ml-right", finish(c)));
    }
    // Corner families: horizontal and vertical thirds index of the eye point
    // (1 or 2), and the lengths that reach each edge of the bound.
    struct Corner {
        uint32_t bit;
        const char* prefix;
        int32_t hx, vy;
    };
    // hx and vy count the thirds from the left and from the top, so the right families have hx 2
    // and the lower ones vy 2.
    const Corner corners[] = {
        {kUpperLeft, "ul", 1, 1}, {kUpperRight, "ur", 2, 1}, {kLowerLeft, "bl", 1, 2}, {kLowerRight, "br", 2, 2}};
    for (const Corner& k : corners) {
        if ((mask & k.bit) == 0) continue;
        const std::string prefix = k.prefix;
        // The eye point is k.hx thirds from the left: the crop reaching the
        // left edge has a = (p.x - L) / k.hx, the one reaching the right edge
        // a = (R - p.x) / (3 - k.hx); likewise vertically.
        const int32_t fromLeft = k.hx == 1 ? p.x - L : half(p.x - L);
        const int32_t fromRight = k.hx == 1 ? half(R - p.x) : R - p.x;
        const int32_t fromTop = k.vy == 1 ? p.y - T : half(p.y - T);
        const int32_t fromBottom = k.vy == 1 ? half(B - p.y) : B - p.y;
        // Example: a 3000x2000 bound at (0,0), eyes at (900,700), upper left. FromLeftR has a =
        // 900 and b = 600, a crop of 2700x1800 at (0,100) that fits. FromRightR has a = 1050 and
        // would start at 900 - 1050 = -150, so the filter drops it. Each of the four touches one
        // edge of the bound, up to rounding, and the others decide whether it fits.
        table.push_back(createCropPair(prefix + "FromLeftR", byWidth(fromLeft, k.vy, k.hx)));
        table.push_back(createCropPair(prefix + "FromRightR", byWidth(fromRight, k.vy, k.hx)));
        table.push_back(createCropPair(prefix + "FromTopR", byHeight(fromTop, k.hx, k.vy)));
        table.push_back(createCropPair(prefix + "FromBottomR", byHeight(fromBottom, k.hx, k.vy)));
    }
    std::vector<Kyv_Rect_t> kept;
    // A crop that does not fit is dropped, not clipped or moved, since either would take the eye
    // point off its thirds line.
    for (const CropPair& entry : table) {
        const Kyv_Rect_t& c = entry.second;
        const std::string text = c.toString2();
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Processing: %s", __func__, entry.first.c_str());
        if (!(c.left >= L && c.left <= roi.left)) {
            KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: discard prelim left: %s", __func__, text.c_str());
            continue;
        }
        if (!(c.right <= R && c.right >= roi.left + roi.width)) {
            KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: discard prelim right: %s", __func__, text.c_str());
            continue;
        }
        if (!(c.top >= T && c.top <= roi.top)) {
            KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: discard prelim top: %s", __func__, text.c_str());
            continue;
        }
        if (!(c.bottom <= B && c.bottom >= roi.top + roi.height)) {
            KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: discard prelim bottom: %s", __func__, text.c_str());
            continue;
        }
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Added as candidate: %s : %s", __func__, entry.first.c_str(), text.c_str());
        kept.push_back(c);
    }
    return kept;
}

// The limit is one eighth of the frame: for 4000x3000 it is 1500000, so 1200x1000 passes and
// 1500x1100 is too large. A frame without area counts as too large, which also avoids the division
// by zero.
bool KyvRuleOfThirds::isRoiTooLargeForFrame(const Kyv_Rect_t& roi, const Kyv_Rect_t& frame) const {
    const float frameArea = static_cast<float>(frame.width) * static_cast<float>(frame.height);
    if (frameArea <= 0.0f) return true;
    return static_cast<float>(roi.width) * static_cast<float>(roi.height) / frameArea > 0.125f;
}

// Takes the centre from left and width, so right and bottom need not be filled in.
bool KyvRuleOfThirds::isROICentered(const Kyv_Rect_t& roi) const {
    return centredInGrid(Kyv_point2D{roi.left + roi.width / 2, roi.top + roi.height / 2});
}

// Tests the rectangle of the face itself, while processFaces tests the region made from head
// estimates.
bool KyvRuleOfThirds::isFaceCentered(const camera_face_t& face) const {
    return isROICentered(getFaceRect(face));
}

// Places point on a crossing of a 3a by 3b crop, with i and j counting the lines from 0. For the
// point (900,700), a 300, b 200, i 1 and j 0, left is 900 - 600 = 300 and top 700 - 200 = 500, a
// crop of 900x600.
Kyv_Rect_t KyvRuleOfThirds::getBaseCrop(const Kyv_point2D& point, int32_t a, int32_t b, int32_t i, int32_t j) {
    Kyv_Rect_t c;
    c.left = point.x - a * (i + 1);
    c.top = point.y - b * (j + 1);
    c.width = 3 * a;
    c.height = 3 * b;
    c.right = c.left + c.width;
    c.bottom = c.top + c.height;
    return c;
}

}  // namespace kyv
