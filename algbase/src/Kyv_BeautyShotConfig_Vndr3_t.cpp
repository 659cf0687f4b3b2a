// Kyv_BeautyShotConfig_Vndr3_t: reading of "beauty-shot" with its level tables, and the run-time beauty state.
#include "Kyv_BeautyShotConfig_Vndr3_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgIntfArcsoftBeauty"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int32_t kDefaultLevel = 4;

using Level = Kyv_beautyLevel_t;
using LevelTable = Kyv_BeautyShotConfig_Vndr3_t::LevelTable;

// The twelve strengths of a level, in reading order.
struct LevelKey {
    const char* key;
    uint16_t Level::*field;
};
constexpr LevelKey kLevelKeys[] = {
    {"skin-soften", &Level::skinSoften},
    {"skin-whiten", &Level::skinWhiten},
    {"anti-shine", &Level::antiShine},
    {"teeth-whiten", &Level::teethWhiten},
    {"eye-enlarge", &Level::eyeEnlarge},
    {"eye-brighten", &Level::eyeBrighten},
    {"T-zone-highlight", &Level::tZoneHighlight},
    {"slender-face", &Level::slenderFace},
    {"de-blemish", &Level::deBlemish},
    {"de-pouch", &Level::dePouch},
    {"skin-soften-preview", &Level::skinSoftenPreview},
    {"skin-whiten-preview", &Level::skinWhitenPreview},
};

// The number of entries of a level array, clipped to the table's size.
int32_t clippedCount(const rapidjson::Value& array) {
    const auto n = static_cast<int32_t>(array.Size());
    if (n > Kyv_BeautyShotConfig_Vndr3_t::KYV_BEAUTY_LEVEL_COUNT) {
        KYV_LOGE("%s: facebeauty level array clipped %d", "parseJson", n);
        return Kyv_BeautyShotConfig_Vndr3_t::KYV_BEAUTY_LEVEL_COUNT;
    }
    return n;
}

// The member key of node when it is an array, else null. The level tables
// are taken as they are written: one array of level objects for every imager.
const rapidjson::Value* arrayMember(const rapidjson::Value& node, const char* key) {
    if (!node.IsObject()) return nullptr;
    const auto it = node.FindMember(key);
    return it != node.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// Reads entries 0 .. count-1 of array into table; reader notes a key that fails.
void readLevels(const rapidjson::Value& array, int32_t count, KyvJsonKeyReader& reader, LevelTable& table) {
    for (int32_t i = 0; i < count; ++i) {
        KyvJsonKeyReader entry(array[static_cast<rapidjson::SizeType>(i)], reader.imagerIndex());
        for (const LevelKey& k : kLevelKeys) {
            entry.read(k.key, table[i].*k.field);
        }
        if (!entry.ok()) reader.fail();
    }
}

// An age table: its own length sets its present flag; the first count
// entries (count from "beauty-level") are read. An array that cannot supply
// count entries fails the parse instead of being read past its end.
void readAgeLevels(KyvJsonKeyReader& reader, const char* key, int32_t count, bool& present, LevelTable& table) {
    const rapidjson::Value* array = arrayMember(reader.node(), key);
    if (array != nullptr) present = clippedCount(*array) > 0;
    if (count <= 0) return;
    const int32_t available = array != nullptr ? static_cast<int32_t>(array->Size()) : 0;
    if (available < count) {
        KYV_LOGE("%s: %s holds %d entries, %d beauty levels need one each", "parseJson", key, available,
                 count);
        reader.fail();
        return;
    }
    readLevels(*array, count, reader, table);
}

void logLevel(const char* function, const char* name, int32_t i, const Level& l) {
    KYV_LOGD("%s: %s[%d], skinSoften:%d, skinWhiten:%d, antiShine:%d, teethWhiten:%d, eyeEnlarge:%d, "
             "eyeBrighten:%d, tZoneHighlight:%d, slenderFace:%d, deBlemish:%d, dePouch:%d, "
             "skinSoftenPreview:%d, skinWhitenPreview:%d",
             function, name, i, l.skinSoften, l.skinWhiten, l.antiShine, l.teethWhiten, l.eyeEnlarge,
             l.eyeBrighten, l.tZoneHighlight, l.slenderFace, l.deBlemish, l.dePouch, l.skinSoftenPreview,
             l.skinWhitenPreview);
}

}  // namespace

