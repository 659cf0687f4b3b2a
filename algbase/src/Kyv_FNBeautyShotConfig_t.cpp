// Kyv_FNBeautyShotConfig_t: reading of "beauty-shot-fotonation" with its region tables, and its capabilities.
#include "Kyv_FNBeautyShotConfig_t.h"

#include <iterator>

#include <rapidjson/document.h>

// Builds a face beauty record from a JSON node and the tables of one region. parseJson hands the
// common steps to parseRecord and supplies two callbacks, one that reads the keys and one that
// finishes the record. The first picks four tables by appending the region text to fixed key names
// and sends them to parseManualParameters or parseAutoParameters. Both store settings by position:
// a key's place in the name arrays decides its slot, so the order of those arrays is part of the
// record's layout.
#define LOG_TAG "KyvConfig"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

using Record = Kyv_FNBeautyShotConfig_t;

// Keys of the image settings: capture (slots 0-10), preview (slots 11-16).
constexpr const char* kCaptureImageKeys[] = {
    "image-skin-smooth", "image-use-sharp",   "image-sharp-face", "image-sharp-global",
    "image-toning",      "image-toning-type", "image-smart-light", "image-smart-color",
    "image-color-temp",  "image-denoise",     "image-deflash",
};
// A subset of the capture keys in an order of its own, so the same name has different slots:
// "image-toning" is slot 4 for capture and slot 12 for preview.
constexpr const char* kPreviewImageKeys[] = {
    "image-skin-smooth", "image-toning", "image-toning-type", "image-smart-light", "image-smart-color",
    "image-color-temp",
};
// Keys of the face settings: capture (slots 17-30), preview (slots 31-34).
constexpr const char* kCaptureFaceKeys[] = {
    "face-smooth",    "face-toning",     "face-slim",          "face-eyeEnlarge",   "face-eyeCircles",
    "face-eyeEnhence", "face-3dlook",    "face-spotRemove",    "face-spotlight-stren", "face-spotlight-dir",
    "face-nose-slim", "face-lips",       "face-teeth",         "face-blush",
};
// Also the first four capture face keys, yet stored apart: "face-slim" is slot 19 for capture and
// slot 33 for preview.
constexpr const char* kPreviewFaceKeys[] = {"face-smooth", "face-toning", "face-slim", "face-eyeEnlarge"};

// The five checks tie the key arrays to the slot constants: 11 capture image keys, 11 + 6 = 17, 17
// + 14 = 31, 31 + 4 = 35, and 14 + 4 = 18 for a face row. Adding a key without moving the
// constants stops the build, but swapping two keys goes unnoticed.
static_assert(std::size(kCaptureImageKeys) == Record::KYV_FN_PREVIEW_IMAGE_SLOT);
static_assert(std::size(kCaptureImageKeys) + std::size(kPreviewImageKeys) == Record::KYV_FN_CAPTURE_FACE_SLOT);
static_assert(Record::KYV_FN_CAPTURE_FACE_SLOT + std::size(kCaptureFaceKeys) == Record::KYV_FN_PREVIEW_FACE_SLOT);
static_assert(Record::KYV_FN_PREVIEW_FACE_SLOT + std::size(kPreviewFaceKeys) == Record::KYV_FN_MANUAL_SLOTS);
static_assert(std::size(kCaptureFaceKeys) + std::size(kPreviewFaceKeys) == Record::KYV_FN_FACE_ROW_SLOTS);

// Reads the keys of entry into consecutive slots starting at first.
template <size_t N, size_t M>
bool readSlots(const rapidjson::Value& entry, const char* const (&keys)[N], int32_t sensorIndex,
               std::array<uint16_t, M>& slots, size_t first) {
    // Covers the number of keys alone. The caller has to choose first so that first + N stays
    // within M.
    static_assert(N <= M);
    bool ok = true;
    for (size_t k = 0; k < N; ++k) {
        // &= keeps reading after a failure, so the remaining slots are still filled.
        ok &= KyvJsonKeyReader(entry, sensorIndex, "parseJson").read(keys[k], slots[first + k]);
    }
    return ok;
}

