// KyvMetadataOverride: one value a camera metadata carries in place of the camera's own ("NAME[:TYPE][[INDEX]]=VALUE").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KyvVendorTagId.h"

namespace kyv {

class KyvCameraMetadata;

// The simulated camera's metadata with one value changed, as the example's
// --result and --characteristic write it:
//
//   NAME[:TYPE][[INDEX]]=VALUE
//
// NAME is a constant's name of KyvCameraTags.h (ANDROID_SENSOR_EXPOSURE_TIME),
// a vendor tag's (KYV_VENDOR_TAG_LUX), or ORIENTATION, the orientation a
// capture result carries beside its entries. INDEX (default 0) is the place
// of the value in the entry: a face's rectangle is four values, the second
// face's starts at 4. VALUE goes in as written, whatever the engine makes of
// it: an integer entry takes any integer its type holds, a float or double
// entry any number strtod reads (inf and nan too).
//
// TYPE is u8, i32, i64, float, double or text. Without it the value takes
// the type of the entry the camera writes, and an entry the camera does not
// write cannot be named. With it, an absent entry is made of that type
// (zeros before INDEX); an existing u8 entry (a blob) gets the value's bytes,
// little-endian, at INDEX values of that type (the blob grows to hold them);
// an existing entry of another type is refused. "text" writes VALUE's bytes
// and a final NUL as the whole u8 entry.
//
// An empty VALUE (NAME[:TYPE][[COUNT]]=) writes the entry's count, not a
// value: the entry then holds COUNT values (none without [COUNT]), the
// camera's values kept up to there and zeros after (a blob the bytes of
// COUNT values of TYPE; an absent entry made of TYPE). A text's empty VALUE
// is the empty text.
//
// INDEX and the whole text are bounded (kMaxIndex, kMaxTextBytes); the
// value is not: an extreme number is what the option is for.
struct KyvMetadataOverride {
    enum class Type { kEntry, kU8, kI32, kI64, kFloat, kDouble, kText };

    static constexpr size_t kMaxIndex = 4095;
    static constexpr size_t kMaxTextBytes = 4096;

    std::string text;  // the option's text as given
    std::string name;
    bool orientation = false;  // ORIENTATION
    bool vendor = false;       // a vendor tag: vendorId, else the Android tag
    uint32_t tag = 0;
    KyvVendorTagId_e vendorId = KYV_VENDOR_TAG_SENSOR_NAME;
    Type type = Type::kEntry;
    size_t index = 0;  // with count: how many values the entry holds
    std::string value;
    bool count = false;  // an empty VALUE: the entry cut or grown to index values

    // Reads "NAME[:TYPE][[INDEX]]=VALUE"; false with the reason when it is
    // not one. Checks VALUE against TYPE when given.
    static bool parse(const std::string& text, KyvMetadataOverride& out, std::string& why);

    // Writes the value into meta (its vendor-tag table must map a vendor
    // tag); false with the reason when it cannot (no such entry and no
    // TYPE, a value the entry's type does not hold, an unmapped vendor tag).
    bool apply(KyvCameraMetadata& meta, std::string& why) const;

    // Each of overrides into meta, in order; the reasons of those that could
    // not be written, each after its option text ("TEXT: why").
    static std::vector<std::string> applyAll(const std::vector<KyvMetadataOverride>& overrides,
                                             KyvCameraMetadata& meta);
};

// The stereo module's calibration lines ("key = value") with the value of
// some keys replaced: the example's --calibration KEY=VALUE.
struct KyvCalibrationOverride {
    std::string key;
    std::string value;

    // Reads "KEY=VALUE" (KEY as the line writes it before " = "); false with
    // the reason when it is not one. Bounded by KyvMetadataOverride::kMaxTextBytes.
    static bool parse(const std::string& text, KyvCalibrationOverride& out, std::string& why);
    // text with the value of each line whose key an override names replaced;
    // the keys of overrides no line carries go into missing.
    static std::string applyAll(const std::vector<KyvCalibrationOverride>& overrides, const std::string& text,
                                std::vector<std::string>& missing);
};

}  // namespace kyv
