// KyvStereoCalibration: reading the calibration resolutions, principal-point offset and camera side from the calibration text.
#include "KyvStereoCalibration.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace kyv {

namespace {

// Turns calibration text into offsets and a camera side that can be applied to a picture of a
// given size. The text is first cut into key/value entries, kept in file order because some values
// are found by their distance from a known key. parse then fills three independent groups of
// fields, each with its own flag, and alignmentFor reads those flags, so it belongs after parse.
struct Line {
    std::string key;
    std::string value;
};

// "key = value" lines: the key ends one character before the first "=", the
// value starts two after it, with the unit letters p, x and m taken out.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t p = line.find('=');
        // Skipped lines leave no entry, so the index distances used in parse count only lines with
        // a key.
        if (line.empty() || p == std::string::npos || p < 1) continue;
        Line l;
        // The characters on both sides of "=" are dropped unseen: "ox = 12px" has p = 3, giving
        // key "ox" and value "12".
        l.key = line.substr(0, p - 1);
        // substr throws when its start lies past the end, so a line ending right at "=" keeps an
        // empty value.
        if (p + 2 <= line.size()) {
            for (char c : line.substr(p + 2)) {
                if (c != 'p' && c != 'x' && c != 'm') l.value.push_back(c);
            }
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

const char* skipBlanks(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return p;
}

// Text after the number is ignored; on no digits or overflow, out keeps its value.
bool readInt(const std::string& s, int32_t& out) {
    const char* p = skipBlanks(s);
    const char* end = s.c_str() + s.size();
    int32_t v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) return false;
    out = v;
    return true;
}

bool readFloat(const std::string& s, float& out) {
    const char* p = skipBlanks(s);
    const char* end = s.c_str() + s.size();
    float v = 0.0f;
    const auto r = std::from_chars(p, end, v);
    // from_chars also accepts "inf" and "nan", which would spread into the offsets.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool Kyv_stereoCalibration_t::parse(const std::string& text) {
    const std::vector<Line> lines = splitLines(text);
    const size_t n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& key = lines[i].key;
        // Only the two width keys are checked; the heights are taken by position, as the entries
        // right after them.
        if (key == "Main Calibration Resolution width" && i + 6 < n &&
            lines[i + 5].key == "Aux Calibration Resolution width") {
            int32_t mw = 0, mh = 0, aw = 0, ah = 0;
            if (readInt(lines[i].value, mw) && readInt(lines[i + 1].value, mh) &&
                readInt(lines[i + 5].value, aw) && readInt(lines[i + 6].value, ah) && mw > 0 &&
                mh > 0 && aw > 0 && ah > 0) {
                mainWidth = mw;
                mainHeight = mh;
                auxWidth = aw;
                auxHeight = ah;
                hasResolution = true;
            }
        } else if (key == "Relative Principal point X axis offset (ox)" && i + 1 < n) {
            float ox = 0.0f, oy = 0.0f;
            if (readFloat(lines[i].value, ox) && readFloat(lines[i + 1].value, oy)) {
                offsetX = ox;
                offsetY = oy;
                hasOffset = true;
            }
        } else if (key == "Relative position flag") {
            int32_t flag = 0;
            if (readInt(lines[i].value, flag)) {
                relativePosition = flag;
                hasPosition = true;
            }
        }
    }
    // The flags are not cleared at the start, so groups read by an earlier call on the same object
    // count too.
    return hasResolution || hasOffset || hasPosition;
}

Kyv_stereoAlignment_t Kyv_stereoCalibration_t::alignmentFor(int32_t primaryWidth,
                                                           int32_t primaryHeight) const {
    Kyv_stereoAlignment_t a;
    float sx = 1.0f, sy = 1.0f;
    if (hasResolution && auxWidth > 0 && auxHeight > 0) {
        // Offsets are in aux calibration pixels: with auxWidth 2000 and primaryWidth 4000, an
        // offset of 12 becomes 24. Without a resolution they pass unscaled.
        sx = static_cast<float>(primaryWidth) / static_cast<float>(auxWidth);
        sy = static_cast<float>(primaryHeight) / static_cast<float>(auxHeight);
    }
    if (hasOffset) {
        a.offsetX = offsetX * sx;
        a.offsetY = offsetY * sy;
    }
    a.secondOnLeft = hasPosition && relativePosition == 1;
    return a;
}

}  // namespace kyv