// The number of entries of a table, clipped to seven.
int32_t clipped(const rapidjson::Value& array, const char* function, const char* what) {
    // The caller must have made sure that the value is an array, since Size() is defined for
    // arrays only.
    const auto n = static_cast<int32_t>(array.Size());
    // Nine entries are logged as 9 and returned as 7, so the last two are not read; the clipping
    // does not fail the parse.
    if (n > Record::KYV_FN_LEVEL_COUNT) {
        KYV_LOGE("%s: facebeauty %s array clipped %d", function, what, n);
        return Record::KYV_FN_LEVEL_COUNT;
    }
    return n;
}

// An automatic table holds the image settings in entry 0 and, for preview,
// the face settings in entry 1.
bool autoTableHasItsEntries(const rapidjson::Value& element, int capture) {
    // Capture needs just its image entry, because its face rows may be absent; preview takes both
    // of its entries by index.
    const rapidjson::SizeType needed = capture != 0 ? 1 : 2;
    return element.IsArray() && element.Size() >= needed;
}

// The match is exact and case-sensitive, and other text, the empty one included, maps to LATAM.
// The table keys are built from the text itself, not from this result.
int32_t regionOf(const std::string& text) {
    if (text == "asia") return Record::KYV_FN_REGION_ASIA;
    if (text == "us") return Record::KYV_FN_REGION_US;
    return Record::KYV_FN_REGION_LATAM;
}

// The four tables of the region, each required; reader notes a table that
// is missing or fails, and the parse then fails with its one message.
void readRegionTables(KyvJsonKeyReader& reader, const std::string& region, Record& record) {
    struct Table {
        std::string key;
        bool manual;
        int capture;
    } tables[] = {
        {"beauty-level-" + region, true, 1},
        {"beauty-level-pre-" + region, true, 0},
        {"beauty-auto-" + region, false, 1},
        {"beauty-auto-pre-" + region, false, 0},
    };
    const rapidjson::Value& node = reader.node();
    const int32_t sensorIndex = reader.imagerIndex();
    // The loop goes on after a missing or failed table, so one run reports the problems of all
    // four.
    for (const Table& t : tables) {
        const auto member = node.FindMember(t.key.c_str());
        if (member == node.MemberEnd()) {
            // Every table of the region must be there: a failed parse.
            KYV_LOGE("%s: Error: missing JSON value: %s", "parseJson", t.key.c_str());
            reader.fail();
        } else {
            const rapidjson::Value& element = member->value;
            // Logs only. parseAutoParameters repeats the same test and returns the false that
            // fails the parse.
            if (!t.manual && !autoTableHasItsEntries(element, t.capture)) {
                KYV_LOGE("%s: \"%s\" is not a valid %s for imager %d", "parseJson", t.key.c_str(),
                         t.capture != 0 ? "array of at least one entry" : "array of at least two entries",
                         sensorIndex);
            }
            // A manual table that is present but no array yields true here, so it is passed over
            // without failing the parse.
            const bool read = t.manual ? Record::parseManualParameters(element, record, sensorIndex, t.capture)
                                       : Record::parseAutoParameters(element, record, sensorIndex, t.capture);
            if (!read) reader.fail();
        }
        KYV_LOGD("%s: JSON value: %s", "parseJson", t.key.c_str());
    }
}

}  // namespace

Kyv_FNBeautyShotConfig_t::Kyv_FNBeautyShotConfig_t(Kyv_algorithms_e id) : Kyv_BeautyConfigBase_t(id) {}

Kyv_FNBeautyShotConfig_t::~Kyv_FNBeautyShotConfig_t() = default;

