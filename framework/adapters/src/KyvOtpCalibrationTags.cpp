// kyvAddOtpCalibrationTags, kyvAddLensTags: parsing the calibration lines and filling the calibration and lens tags.
#include "KyvOtpCalibrationTags.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "CamReprocessInfo.h"
#include "KyvMakernoteTags.h"
#include "KyvVendorData.h"

namespace kyv {

namespace {

struct Line {
    std::string key;
    std::string value;
};

// Lines "key = value": the key ends one character before the first "=", the
// value starts two characters after it. Every line that holds a "=" counts,
// with an empty key or value when the "=" stands too near its start or end.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (line.empty() || equals == std::string::npos) continue;
        Line entry;
        if (equals > 0) entry.key = line.substr(0, equals - 1);
        if (equals + 2 <= line.size()) entry.value = line.substr(equals + 2);
        std::string stripped;
        for (char ch : entry.value) {
            if (ch != 'p' && ch != 'x' && ch != 'm') stripped += ch;
        }
        entry.value = stripped;
        lines.push_back(std::move(entry));
    }
    return lines;
}

// White space as the C library's conversions skip it.
const char* skipSpace(const char* first, const char* last) {
    while (first != last &&
           (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\v' || *first == '\f' || *first == '\r')) {
        ++first;
    }
    return first;
}

// Whether a decimal number text (sign, digits, point, exponent) is 1 or more
// in size. Tells a number beyond a floating type's range that is too large
// from one that is too small; the two lie dozens of decades apart.
bool atLeastOne(const char* first, const char* last) {
    if (first != last && *first == '-') ++first;
    int64_t order = 0;  // decimal order of the first non-zero digit
    bool found = false;
    int64_t intDigits = 0;
    for (; first != last && *first >= '0' && *first <= '9'; ++first) {
        if (found || *first != '0') {
            found = true;
            ++intDigits;
        }
    }
    if (found) order = intDigits - 1;
    if (first != last && *first == '.') {
        int64_t zeros = 0;
        for (++first; first != last && *first >= '0' && *first <= '9'; ++first) {
            if (!found && *first == '0') {
                ++zeros;
            } else if (!found) {
                found = true;
                order = -zeros - 1;
            }
        }
    }
    if (!found) return false;
    if (first != last && (*first == 'e' || *first == 'E')) {
        ++first;
        const bool negative = first != last && *first == '-';
        if (first != last && (*first == '-' || *first == '+')) ++first;
        int64_t exponent = 0;
        for (; first != last && *first >= '0' && *first <= '9'; ++first) {
            exponent = std::min<int64_t>(exponent * 10 + (*first - '0'), int64_t{1} << 40);
        }
        order += negative ? -exponent : exponent;
    }
    return order >= 0;
}

// A number read from the start of a text as the C library's conversions
// read it (strtof, strtod, strtoll in base 10): white space skipped, one
// sign, the longest number that follows, the rest ignored. Beyond the type's
// range, a floating number is the infinity of its sign when too large and a
// zero of its sign when too small, an integer the type's limit of its sign.
// 0 when no number starts the text.
template <typename T>
T number(const std::string& text) {
    const char* last = text.data() + text.size();
    const char* first = skipSpace(text.data(), last);
    // from_chars takes a "-" but no "+", and a sign only once.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return T{0};
    }
    const bool negative = first != last && *first == '-';
    T value{};
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return T{0};
    if constexpr (std::is_integral_v<T>) {
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        const T size = atLeastOne(first, end) ? std::numeric_limits<T>::infinity() : T{0};
        return negative ? -size : size;
    }
}

// An integer stored as its low bits.
template <typename T>
T lowBits(const std::string& text) {
    return static_cast<T>(static_cast<unsigned long long>(number<long long>(text)));
}

// n numbers separated by ","; the last one repeats once the commas run out.
template <size_t N>
std::array<float, N> floatList(const std::string& text) {
    std::array<float, N> values{};
    std::string rest = text;
    for (size_t i = 0; i < N; ++i) {
        const size_t comma = rest.find(',');
        values[i] = number<float>(rest.substr(0, comma));
        if (comma != std::string::npos) rest = rest.substr(comma + 1);
    }
    return values;
}

class Reader {
public:
    explicit Reader(std::vector<Line> lines) : mLines(std::move(lines)) {}
    size_t size() const { return mLines.size(); }
    const std::string& key(size_t i) const { return mLines[i].key; }
    // The value of line i when it exists (and, with a key given, carries it).
    const std::string* value(size_t i, const char* key = nullptr) const {
        if (i >= mLines.size()) return nullptr;
        if (key != nullptr && mLines[i].key != key) return nullptr;
        return &mLines[i].value;
    }

private:
    std::vector<Line> mLines;
};

template <typename T>
std::optional<T> floatAt(const Reader& lines, size_t i, const char* key = nullptr) {
    const std::string* text = lines.value(i, key);
    if (text == nullptr) return std::nullopt;
    return number<T>(*text);
}

template <typename T>
std::optional<T> intAt(const Reader& lines, size_t i, const char* key = nullptr) {
    const std::string* text = lines.value(i, key);
    if (text == nullptr) return std::nullopt;
    return lowBits<T>(*text);
}

