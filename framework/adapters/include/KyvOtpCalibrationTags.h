// kyvAddOtpCalibrationTags, kyvAddLensTags: the dual-camera calibration text and lens values as maker-note tags.
#pragma once

#include <array>
#include <string>

namespace kyv {

class CamReprocessInfo;
class KyvVendorData;

// Any thread, on a container only it uses. Reads the lines "key = value" of
// the module's calibration text and adds one tag per calibration item found
// (format version, rotation matrix, geometric surface, baseline, principal
// point offsets, orientation, sensor and calibration resolutions, focal
// length ratios, mirror/flip, normalised focal lengths, dewarp). Every "p",
// "x" and "m" of a value is dropped (unit suffixes). Numbers read as the C
// library's conversions read them: a floating number beyond its type is an
// infinity or a zero of its sign, an integer the 64-bit limit of its sign
// (then its low bits); a value, or an entry of a list, that starts with no
// number reads 0. Every line with a "=" counts, also without key or value. A
// partner line past the end or with another key leaves its tag out.
void kyvAddOtpCalibrationTags(const std::string& text, KyvVendorData& vendorData);

// The four lens tags, each primary then auxiliary: focal lengths,
// apertures, hyperfocal distances, and the ISP focal-length ratios of the
// two reprocess records.
void kyvAddLensTags(const std::array<float, 2>& focalLength, const std::array<float, 2>& aperture,
                    const std::array<float, 2>& hyperfocal, const CamReprocessInfo& primary,
                    const CamReprocessInfo& auxiliary, KyvVendorData& vendorData);

}  // namespace kyv
