// KyvMTKFaceDataParsing: ratios of squared point distances of the MediaTek face record.
#include "KyvMTKFaceDataParsing.h"

#include <limits>

#define LOG_TAG "KyvMTKFaceDataParsing"
#include "KyvLog.h"

namespace kyv {

namespace {

// The whole face records of the tag; empty when it is missing.
std::vector<int32_t> readRecords(const KyvCameraMetadata& metadata) {
    std::vector<int32_t> values;
    if (!metadata.getVector(KYV_VENDOR_TAG_MTK_FACE_RECORD, values)) return {};
    values.resize(values.size() - values.size() % KyvMTKFaceDataParsing::kValuesPerFace);
    return values;
}

// Squared distance of points a and b of the record starting at base, in
// double precision: the camera's values may lie anywhere in 32 bits, where the
// squares reach 2^65. Exact while both sides stay within 2^26 (every sensor
// coordinate), and 0 only for one place.
double squaredDistance(const int32_t* base, int a, int b) {
    const double dx = static_cast<double>(base[2 * a]) - static_cast<double>(base[2 * b]);
    const double dy = static_cast<double>(base[2 * a + 1]) - static_cast<double>(base[2 * b + 1]);
    return dx * dx + dy * dy;
}

// The ratio of two squared distances; infinity over a zero denominator, and
// false when both distances are 0 (the ratio has no value).
bool ratio(const int32_t* base, int a, int b, int c, int d, float& out) {
    const double numerator = squaredDistance(base, a, b);
    const double denominator = squaredDistance(base, c, d);
    if (denominator == 0.0) {
        out = std::numeric_limits<float>::infinity();
        return numerator != 0.0;
    }
    out = static_cast<float>(numerator) / static_cast<float>(denominator);
    return true;
}

uint8_t blinkDegree(const int32_t* base, int a, int b, int c, int d) {
    float r = 0.0f;
    if (!ratio(base, a, b, c, d, r)) return 0;
    if (r < 0.01f) return 100;
    if (r > 0.18f) return 0;
    return static_cast<uint8_t>(100 - static_cast<int>((r - 0.01f) / 0.17f * 100.0f));
}

}  // namespace

std::vector<uint8_t> KyvMTKFaceDataParsing::getBlinkDegrees(const KyvCameraMetadata& metadata) {
    const std::vector<int32_t> records = readRecords(metadata);
    std::vector<uint8_t> degrees;
    for (size_t offset = 0; offset < records.size(); offset += kValuesPerFace) {
        const int32_t* base = &records[offset];
        degrees.push_back(blinkDegree(base, 8, 9, 1, 2));
        degrees.push_back(blinkDegree(base, 10, 11, 3, 4));
    }
    return degrees;
}

std::vector<uint8_t> KyvMTKFaceDataParsing::getSmileDegrees(const KyvCameraMetadata& metadata) {
    const std::vector<int32_t> records = readRecords(metadata);
    std::vector<uint8_t> degrees;
    for (size_t offset = 0; offset < records.size(); offset += kValuesPerFace) {
        float r = 0.0f;
        if (!ratio(&records[offset], 5, 6, 1, 4, r)) {
            degrees.push_back(0);
            continue;
        }
        float f = (r - 0.3f) * 4.0f;
        if (r < 0.3f) f = 0.0f;
        if (r > 0.55f) f = 1.0f;
        degrees.push_back(static_cast<uint8_t>(f * 100.0f));
    }
    return degrees;
}

std::vector<uint8_t> KyvMTKFaceDataParsing::getBlinkDetected(const std::vector<uint8_t>& blinkDegrees) {
    std::vector<uint8_t> detected;
    for (size_t i = 0; i + 1 < blinkDegrees.size(); i += 2) {
        const uint8_t sum = static_cast<uint8_t>(blinkDegrees[i] + blinkDegrees[i + 1]);
        detected.push_back(sum >= 121 ? 1 : 0);
    }
    return detected;
}

}  // namespace kyv