void addResolution(const Reader& lines, size_t i, const char* auxKey, bool calibration, KyvVendorData& out) {
    const auto mainWidth = intAt<uint16_t>(lines, i);
    const auto mainHeight = intAt<uint16_t>(lines, i + 1);
    const auto auxWidth = intAt<uint16_t>(lines, i + 5, auxKey);
    const auto auxHeight = intAt<uint16_t>(lines, i + 6);
    if (!mainWidth || !mainHeight || !auxWidth || !auxHeight) return;
    const std::array<uint16_t, 4> values{*mainWidth, *mainHeight, *auxWidth, *auxHeight};
    if (calibration) {
        out.add(std::make_shared<MakernoteOtpCalResolution>(values));
    } else {
        out.add(std::make_shared<MakernoteOtpSensorResolution>(values));
    }
}

void addLine(const Reader& lines, size_t i, KyvVendorData& out) {
    const std::string& key = lines.key(i);
    const std::string& value = *lines.value(i);
    if (key == "Relative Rotation matrix [0] through [8]") {
        out.add(std::make_shared<MakernoteOtpRotationMatrix>(floatList<9>(value)));
    } else if (key == "Relative Geometric surface parameters [0] through [31]") {
        out.add(std::make_shared<MakernoteOtpGeometricSurface>(floatList<32>(value)));
    } else if (key == "Baseline distance") {
        out.add(std::make_shared<MakernoteOtpBaseline>(number<float>(value)));
    } else if (key == "Relative Principal point X axis offset (ox)") {
        const auto ox = floatAt<float>(lines, i);
        const auto oy = floatAt<float>(lines, i + 1);
        if (ox && oy) out.add(std::make_shared<MakernoteOtpOxOy>(std::array<float, 2>{*ox, *oy}));
    } else if (key == "Relative position flag") {
        const auto flag = intAt<uint8_t>(lines, i);
        const auto orientation = intAt<uint8_t>(lines, i + 4, "Module orientation during calibration");
        const auto next = intAt<uint8_t>(lines, i + 5);
        if (flag && orientation && next) {
            out.add(std::make_shared<MakernoteOtpOrientation>(std::array<uint8_t, 3>{*orientation, *flag, *next}));
        }
    } else if (key == "Main Native Sensor Resolution width") {
        addResolution(lines, i, "Aux Native Sensor Resolution width", false, out);
    } else if (key == "Main Calibration Resolution width") {
        addResolution(lines, i, "Aux Calibration Resolution width", true, out);
    } else if (key == "Main Focal length ratio") {
        const auto main = floatAt<float>(lines, i);
        const auto aux = floatAt<float>(lines, i + 5, "Aux Focal length ratio");
        if (main && aux) out.add(std::make_shared<MakernoteOtpFocalLengthRatio>(std::array<float, 2>{*main, *aux}));
    } else if (key == "Main sensor mirror and flip setting") {
        const auto mirror = intAt<uint8_t>(lines, i);
        const auto flip = intAt<uint8_t>(lines, i + 1);
        if (mirror && flip) out.add(std::make_shared<MakernoteOtpMirrorFlip>(std::array<uint8_t, 2>{*mirror, *flip}));
    } else if (key == "Main Normalized Focal length") {
        const auto first = floatAt<float>(lines, i);
        const auto second = floatAt<float>(lines, i + 1);
        if (first && second) {
            out.add(std::make_shared<MakernoteOtpNormalFocalLength>(std::array<float, 2>{*first, *second}));
        }
    } else if (key == "Dewarp Version") {
        std::array<double, 7> dewarp{};
        const auto version = floatAt<double>(lines, i);
        if (!version) return;
        dewarp[0] = *version;
        for (size_t c = 0; c < 5; ++c) {
            const auto coefficient = floatAt<double>(lines, i + 1 + c, c == 0 ? "Dewarp Coefficient 0" : nullptr);
            if (!coefficient) return;
            dewarp[1 + c] = *coefficient;
        }
        const auto focal = floatAt<double>(lines, i + 6, "Dewarp Focal Length");
        if (!focal) return;
        dewarp[6] = *focal;
        out.add(std::make_shared<MakernoteOtpDewarp>(dewarp));
    }
}

}  // namespace

void kyvAddOtpCalibrationTags(const std::string& text, KyvVendorData& vendorData) {
    const Reader lines(splitLines(text));
    if (lines.size() > 0 && lines.key(0) == "Calibration OTP format version") {
        auto version = std::make_shared<MakernoteOtpFormatVersion>();
        version->setString(*lines.value(0));
        vendorData.add(version);
    }
    for (size_t i = 0; i < lines.size(); ++i) addLine(lines, i, vendorData);
}

void kyvAddLensTags(const std::array<float, 2>& focalLength, const std::array<float, 2>& aperture,
                    const std::array<float, 2>& hyperfocal, const CamReprocessInfo& primary,
                    const CamReprocessInfo& auxiliary, KyvVendorData& vendorData) {
    vendorData.add(std::make_shared<MakernoteHwStandardFocalLength>(focalLength));
    vendorData.add(std::make_shared<MakernoteHwFNumber>(aperture));
    vendorData.add(std::make_shared<MakernoteHwHyperfocalDistance>(hyperfocal));
    vendorData.add(std::make_shared<MakernoteIspFocalLength>(
            std::array<float, 2>{primary.focalLengthRatio, auxiliary.focalLengthRatio}));
}

}  // namespace kyv
