// ClearSightProcess: registration by a coarse-to-fine global shift and the colour/mono fusion over the stereo core.
#include "ClearSightProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KyvStereoCalibration.h"
#include "KyvStereoMatcher.h"

namespace {

// Lines up the frames of a burst and then merges a colour and a mono burst into one NV12/NV21
// picture. Registration searches one global shift over a luma pyramid, writes the shifted planes
// and reports through the record. The engine stores the addresses of such planes and the tuning,
// and reads the pixels when the fuse call runs, so registration has to be finished by then. The
// fuse call averages each burst, asks the stereo matcher for a disparity map, warps the mono luma
// into the colour view and mixes the low and high frequencies pixel by pixel. It leaves its
// verdict in the engine's fused flag, which a separate query reads until the next fuse call.
constexpr int kMinLongSide = 640;
constexpr int kMinShortSide = 480;
constexpr int kCoarsestMinSide = 60;  // the pyramid stops before a side drops below
constexpr int kMaxLevels = 4;
constexpr int kCoarseRadius = 6;     // search radius at the coarsest level
constexpr int kSampleStep = 2;       // every other pixel of every other row is compared
constexpr int kLowPassRadius = 4;    // box radius of the fusion's low-pass
constexpr float kFusedShare = 0.5f;  // matched share of the pixels that counts as fused
constexpr const char* kVersion = "kyv-clearsight 1.0.0";

// Orientation does not matter: 480 x 640 passes like 640 x 480, while 640 x 478 fails on the
// shorter side. Both sides must be even because the chroma plane holds one pair for every 2 x 2
// luma pixels.
bool sizeOk(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
           std::max(width, height) >= kMinLongSide && std::min(width, height) >= kMinShortSide;
}

// A tightly packed 8-bit plane: rows follow each other without padding, so the width is also the
// stride. The accessor does no bounds check; callers clamp or limit their coordinates first.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// Copies row by row to drop the stride's padding. The result owns its pixels, so later writes to
// the source buffer do not reach it.
Plane copyPlane(const uint8_t* data, int width, int height, int stride) {
    Plane p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        std::memcpy(&p.px[static_cast<size_t>(y) * width], data + static_cast<size_t>(y) * stride, width);
    }
    return p;
}

// Each output pixel is the mean of a 2 x 2 block; an odd last column or row is dropped.
Plane halve(const Plane& in) {
    Plane out{in.width / 2, in.height / 2, {}};
    out.px.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int sum = in.at(2 * x, 2 * y) + in.at(2 * x + 1, 2 * y) + in.at(2 * x, 2 * y + 1) +
                            in.at(2 * x + 1, 2 * y + 1);
            // Adding 2 before the division rounds to nearest: 10, 11, 11, 11 sum to 43 and give
            // 11, where plain division would give 10.
            out.px[static_cast<size_t>(y) * out.width + x] = static_cast<uint8_t>((sum + 2) / 4);
        }
    }
    return out;
}