std::shared_ptr<Kyv_FNBeautyShotConfig_t> Kyv_FNBeautyShotConfig_t::parseJson(const rapidjson::Value& node,
                                                                              const std::string& region,
                                                                              int32_t sensorIndex,
                                                                              Kyv_algorithms_e id) {
    // The true makes a disabled node give no record, and the null pointer means there is no
    // message for that case.
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse beauty shot JSON node", true, nullptr};
    // region is captured by reference, which is fine as long as the callback runs before this call
    // returns.
    return parseRecord(
            kFrame, std::make_shared<Kyv_FNBeautyShotConfig_t>(id), node, sensorIndex,
            [&region](KyvJsonKeyReader& r, Kyv_FNBeautyShotConfig_t& c) {
                c.readSharedKeys(r);
                r.read("high-quality-video", c.highQualityVideo);
                r.read("high-precision-preview", c.highPrecisionPreview);
                c.region = regionOf(region);
                readRegionTables(r, region, c);
            },
            [](Kyv_FNBeautyShotConfig_t& c) {
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

// Capture and preview tables fill the same levels but separate slots: capture writes 0-10 and
// 17-30, preview 11-16 and 31-34. Entry i of either table therefore ends up in level i without
// overwriting the other's values.
bool Kyv_FNBeautyShotConfig_t::parseManualParameters(const rapidjson::Value& element,
                                                     Kyv_FNBeautyShotConfig_t& record, int32_t sensorIndex,
                                                     int capture) {
    if (!element.IsArray()) return true;
    const int32_t n = clipped(element, __func__, "level");
    record.manualLevelsPresent = n > 0;
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        const rapidjson::Value& entry = element[static_cast<rapidjson::SizeType>(i)];
        ManualLevel& level = record.manualLevels[i];
        if (capture != 0) {
            ok &= readSlots(entry, kCaptureImageKeys, sensorIndex, level, KYV_FN_CAPTURE_IMAGE_SLOT);
            ok &= readSlots(entry, kCaptureFaceKeys, sensorIndex, level, KYV_FN_CAPTURE_FACE_SLOT);
        } else {
            ok &= readSlots(entry, kPreviewImageKeys, sensorIndex, level, KYV_FN_PREVIEW_IMAGE_SLOT);
            ok &= readSlots(entry, kPreviewFaceKeys, sensorIndex, level, KYV_FN_PREVIEW_FACE_SLOT);
        }
    }
    return ok;
}

// Entry 0 carries the image settings and what follows carries face settings, which land in rows
// shared by capture and preview. The two use different parts of a row, so the order of the calls
// does not matter for the rows.
bool Kyv_FNBeautyShotConfig_t::parseAutoParameters(const rapidjson::Value& element, Kyv_FNBeautyShotConfig_t& record,
                                                   int32_t sensorIndex, int capture) {
    // Has to come first, as element[0] and element[1] are read below without a further size check.
    if (!autoTableHasItsEntries(element, capture)) return false;  // a failed parse
    const int32_t n = clipped(element, __func__, "auto");
    record.autoLevelsPresent = n > 0;
    bool ok = true;
    if (capture != 0) {
        ok &= readSlots(element[0], kCaptureImageKeys, sensorIndex, record.autoImageCapture, 0);
        // Row i - 1 belongs to entry i, since entry 0 holds no face settings: a full table of
        // seven fills rows 0 to 5.
        for (int32_t i = 1; i < n; ++i) {
            ok &= readSlots(element[static_cast<rapidjson::SizeType>(i)], kCaptureFaceKeys, sensorIndex,
                            record.autoFaceRows[i - 1], 0);
        }
    } else {
        ok &= readSlots(element[0], kPreviewImageKeys, sensorIndex, record.autoImagePreview, 0);
        // Preview has one set of face settings, so entry 1 is repeated in every row. Entries after
        // it are not read.
        for (FaceRow& row : record.autoFaceRows) {
            ok &= readSlots(element[1], kPreviewFaceKeys, sensorIndex, row, KYV_FN_ROW_PREVIEW_FACE_SLOT);
        }
    }
    return ok;
}

void Kyv_FNBeautyShotConfig_t::DEBUG_logInfo() const {}

}  // namespace kyv
