// KyvCameraMetadata: typed camera metadata (characteristics, capture requests, capture results).
//
// A store of typed arrays keyed by the platform's tag id: Android tags are read
// with the constants of KyvCameraTags.h, vendor tags by KyvVendorTagId_e through
// the metadata's vendor-tag table. Besides its entries a metadata carries the
// request tag word (frame tag), the reprocess flag of a capture request and the
// device orientation stored with a capture result.
//
// Single-value reads (get) answer, like the platform's metadata readers:
//   0                         one value read into out;
//   KYV_METADATA_ARRAY_ENTRY  (-75) the entry holds several values; the first is
//                             in out and the warning
//                             "%s: Array type found when getting single entry" is logged;
//   KYV_METADATA_BAD_TYPE     (0x80000001) the entry has another type; out is
//                             unchanged and "%s: Invalid type for tag id %x" is logged;
//   KYV_METADATA_NOT_FOUND    (-2) no entry, or an entry without values; out keeps
//                             the caller's default.
// Reads by vendor tag answer true for 0 and -75 and false otherwise (also when
// the table has no mapping or maps the id to KYV_PLATFORM_TAG_NOT_AVAILABLE).
//
// Value types T: uint8_t, int32_t, float, int64_t, double and Kyv_Rational_t,
// each over the entry of that type, and Kyv_Rect_t, which reads an int32_t entry
// four values (left, top, width, height) at a time; an int32_t entry whose count
// is not a multiple of four is a type mismatch for it.
//
// JSON form (createFromJson), used by tests and the simulated host:
//   {
//     "request-tag": -1,            optional, the request tag word (i32)
//     "reprocess": false,           optional, the reprocess flag
//     "orientation": 90,            optional, the stored orientation (i32)
//     "vendor-tags": {              optional, the vendor-tag table: id -> platform tag
//       "LUX": "0x80000100",        key: short id name (kyvVendorTagIdName) or decimal id;
//       "CDS_MODE": -1              value: number or C-notation text; -1 = platform lacks it
//     },
//     "entries": [                  optional
//       {"tag": "ANDROID_SENSOR_TIMESTAMP", "type": "i64", "values": [1000]},
//       {"tag": "0xD0000", "type": "i32", "values": [0, 0, 4000, 3000]},
//       {"vendor": "LUX", "type": "float", "values": [120.5]},
//       {"vendor": "MASTER_SENSOR_NAME", "type": "u8", "text": "wide"},
//       {"tag": 65536, "type": "rational", "values": [[1, 3]]}
//     ]
//   }
// "tag" is a number, a constant's name of KyvCameraTags.h or C-notation text;
// "vendor" names a vendor tag that the document's own table maps. "type" is one
// of "u8", "i32", "i64", "float", "double", "rational"; "values" is a flat array
// whose numbers must fit the type ([numerator, denominator] pairs for
// "rational"); "text" (u8 only) gives the bytes of the text and a final NUL.
// Unknown keys, duplicate tags and values out of range make the document invalid.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvRect.h"
#include "KyvVendorTagId.h"

namespace kyv {

struct Kyv_Rational_t {
    int32_t numerator = 0;
    int32_t denominator = 1;
};

// Storage types, numbered as the platform numbers them.
enum Kyv_metadataType_e : int32_t {
    KYV_METADATA_TYPE_BYTE = 0,
    KYV_METADATA_TYPE_INT32 = 1,
    KYV_METADATA_TYPE_FLOAT = 2,
    KYV_METADATA_TYPE_INT64 = 3,
    KYV_METADATA_TYPE_DOUBLE = 4,
    KYV_METADATA_TYPE_RATIONAL = 5,
};

constexpr int KYV_METADATA_OK = 0;
constexpr int KYV_METADATA_NOT_FOUND = -2;
constexpr int KYV_METADATA_BAD_VALUE = -22;
constexpr int KYV_METADATA_ARRAY_ENTRY = -75;
constexpr int KYV_METADATA_BAD_TYPE = INT32_MIN + 1;  // 0x80000001

// Vendor tag id (KyvVendorTagId_e value) -> platform tag id.
using KyvVendorTagTable = std::unordered_map<int32_t, uint32_t>;

class KyvCameraMetadata {
public:
    KyvCameraMetadata();
    // Copies the entries, the vendor-tag table (shared), the request tag, the
    // reprocess flag and the orientation.
    KyvCameraMetadata(const KyvCameraMetadata& other);
    KyvCameraMetadata& operator=(const KyvCameraMetadata&) = delete;
    ~KyvCameraMetadata();

    // Any thread. Builds a metadata from the JSON form above; an empty pointer
    // (and one error line naming the offending key or entry) when the document
    // is not valid.
    static std::shared_ptr<KyvCameraMetadata> createFromJson(const rapidjson::Value& root);
    static std::shared_ptr<KyvCameraMetadata> createFromJsonText(const std::string& text);

    // Any thread. Sets (or replaces) the entry of a tag with the values, in the
    // storage type of T (Kyv_Rect_t stores four int32_t per rectangle). The
    // vendor-tag form answers KYV_METADATA_NOT_FOUND when the id is not mapped.
    template <typename T>
    int update(uint32_t tag, const std::vector<T>& values);
    template <typename T>
    int update(KyvVendorTagId_e tag, const std::vector<T>& values);
    // Any thread. Removes an entry; KYV_METADATA_NOT_FOUND when there was none.
    int erase(uint32_t tag);