Kyv_BeautyShotConfig_Vndr3_t::Kyv_BeautyShotConfig_Vndr3_t(Kyv_algorithms_e id) : Kyv_BeautyConfigBase_t(id) {}

Kyv_BeautyShotConfig_Vndr3_t::~Kyv_BeautyShotConfig_Vndr3_t() = default;

std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> Kyv_BeautyShotConfig_Vndr3_t::parseJson(
        const rapidjson::Value& node, int32_t sensorIndex, Kyv_algorithms_e id) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse beauty shot JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(id), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_BeautyShotConfig_Vndr3_t& c) {
                r.read("preview-enable", c.previewEnable);
                r.read("snapshot-enable", c.snapshotEnable);
                r.read("replace", c.replace);
                r.read("debug-draw", c.debugDraw);
                r.read("debug-draw-faces", c.debugDrawFaces);
                c.readSharedKeys(r);
                // A missing or non-array "beauty-level" means no levels.
                int32_t count = 0;
                if (const rapidjson::Value* levels = arrayMember(r.node(), "beauty-level")) {
                    count = clippedCount(*levels);
                    c.beautyLevelsPresent = count > 0;
                    readLevels(*levels, count, r, c.beautyLevelArray);
                }
                readAgeLevels(r, "beauty-agelevel-male", count, c.maleAgeLevelsPresent, c.beautyArrayForMale);
                readAgeLevels(r, "beauty-agelevel-female", count, c.femaleAgeLevelsPresent, c.beautyArrayForFeMale);
            },
            [](Kyv_BeautyShotConfig_Vndr3_t& c) {
                c.initDynamicParams();
                c.needCheckUserMode = true;
            });
}

void Kyv_BeautyShotConfig_Vndr3_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable:%d, previewEnable:%d, snapshotEnable:%d, replace:%d, debugDraw:%d,debugDrawFaces:%d",
             __func__, enable, previewEnable, snapshotEnable, replace, debugDraw, debugDrawFaces);
    for (int32_t i = 0; i < KYV_BEAUTY_LEVEL_COUNT; ++i) {
        const Level& l = beautyLevelArray[i];
        // This line's spacing differs from the age lines'.
        KYV_LOGD("%s: beautyLevelArray[%d], skinSoften:%d, skinWhiten:%d, antiShine:%d,teethWhiten:%d, "
                 "eyeEnlarge:%d, eyeBrighten:%d, tZoneHighlight:%d,slenderFace:%d, deBlemish:%d, dePouch:%d, "
                 "skinSoftenPreview:%d, skinWhitenPreview:%d",
                 __func__, i, l.skinSoften, l.skinWhiten, l.antiShine, l.teethWhiten, l.eyeEnlarge, l.eyeBrighten,
                 l.tZoneHighlight, l.slenderFace, l.deBlemish, l.dePouch, l.skinSoftenPreview, l.skinWhitenPreview);
    }
    for (int32_t i = 0; i < KYV_BEAUTY_LEVEL_COUNT; ++i) {
        logLevel(__func__, "beautyArrayForMale", i, beautyArrayForMale[i]);
        logLevel(__func__, "beautyArrayForFeMale", i, beautyArrayForFeMale[i]);
    }
}

void Kyv_BeautyShotConfig_Vndr3_t::updateBeautyParams(Kyv_Mode_e mode, int32_t level) const {
    if (!enable) return;
    const bool active = mode == KYV_MODE_ON || mode == KYV_MODE_AUTO;
    beautyParams.active = active;
    beautyParams.mode = active ? static_cast<int32_t>(mode) : 0;
    beautyParams.level = (level >= 0 && level <= 7) ? level : kDefaultLevel;
}

}  // namespace kyv