// Mean absolute difference between reference (x, y) and source (x + dx, y + dy)
// over their overlap; the largest double when they do not overlap.
double shiftCost(const Plane& ref, const Plane& src, int dx, int dy, int step) {
    // The bounds keep both (x, y) and (x + dx, y + dy) inside their planes. With both widths 100,
    // dx = 10 compares x from 0 to 89 and dx = -10 compares x from 10 to 99.
    const int x0 = std::max(0, -dx), x1 = std::min(ref.width, src.width - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(ref.height, src.height - dy);
    // The overlap has to cover at least half the reference's width and half its height. Otherwise
    // a large shift could win on a thin strip that happens to look alike.
    if (x1 - x0 < ref.width / 2 || y1 - y0 < ref.height / 2) return std::numeric_limits<double>::max();
    uint64_t sum = 0, count = 0;
    for (int y = y0; y < y1; y += step) {
        for (int x = x0; x < x1; x += step) {
            sum += static_cast<uint64_t>(std::abs(ref.at(x, y) - src.at(x + dx, y + dy)));
            ++count;
        }
    }
    // Dividing by the number of compared pixels makes shifts with different overlaps comparable.
    return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : std::numeric_limits<double>::max();
}

// The best shift within radius of (cx, cy).
void searchShift(const Plane& ref, const Plane& src, int radius, int step, int& cx, int& cy, double& best) {
    // The winner is held apart because the loop bounds read cx and cy; changing those during the
    // scan would move the search window.
    int bx = cx, by = cy;
    best = std::numeric_limits<double>::max();
    for (int dy = cy - radius; dy <= cy + radius; ++dy) {
        for (int dx = cx - radius; dx <= cx + radius; ++dx) {
            const double c = shiftCost(ref, src, dx, dy, step);
            // The strict comparison keeps the first candidate scanned when costs are equal.
            if (c < best) best = c, bx = dx, by = dy;
        }
    }
    cx = bx;
    cy = by;
}

// Separable box mean of radius r (edges repeated).
std::vector<float> boxMean(const std::vector<float>& in, int width, int height, int r) {
    std::vector<float> tmp(in.size()), out(in.size());
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    for (int y = 0; y < height; ++y) {
        const float* row = &in[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            float s = 0.0f;
            for (int k = -r; k <= r; ++k) s += row[std::clamp(x + k, 0, width - 1)];
            tmp[static_cast<size_t>(y) * width + x] = s * norm;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float s = 0.0f;
            for (int k = -r; k <= r; ++k) s += tmp[static_cast<size_t>(std::clamp(y + k, 0, height - 1)) * width + x];
            out[static_cast<size_t>(y) * width + x] = s * norm;
        }
    }
    return out;
}

// Rounds to nearest and then limits, so 254.6 becomes 255, 300 becomes 255 and -3 becomes 0. The
// clamp comes before the cast because a value out of range would wrap in a byte. The long literals
// match the return type of lround, as std::clamp needs one common type.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// NaN fails both comparisons and is therefore refused as well.
bool inUnit(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

// Works on private copies of the source planes, so the search and the shifted output never read
// pixels already overwritten. The arguments are all checked before the first destination byte is
// written.
bool clearsight_Uj9y4IUePe(const uint8_t* referenceLuma, const uint8_t* sourceLuma,
                           const uint8_t* sourceChroma, int width, int height, int referenceStride,
                           int sourceLumaStride, int sourceChromaStride, uint8_t* destinationLuma,
                           uint8_t* destinationChroma, int destinationLumaStride,
                           int destinationChromaStride, float* record) {
    if (record == nullptr) return false;
    // Set ahead of the other checks, so a refused call still leaves a record that says not
    // registered.
    record[0] = 0.0f;
    record[5] = 1.0f;
    if (referenceLuma == nullptr || sourceLuma == nullptr || sourceChroma == nullptr ||
        destinationLuma == nullptr || destinationChroma == nullptr) {
        return false;
    }
    // With the reference as its own source, only the in-place case is accepted.
    if (referenceLuma == sourceLuma && destinationLuma != sourceLuma) return false;
    if (!sizeOk(width, height)) return false;
    if (referenceStride < width || sourceLumaStride < width || sourceChromaStride < width ||
        destinationLumaStride < width || destinationChromaStride < width) {
        return false;
    }

    // Pyramids of both lumas; the coarsest level is searched widely, each
    // finer one around twice the shift found below it.
    std::vector<Plane> ref{copyPlane(referenceLuma, width, height, referenceStride)};
    std::vector<Plane> src{copyPlane(sourceLuma, width, height, sourceLumaStride)};
    // Both pyramids grow together, so equal indices mean equal sizes. A 640 x 480 frame gives 320
    // x 240, 160 x 120 and 80 x 60, four levels in all. The smallest accepted side, 480, already
    // reaches the level limit.
    while (static_cast<int>(ref.size()) < kMaxLevels &&
           std::min(ref.back().width, ref.back().height) / 2 >= kCoarsestMinSide) {
        ref.push_back(halve(ref.back()));
        src.push_back(halve(src.back()));
    }
    int dx = 0, dy = 0;
    double cost = 0.0;
    for (int level = static_cast<int>(ref.size()) - 1; level >= 0; --level) {
        const bool coarsest = level == static_cast<int>(ref.size()) - 1;
        // One pixel at a level spans two at the next finer one, so the shift doubles before it is
        // refined by one pixel either way. A coarsest shift of 6 can thus grow to 13, 27 and
        // finally 55 pixels, the largest shift that can be found on each axis.
        if (!coarsest) dx *= 2, dy *= 2;
        // Only the full-size level skips pixels, comparing about a quarter of them to save time.
        // It runs last, so the cost left over for the record is the full-size one.
        searchShift(ref[level], src[level], coarsest ? kCoarseRadius : 1, level == 0 ? kSampleStep : 1, dx, dy,
                    cost);
    }

    // The shifted frame; the source's planes were copied (luma) or are copied
    // now (chroma), so the destination may be the source.
    const int chromaRows = height / 2;
    // A chroma row holds width / 2 interleaved pairs, hence width bytes, and there are half as
    // many rows as in the luma.
    const Plane chroma = copyPlane(sourceChroma, width, chromaRows, sourceChromaStride);
    const Plane& luma = src[0];
    for (int y = 0; y < height; ++y) {
        // The destination takes its pixel from y + dy, the same direction in which the search
        // compared the frames; the clamp repeats the border row where the source has none.
        const int sy = std::clamp(y + dy, 0, height - 1);
        uint8_t* out = destinationLuma + static_cast<size_t>(y) * destinationLumaStride;
        for (int x = 0; x < width; ++x) out[x] = luma.at(std::clamp(x + dx, 0, width - 1), sy);
    }
    // Chroma has half the resolution, so the shift is halved, rounding down for both signs: 3
    // gives 1 and -3 gives -2. Integer division would turn -3 into -1.
    const int cdx = static_cast<int>(std::floor(dx / 2.0)), cdy = static_cast<int>(std::floor(dy / 2.0));
    for (int y = 0; y < chromaRows; ++y) {
        const int sy = std::clamp(y + cdy, 0, chromaRows - 1);
        uint8_t* out = destinationChroma + static_cast<size_t>(y) * destinationChromaStride;
        for (int x = 0; x < width / 2; ++x) {
            // The shift counts whole pairs, so the two chroma bytes keep their order and the same
            // code serves NV12 and NV21.
            const int sx = std::clamp(x + cdx, 0, width / 2 - 1);
            out[2 * x] = chroma.at(2 * sx, sy);
            out[2 * x + 1] = chroma.at(2 * sx + 1, sy);
        }
    }
    record[0] = 1.0f;
    record[1] = static_cast<float>(dx);
    record[2] = static_cast<float>(dy);
    record[3] = static_cast<float>(cost);
    record[4] = static_cast<float>(ref.size());
    return true;
}

const char* cpcommon_jtQq0GW21f() { return kVersion; }

namespace qrcp {

// Holds the addresses of the planes, not their pixels, and owns only its vectors and the
// calibration text. The three address lists each have pairCount entries, which the fuse loops rely
// on.
struct ClearSightProcess::Engine {
    int pairCount = 0;
    std::vector<const uint8_t*> colorLuma, colorChroma, monoLuma;
    int colorWidth = 0, colorHeight = 0, colorLumaStride = 0, colorChromaStride = 0;
    int monoWidth = 0, monoHeight = 0, monoStride = 0;
    std::string calibration;
    float brightness = 0.0f, smoothing = 0.0f, nonFusionSharpness = 0.0f;
    bool fused = false;
};

// A refusal is not thrown but shows as a null mEngine. The fuse call, the query and the release
// all accept that null.
ClearSightProcess::ClearSightProcess(int pairCount, uint8_t* const* colorLuma, uint8_t* const* colorChroma,
                                     int colorWidth, int colorHeight, int colorLumaStride,
                                     int colorChromaStride, float* const* colorRecords,
                                     uint8_t* const* monoLuma, int monoWidth, int monoHeight, int monoStride,
                                     float* const* monoRecords, const uint8_t* calibrationData,
                                     int calibrationSize, int monoExposureMs, int monoIso,
                                     float brightnessIntensity, float smoothingIntensity,
                                     bool verticallyAlignedSensor, float nonFusionSharpness)
    : mEngine(_6e9YUjdsEf(pairCount, colorLuma, colorChroma, colorWidth, colorHeight, colorLumaStride,
                          colorChromaStride, colorRecords, monoLuma, monoWidth, monoHeight, monoStride,
                          monoRecords, calibrationData, calibrationSize, monoExposureMs, monoIso,
                          brightnessIntensity, smoothingIntensity, verticallyAlignedSensor,
                          nonFusionSharpness)) {}

ClearSightProcess::~ClearSightProcess() { _n3CLqZqB74(mEngine); }

// Checks everything before allocating, so a refusal leaves nothing to release. The caller owns the
// returned engine and hands it back through _n3CLqZqB74.
ClearSightProcess::Engine* ClearSightProcess::_6e9YUjdsEf(
        int pairCount, uint8_t* const* colorLuma, uint8_t* const* colorChroma, int colorWidth, int colorHeight,
        int colorLumaStride, int colorChromaStride, float* const* colorRecords, uint8_t* const* monoLuma,
        int monoWidth, int monoHeight, int monoStride, float* const* monoRecords, const uint8_t* calibrationData,
        int calibrationSize, int /*monoExposureMs*/, int /*monoIso*/, float brightnessIntensity,
        float smoothingIntensity, bool /*verticallyAlignedSensor*/, float nonFusionSharpness) {
    if (!inUnit(brightnessIntensity) || !inUnit(smoothingIntensity) || !inUnit(nonFusionSharpness)) return nullptr;
    if (pairCount < 1 || colorLuma == nullptr || colorChroma == nullptr || monoLuma == nullptr ||
        colorRecords == nullptr || monoRecords == nullptr) {
        return nullptr;
    }
    // A single missing plane or record refuses the whole burst, so the fuse loops can read every
    // entry without checking again.
    for (int i = 0; i < pairCount; ++i) {
        if (colorLuma[i] == nullptr || colorChroma[i] == nullptr || monoLuma[i] == nullptr ||
            colorRecords[i] == nullptr || monoRecords[i] == nullptr) {
            return nullptr;
        }
    }
    if (!sizeOk(colorWidth, colorHeight) || colorLumaStride < colorWidth || colorChromaStride < colorWidth ||
        !sizeOk(monoWidth, monoHeight) || monoStride < monoWidth) {
        return nullptr;
    }
    if (calibrationData == nullptr || calibrationSize <= 0) return nullptr;

    // The smart pointer frees the engine if one of the following copies throws; ownership passes
    // to the caller only at the end.
    auto engine = std::make_unique<Engine>();
    engine->pairCount = pairCount;
    engine->colorLuma.assign(colorLuma, colorLuma + pairCount);
    engine->colorChroma.assign(colorChroma, colorChroma + pairCount);
    engine->monoLuma.assign(monoLuma, monoLuma + pairCount);
    engine->colorWidth = colorWidth;
    engine->colorHeight = colorHeight;
    engine->colorLumaStride = colorLumaStride;
    engine->colorChromaStride = colorChromaStride;
    engine->monoWidth = monoWidth;
    engine->monoHeight = monoHeight;
    engine->monoStride = monoStride;
    // The length is given explicitly, so the calibration bytes need no terminating zero, and the
    // caller's buffer is not needed afterwards.
    engine->calibration.assign(reinterpret_cast<const char*>(calibrationData), static_cast<size_t>(calibrationSize));
    engine->brightness = brightnessIntensity;
    engine->smoothing = smoothingIntensity;
    engine->nonFusionSharpness = nonFusionSharpness;
    return engine.release();
}

// Everything that can refuse the call comes before the first write, so a false result leaves both
// the destination and the good region alone. True means a picture was written, not that enough of
// it matched; _cPEGM4QdbQ answers that.
bool ClearSightProcess::_w992DfTESf(Engine* engine, uint8_t* destinationLuma, uint8_t* destinationChroma,
                                    int width, int height, int lumaStride, int chromaStride, unsigned& goodX,
                                    unsigned& goodY, unsigned& goodWidth, unsigned& goodHeight) {
    if (engine == nullptr || destinationLuma == nullptr || destinationChroma == nullptr) return false;
    // Cleared before the size checks and the matching, so a call that fails there does not leave
    // an earlier success showing.
    engine->fused = false;
    const int cw = engine->colorWidth, ch = engine->colorHeight;
    if (cw < 2 || ch < 2 || cw > lumaStride || cw > chromaStride || width != cw || height != ch) return false;
    const int mw = engine->monoWidth, mh = engine->monoHeight;
    const size_t colorPixels = static_cast<size_t>(cw) * ch, monoPixels = static_cast<size_t>(mw) * mh;
    // Each frame adds its share: with three pairs, values 10, 11 and 12 average to 11. The sums
    // stay in float to keep the fractions gained by averaging.
    const float perPair = 1.0f / static_cast<float>(engine->pairCount);

    // Burst averages.
    std::vector<float> colorY(colorPixels, 0.0f), monoY(monoPixels, 0.0f);
    // Averaged byte by byte in interleaved order, so the two chroma components never mix.
    std::vector<float> colorUV(static_cast<size_t>(cw) * (ch / 2), 0.0f);
    for (int i = 0; i < engine->pairCount; ++i) {
        for (int y = 0; y < ch; ++y) {
            const uint8_t* row = engine->colorLuma[i] + static_cast<size_t>(y) * engine->colorLumaStride;
            for (int x = 0; x < cw; ++x) colorY[static_cast<size_t>(y) * cw + x] += row[x] * perPair;
        }
        for (int y = 0; y < ch / 2; ++y) {
            const uint8_t* row = engine->colorChroma[i] + static_cast<size_t>(y) * engine->colorChromaStride;
            for (int x = 0; x < cw; ++x) colorUV[static_cast<size_t>(y) * cw + x] += row[x] * perPair;
        }
        for (int y = 0; y < mh; ++y) {
            const uint8_t* row = engine->monoLuma[i] + static_cast<size_t>(y) * engine->monoStride;
            for (int x = 0; x < mw; ++x) monoY[static_cast<size_t>(y) * mw + x] += row[x] * perPair;
        }
    }

    // Match the mono view to the colour view.
    std::vector<uint8_t> colorBytes(colorPixels), monoBytes(monoPixels);
    // The matcher gets rounded bytes, while the fusion below goes on with the float averages.
    std::transform(colorY.begin(), colorY.end(), colorBytes.begin(), toByte);
    std::transform(monoY.begin(), monoY.end(), monoBytes.begin(), toByte);
    // Colour is the primary image, so the disparity map lies in the colour view. Both images carry
    // luma only and point into the byte vectors, which must outlive the matching.
    kyv::Kyv_stereoImage_t primary{colorBytes.data(), cw, nullptr, 0, cw, ch};
    kyv::Kyv_stereoImage_t second{monoBytes.data(), mw, nullptr, 0, mw, mh};
    kyv::Kyv_stereoCalibration_t calibration;
    calibration.parse(engine->calibration);
    const kyv::Kyv_stereoAlignment_t alignment = calibration.alignmentFor(cw, ch);
    kyv::Kyv_disparityMap_t map;
    if (kyv::KyvStereoMatcher::compute(primary, second, alignment, kyv::Kyv_stereoParams_t{}, map) !=
        kyv::KYV_STEREO_OK) {
        return false;
    }

    // The mono luma moved into the colour view (bilinear), and where it matched.
    std::vector<float> warped(colorPixels, 0.0f);
    std::vector<uint8_t> matched(colorPixels, 0);
    // Converts colour pixels to mono pixels, as the two sensors may differ in size.
    const float sx = static_cast<float>(mw) / cw, sy = static_cast<float>(mh) / ch;
    // The side of the second camera decides in which direction the disparity moves a point.
    const float side = alignment.secondOnLeft ? 1.0f : -1.0f;
    for (int y = 0; y < ch; ++y) {
        // One map cell covers factor colour pixels per axis. The limit catches a remainder at the
        // border: with factor 4, width 1002 and a map 250 wide, x = 1001 would give cell 250 and
        // is held at 249.
        const int my = std::min(y / map.factor, map.height - 1);
        for (int x = 0; x < cw; ++x) {
            const int mx = std::min(x / map.factor, map.width - 1);
            const float d = map.disparityAt(mx, my) * static_cast<float>(map.factor);
            // Disparity and offset are applied in colour pixels and scaled afterwards. With x =
            // 1000, d = 20, side = -1, no offset and a mono view half as wide, the point lies at
            // 980 * 0.5 = 490.
            const float fx = (x + side * d + alignment.offsetX) * sx;
            const float fy = (y + alignment.offsetY) * sy;
            const size_t i = static_cast<size_t>(y) * cw + x;
            const bool inside = fx >= 0.0f && fx <= mw - 1 && fy >= 0.0f && fy <= mh - 1;
            // A pixel counts as matched only if the map marks its cell valid and its position
            // falls inside the mono frame.
            matched[i] = inside && map.valid[static_cast<size_t>(my) * map.width + mx] != 0 ? 1 : 0;
            // Unmatched pixels get a value too, taken from the nearest border if they fall
            // outside. The box mean below reads them as neighbours of matched pixels, and zeros
            // there would darken the low-pass.
            const float cx = std::clamp(fx, 0.0f, static_cast<float>(mw - 1));
            const float cy = std::clamp(fy, 0.0f, static_cast<float>(mh - 1));
            const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
            // On the last column or row the second sample falls back to the first, which keeps the
            // read inside the plane.
            const int x1 = std::min(x0 + 1, mw - 1), y1 = std::min(y0 + 1, mh - 1);
            const float ax = cx - x0, ay = cy - y0;
            // Weights by the fractional position: samples 100 and 120 with ax = 0.25 give 105.
            const float top = monoY[static_cast<size_t>(y0) * mw + x0] * (1 - ax) + monoY[static_cast<size_t>(y0) * mw + x1] * ax;
            const float bottom = monoY[static_cast<size_t>(y1) * mw + x0] * (1 - ax) + monoY[static_cast<size_t>(y1) * mw + x1] * ax;
            warped[i] = top * (1 - ay) + bottom * ay;
        }
    }

    // Fusion.
    const std::vector<float> colorLow = boxMean(colorY, cw, ch, kLowPassRadius);
    const std::vector<float> monoLow = boxMean(warped, cw, ch, kLowPassRadius);
    size_t matchedCount = 0;
    // Starts as an inverted, empty box; the first matched pixel sets all four sides, and without a
    // match right stays below left.
    int left = cw, top = ch, right = -1, bottom = -1;
    for (int y = 0; y < ch; ++y) {
        uint8_t* out = destinationLuma + static_cast<size_t>(y) * lumaStride;
        for (int x = 0; x < cw; ++x) {
            const size_t i = static_cast<size_t>(y) * cw + x;
            float v;
            if (matched[i] != 0) {
                // With colour 110, colour low 100, warped mono 150, mono low 120 and both
                // intensities 0.5, low is 110, high is 0.5 * 30 + 0.5 * 10 = 20, and the pixel
                // becomes 130. Both intensities at 0 give back the colour luma.
                const float low = colorLow[i] + engine->brightness * (monoLow[i] - colorLow[i]);
                const float high = engine->smoothing * (warped[i] - monoLow[i]) +
                                   (1.0f - engine->smoothing) * (colorY[i] - colorLow[i]);
                v = low + high;
                ++matchedCount;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else {
                // Adds back a part of the colour detail: 110 over a low-pass of 100 with sharpness
                // 0.5 becomes 115. Sharpness 0 leaves the averaged colour luma as it is.
                v = colorY[i] + engine->nonFusionSharpness * (colorY[i] - colorLow[i]);
            }
            out[x] = toByte(v);
        }
    }
    for (int y = 0; y < ch / 2; ++y) {
        uint8_t* out = destinationChroma + static_cast<size_t>(y) * chromaStride;
        for (int x = 0; x < cw; ++x) out[x] = toByte(colorUV[static_cast<size_t>(y) * cw + x]);
    }
    // For 640 x 480, that is 307200 pixels, the flag needs at least 153600 matched ones.
    engine->fused = static_cast<float>(matchedCount) >= kFusedShare * static_cast<float>(colorPixels);
    if (right >= left && bottom >= top) {
        goodX = static_cast<unsigned>(left);
        goodY = static_cast<unsigned>(top);
        // Both borders belong to the box, hence the 1: left 10 and right 19 make a width of 10.
        goodWidth = static_cast<unsigned>(right - left + 1);
        goodHeight = static_cast<unsigned>(bottom - top + 1);
    } else {
        // Without any matched pixel the region is empty, yet the call still succeeds, because the
        // picture was written from the colour burst.
        goodX = goodY = goodWidth = goodHeight = 0;
    }
    return true;
}

bool ClearSightProcess::_cPEGM4QdbQ(const Engine* engine) { return engine != nullptr && engine->fused; }

// Takes the pointer by reference and clears it, so a later release, including the one in the
// destructor, finds null and does nothing.
void ClearSightProcess::_n3CLqZqB74(Engine*& engine) {
    std::unique_ptr<Engine> owned(engine);
    engine = nullptr;
}

}  // namespace qrcp