    // Any thread. The ANDROID_SENSOR_TIMESTAMP entry read without the lock,
    // when it holds exactly one i64 value; false otherwise (absent, another
    // type, several values: get answers and logs those).
    bool getSensorTimestamp(int64_t& out) const;

    // Any thread. Entry facts: presence, number of stored values (0 when
    // absent), storage type (KYV_METADATA_NOT_FOUND when absent), entry count.
    bool exists(uint32_t tag) const;
    size_t getEntryCount(uint32_t tag) const;
    int getEntryType(uint32_t tag) const;
    size_t size() const;

    // Any thread. Single-value reads, see the file comment.
    template <typename T>
    int get(uint32_t tag, T& out) const;
    template <typename T>
    bool get(KyvVendorTagId_e tag, T& out) const;

    // Any thread. All values of an entry; out is replaced on success and
    // unchanged otherwise. Answers 0, KYV_METADATA_NOT_FOUND or
    // KYV_METADATA_BAD_TYPE ("%s: Invalid type for tag id %x" with "getVector");
    // the vendor-tag form answers true for 0.
    template <typename T>
    int getVector(uint32_t tag, std::vector<T>& out) const;
    template <typename T>
    bool getVector(KyvVendorTagId_e tag, std::vector<T>& out) const;

    // Any thread. A rectangle entry (four int32_t: left, top, width, height);
    // right and bottom are derived. False when absent or not such an entry.
    bool getRectEntry(uint32_t tag, Kyv_Rect_t& out) const;
    // Any thread. The scene lux (vendor tag KYV_VENDOR_TAG_LUX); true when
    // present and a finite number. A NaN or an infinity is answered as absent
    // (lux unchanged) and logged once per metadata, as a warning
    // "%s: KYV_VENDOR_TAG_LUX=%f is not a finite number, taken as absent".
    bool getLux(float& lux) const;
    // Any thread. The sensor's unit-gain ISO (vendor tag
    // KYV_VENDOR_TAG_UNIT_GAIN_ISO, characteristics); 0 when absent.
    int32_t getUnitGainISO() const;
    // Any thread. True when the face-score entry lists at least one face.
    bool hasFaces() const;
    // Any thread. The master sensor name reported by the camera (vendor tag
    // KYV_VENDOR_TAG_MASTER_SENSOR_NAME, the bytes up to the first NUL); empty
    // when absent.
    std::string getMasterSensorName() const;
    // Any thread. True when the entry's mode is HIGH_QUALITY, that is when the
    // capture already had noise reduction (edge enhancement) applied.
    bool isNoiseReductionApplied() const;
    bool isEdgeApplied() const;

    // Any thread. The vendor-tag table (shared between the metadata of one camera).
    void setVendorTagTable(std::shared_ptr<const KyvVendorTagTable> table);
    std::shared_ptr<const KyvVendorTagTable> getVendorTagTable() const;
    // Any thread. The platform tag of a vendor tag id; false when the table has
    // none or maps it to KYV_PLATFORM_TAG_NOT_AVAILABLE.
    bool getPlatformTag(KyvVendorTagId_e id, uint32_t& platformTag) const;

    // Any thread. Request tag word: -1 untagged; otherwise bits 16..30 (mask
    // 0x7FFF0000, not shifted) the job id and bits 0..15 the instance id.
    int32_t getRequestTag() const { return mRequestTag.load(std::memory_order_acquire); }
    void setRequestTag(int32_t tag) { mRequestTag.store(tag, std::memory_order_release); }
    // Any thread. Set by the host on the request of a reprocess capture.
    bool isReprocess() const { return mReprocess.load(std::memory_order_acquire); }
    void setReprocess(bool reprocess) { mReprocess.store(reprocess, std::memory_order_release); }
    // Any thread. Device orientation stored with a capture result.
    int32_t getOrientation() const { return mOrientation.load(std::memory_order_acquire); }
    void setOrientation(int32_t orientation) { mOrientation.store(orientation, std::memory_order_release); }

    // Any thread. Logs the request tag, flags and every entry at debug priority.
    void DEBUG_logInfo() const;
    // Any thread. Logs at debug priority the number of faces of the face-score
    // entry, then each face's score, id and rectangle (left, top, right,
    // bottom) as far as their entries reach.
    void DEBUG_logFaceInfo() const;

private:
    using Values = std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<float>,
                                std::vector<int64_t>, std::vector<double>, std::vector<Kyv_Rational_t>>;

    template <typename T, typename Sink>
    int readValues(uint32_t tag, size_t maxValues, Sink&& sink, size_t& available) const;

    // Under the lock, after a write of the sensor timestamp's entry.
    void noteSensorTimestamp_locked();

    mutable std::shared_mutex mLock;  // guards mEntries and mVendorTags
    std::map<uint32_t, Values> mEntries;
    // The sensor timestamp's entry when it holds one i64 value: written under
    // the lock with the entry, read without it (a frame's timestamp is read
    // of many results while records are paired).
    std::atomic<bool> mHasSensorTimestamp{false};
    std::atomic<int64_t> mSensorTimestamp{0};
    std::shared_ptr<const KyvVendorTagTable> mVendorTags;
    std::atomic<int32_t> mRequestTag{-1};
    std::atomic<bool> mReprocess{false};
    std::atomic<int32_t> mOrientation{0};
    // Set by the first getLux that refused the lux (its one log line).
    mutable std::atomic<bool> mLuxRefused{false};
};

}  // namespace kyv
