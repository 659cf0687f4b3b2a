// Kyv_QCClearSight_t: parsing of the fusion configuration and its tuning tables, row lookups and overrides.
#include "Kyv_QCClearSight_t.h"

#include <cmath>

#include <rapidjson/document.h>

// Turns one imager's fusion section of the JSON configuration into a shared record and then
// answers lookups on it. Parsing fills two stores keyed by a normalised camera name: the parameter
// sets and the lists of tuning tables. A caller later picks a row by lux, frame count or id and
// passes it to the getters for overrides, frame count and lux. The overrides also carry the table
// id found through setCppCapability, so that call has to come first. The lux changes after
// parsing, so the parameter sets sit behind a lock; the tables are filled while parsing and read
// without one.
#define LOG_TAG "KYV_AlgQCClearSightInterface"
#include "KyvAlgCountLimits.h"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The index keys of a row, for the main camera and for the auxiliary one.
struct RowKeys {
    const char* preNR;
    const char* preASF;
    const char* postNR;
    const char* postASF;
    const char* postNRCam2;
    const char* postASFCam2;
};
// The initialisers go by position, so both key sets must keep the field order of RowKeys. A
// swapped pair would still compile and would load one index into the other's field.
constexpr RowKeys kMainKeys = {"pre-nr-index", "pre-asf-index", "post-nr-index",
                               "post-asf-index", "post-nr-cam2", "post-asf-cam2"};
constexpr RowKeys kAuxKeys = {"pre-nr-index-aux", "pre-asf-index-aux", "post-nr-index-aux",
                              "post-asf-index-aux", "post-nr-cam2-aux", "post-asf-cam2-aux"};

}  // namespace

Kyv_QCClearSight_t::Kyv_QCClearSight_t() : KyvAlgParametersBase(KYV_ALGO_CLEARSIGHT) {
    libName = "libclearsight.so";
    // Indexing creates both entries up front. The lux setter looks a camera up without inserting,
    // so a missing entry would make it drop the value.
    mParams[mMainCameraId];
    mParams[mAuxCameraId];
}

// Written by hand because a mutex can't be copied: the new record gets a lock of its own. The
// parameter sets are left out of the initialiser list, since they may be read only once the
// source's lock is held.
Kyv_QCClearSight_t::Kyv_QCClearSight_t(const Kyv_QCClearSight_t& other)
    : KyvAlgParametersBase(other),
      enable(other.enable),
      debugDraw(other.debugDraw),
      debugDemo(other.debugDemo),
      frameDump(other.frameDump),
      mDynamicParams(other.mDynamicParams) {
    std::lock_guard<std::mutex> lock(other.mLuxLock);
    mParams = other.mParams;
}

Kyv_QCClearSight_t::~Kyv_QCClearSight_t() = default;

// Maps any name but the main camera's to the auxiliary one, so lookups can't miss on an unknown
// name. With "0" and "2" as the two ids, "7" and "1" both end up at "2". Applying it twice changes
// nothing.
std::string Kyv_QCClearSight_t::normalise(const std::string& camera) const {
    return camera == mMainCameraId ? mMainCameraId : mAuxCameraId;
}

// Gives a record only when the section is enabled and all of its keys and tables were read;
// otherwise null. A disabled section returns before any other key is read, so it may be incomplete
// and yields null without an error line from here.
std::shared_ptr<Kyv_QCClearSight_t> Kyv_QCClearSight_t::parseJson(const rapidjson::Value& node,
                                                                  int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_QCClearSight_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    kyv_qc_clearsight_param_t& main = record->mParams[record->mMainCameraId];
    kyv_qc_clearsight_param_t& aux = record->mParams[record->mAuxCameraId];
    KyvJsonKeyReader counts(node, sensorIndex, __func__);
    // Every key that fails is named, a missing one too.
    auto read = [&counts](const char* key, auto& field) { return counts.read(key, field); };
    // The &= keeps evaluating after a failure, where a chain of && would stop at the first bad key
    // and leave the later ones unreported.
    bool ok = true;
    ok &= read("debugDraw", record->debugDraw);
    ok &= read("debugDemo", record->debugDemo);
    ok &= read("frameDump", record->frameDump);
    ok &= read("minNumFrames", main.minNumFrames);
    // The auxiliary set takes the value just read instead of reading the key again, so a bad key
    // is reported once. The table name is the one setting with a key per camera.
    aux.minNumFrames = main.minNumFrames;
    ok &= read("maxNumFrames", main.maxNumFrames);
    aux.maxNumFrames = main.maxNumFrames;
    ok &= read("numFrames", main.numFrames);
    aux.numFrames = main.numFrames;
    ok &= read("hw-wnr-asf-table-name", main.hwWnrAsfTableName);
    ok &= read("hw-wnr-asf-table-name-aux", aux.hwWnrAsfTableName);
    ok &= read("luxTriggerUpper", main.luxTriggerUpper);
    aux.luxTriggerUpper = main.luxTriggerUpper;
    ok &= read("luxTriggerLower", main.luxTriggerLower);
    aux.luxTriggerLower = main.luxTriggerLower;
    ok &= read("thread-priority-boost", record->boost);
    // The lux isn't a configuration key: it stays at -1 until setLuxParameter stores one. No lock
    // is needed here, as no other thread has the record yet.
    main.luxParameter = -1.0f;
    aux.luxParameter = -1.0f;

    // Both passes run, so that each reports its own failure.
    const bool mainTables = parseDynamicParams(node, sensorIndex, record->mMainCameraId, record, false);
    const bool auxTables = parseDynamicParams(node, sensorIndex, record->mAuxCameraId, record, true);
    if (!ok || !mainTables || !auxTables) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }

    record->userMode.store(1);
    record->activeMode.store(1);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) {
        record->logParameters(record->mMainCameraId);
        record->logParameters(record->mAuxCameraId);
        record->DEBUG_logInfo();
    }
    return record;
}

// Reads the whole table list for one camera, and parseJson calls it once per camera with a
// different key set. One bad row or oversized table ends the pass with false, and parseJson then
// drops the record, so rows already stored for the camera don't matter.
bool Kyv_QCClearSight_t::parseDynamicParams(const rapidjson::Value& node, int32_t sensorIndex,
                                            const std::string& camera,
                                            const std::shared_ptr<Kyv_QCClearSight_t>& record, bool auxiliary) {
    if (!record || !node.IsObject()) return false;
    const auto tables = node.FindMember("params-dynamic");
    if (tables == node.MemberEnd() || !tables->value.IsArray() || tables->value.Empty()) {
        KYV_LOGE("%s: \"%s\" is not a valid list of tables for imager %d", __func__, "params-dynamic", sensorIndex);
        return false;
    }
    // The limits are checked before the rows are read, so an oversized list costs no parsing.
    // Exactly the maximum still passes.
    if (tables->value.Size() > KYV_CLEARSIGHT_MAX_TABLES) {
        KYV_LOGE("%s: %u tables in params-dynamic, at most %zu", __func__, tables->value.Size(),
                 KYV_CLEARSIGHT_MAX_TABLES);
        return false;
    }
    const RowKeys& keys = auxiliary ? kAuxKeys : kMainKeys;
    // Indexing creates the camera's list even if no row survives. Parsing then still succeeds, and
    // later lookups fail with the "tables are empty" line.
    std::vector<DynamicTable>& cameraTables = record->mDynamicParams[record->normalise(camera)];
    int32_t rowsRead = 0;
    bool tableRead = false;
    for (const auto& table : tables->value.GetArray()) {
        // Entries that aren't arrays, or are empty, are skipped without an error. If nothing else
        // is in the list, as in [[], 3], tableRead stays false and the pass fails at the end.
        if (!table.IsArray() || table.Empty()) continue;
        if (table.Size() > KYV_CLEARSIGHT_MAX_ROWS) {
            KYV_LOGE("%s: %u rows in a table of params-dynamic, at most %zu", __func__, table.Size(),
                     KYV_CLEARSIGHT_MAX_ROWS);
            return false;
        }
        tableRead = true;
        DynamicTable kept;
        for (const auto& entry : table.GetArray()) {
            DynamicRow row;
            KyvJsonKeyReader counts(entry, sensorIndex, __func__);
            auto read = [&counts](const char* key, auto& field) { return counts.read(key, field); };
            bool ok = true;
            ok &= read("enable", row.enable);
            ok &= read("lux-in", row.luxIn);
            ok &= read("lux-out", row.luxOut);
            // The row's count replaces the capture's frame count, and a request
            // asks the host for each of its frames: at most
            // kKyvAlgFrameCountMax, as the section's own frame counts.
            ok &= counts.readInRange("num-frames", row.numFrames, 0, kKyvAlgFrameCountMax);
            ok &= read(keys.preNR, row.preNRIndex);
            ok &= read(keys.preASF, row.preASFIndex);
            ok &= read(keys.postNR, row.postNRIndex);
            ok &= read(keys.postASF, row.postASFIndex);
            ok &= read(keys.postNRCam2, row.postNRCam2);
            ok &= read(keys.postASFCam2, row.postASFCam2);
            ok &= read("br-intensity", row.brIntensity);
            ok &= read("smoothing-intensity", row.smoothingIntensity);
            ok &= read("non-fusion-sharpness", row.nonFusionSharpness);
            // This comes before the test of row.enable, so a disabled row must be complete too;
            // one missing key in it refuses the whole record.
            if (!ok) {
                KYV_LOGE("%s:  Failed to fully parse JSON node", __func__);
                return false;
            }
            // Ids count the rows of the document across all tables, disabled ones included. With
            // an enabled and a disabled row in the first table, the first row of the second table
            // gets id 2. Both cameras' passes count alike, so an id names the same document row
            // for either.
            row.id = rowsRead++;
            if (auxiliary) {
                row.reservedWord8 = row.preASFIndex;
            } else {
                row.reservedWord7 = row.preASFIndex;
                row.reservedWord8 = row.postNRIndex;
            }
            if (row.enable) kept.push_back(row);
        }
        // Just the tables with an enabled row are stored, so the table index used by selectTable
        // counts stored tables and not those of the document.
        if (!kept.empty()) cameraTables.push_back(std::move(kept));
    }
    if (!tableRead) {
        KYV_LOGE("%s: \"%s\" is not a valid list of tables for imager %d", __func__, "params-dynamic", sensorIndex);
    }
    return tableRead;
}

// Returns a copy made under the lock, so the caller has a consistent set even while another thread
// stores a new lux.
kyv_qc_clearsight_param_t Kyv_QCClearSight_t::getParams(std::string camera) const {
    const std::string name = normalise(camera);
    std::lock_guard<std::mutex> lock(mLuxLock);
    const auto it = mParams.find(name);
    return it != mParams.end() ? it->second : kyv_qc_clearsight_param_t{};
}

// Callable on a const record, because the lux is the one value that changes while the record is
// shared for reading. It uses find, so it can't add a camera.
void Kyv_QCClearSight_t::setLuxParameter(std::string camera, float lux) const {
    const std::string name = normalise(camera);
    std::lock_guard<std::mutex> lock(mLuxLock);
    const auto it = mParams.find(name);
    if (it == mParams.end()) return;
    it->second.luxParameter = lux;
}

float Kyv_QCClearSight_t::getLuxParameter(std::string camera) const {
    // Takes no lock itself: getParams locks the same mutex, which isn't recursive, so locking here
    // as well would hang.
    return getParams(std::move(camera)).luxParameter;
}

// Expects a normalised camera name. The pointer leads into mDynamicParams and holds only as long
// as the tables aren't changed. Null means a refusal that has been logged under the caller's name.
const Kyv_QCClearSight_t::DynamicTable* Kyv_QCClearSight_t::selectTable(const std::string& camera, int frames,
                                                                        const char* caller) const {
    // A single-frame capture uses the second table, every other count the first.
    const size_t index = frames == 1 ? 1 : 0;
    const auto tables = mDynamicParams.find(camera);
    if (tables == mDynamicParams.end() || tables->second.empty()) {
        KYV_LOGE("%s tables are empty", caller);
        return nullptr;
    }
    if (index >= tables->second.size()) {
        KYV_LOGE("%s: camera %s has no table %zu", caller, camera.c_str(), index);
        return nullptr;
    }
    const DynamicTable& table = tables->second[index];
    // Callers compute size() - 1 for their fallback row, which would wrap around on an empty
    // table.
    if (table.empty()) {
        KYV_LOGE("%s tables are empty", caller);
        return nullptr;
    }
    return &table;
}

// Walks the rows to the first one that lies past the request and takes the row before it. This
// relies on rows sorted by rising lux and falling frame count. With lux-in 0, 50 and 200, a lux of
// 100 stops at 200 and gives the row of 50. False means no table, and row is then left as it was.
bool Kyv_QCClearSight_t::getDynamicParams(std::string camera, int mode, int frames, float lux,
                                          DynamicRow& row) const {
    const std::string name = normalise(camera);
    const DynamicTable* table = selectTable(name, frames, __func__);
    if (table == nullptr) return false;

    size_t chosen = 0;
    bool stopped = false;
    if (mode != KYV_CLEARSIGHT_KEY_LUX && mode != KYV_CLEARSIGHT_KEY_FRAMES) {
        KYV_LOGE("%s: Invalid key=%d", __func__, mode);
    } else {
        for (size_t i = 0; i < table->size() && !stopped; ++i) {
            const DynamicRow& candidate = (*table)[i];
            // NaN compares false with everything and would run through to the last row; the
            // explicit test stops at once and gives the first row. In frame mode the stop is the
            // first row that needs no more frames than given: with rows of 8, 6 and 4, five frames
            // stop at 4 and give the row of 6.
            stopped = mode == KYV_CLEARSIGHT_KEY_LUX ? (std::isnan(lux) || candidate.luxIn > lux)
                                                     : candidate.numFrames <= frames;
            // A stop at the first row has no row before it, so the first row itself is used.
            if (stopped) chosen = i > 0 ? i - 1 : 0;
        }
    }
    // An invalid key also lands here, since stopped is still false, and gets the last row.
    if (!stopped) {
        KYV_LOGD("%s Cannot find table with lux or number of frames", __func__);
        chosen = table->size() - 1;
    }
    row = (*table)[chosen];
    logDynamicParams(row, name, frames == 1 ? 1 : 0, static_cast<int>(chosen));
    return true;
}

// Same table choice as the lookup by lux or frames, but matched on the id from parsing. An unknown
// id gives the last row and still returns true, so a caller who needs an exact match has to
// compare row.id.
bool Kyv_QCClearSight_t::getDynamicParams(std::string camera, int id, int frames, DynamicRow& row) const {
    const std::string name = normalise(camera);
    const DynamicTable* table = selectTable(name, frames, __func__);
    if (table == nullptr) return false;

    size_t chosen = table->size() - 1;
    bool found = false;
    for (size_t i = 0; i < table->size() && !found; ++i) {
        found = (*table)[i].id == id;
        if (found) chosen = i;
    }
    if (!found) KYV_LOGD("%s Cannot find table with id", __func__);
    row = (*table)[chosen];
    logDynamicParams(row, name, frames == 1 ? 1 : 0, static_cast<int>(chosen));
    return true;
}

bool Kyv_QCClearSight_t::fillCustomSettings(const DynamicRow& row, int32_t nrIndex, int32_t asfIndex,
                                            Kyv_customAsfWnr_t& out) const {
    // Cleared before the check, so a disabled row leaves an empty override and not the caller's
    // old values.
    out = Kyv_customAsfWnr_t{};
    if (!row.enable) return false;
    // Indexes below 1 mean no override. The two halves are independent, and the result is true
    // even if neither is set: it tells that the row is enabled, not that something is overridden.
    if (nrIndex >= 1) {
        out.wnrEnable = true;
        out.wnrType = cppTableId;
        out.wnrIndex = nrIndex;
    }
    if (asfIndex >= 1) {
        out.asfEnable = true;
        out.asfType = cppTableId;
        out.asfIndex = asfIndex;
    }
    return true;
}

bool Kyv_QCClearSight_t::getCustomCPPSettingsPre(kyv_qc_clearsight_param_t /*params*/, DynamicRow row,
                                                 Kyv_customAsfWnr_t& out) const {
    return fillCustomSettings(row, row.preNRIndex, row.preASFIndex, out);
}

bool Kyv_QCClearSight_t::getCustomCPPSettingsPost(kyv_qc_clearsight_param_t /*params*/, DynamicRow row,
                                                  Kyv_customAsfWnr_t& out) const {
    return fillCustomSettings(row, row.postNRIndex, row.postASFIndex, out);
}

bool Kyv_QCClearSight_t::getCustomCPPSettingsCam2(kyv_qc_clearsight_param_t /*params*/, DynamicRow row,
                                                  Kyv_customAsfWnr_t& out) const {
    return fillCustomSettings(row, row.postNRCam2, row.postASFCam2, out);
}

int32_t Kyv_QCClearSight_t::getCustomSettingsNumFrames(DynamicRow row) const {
    // Zero stands for no count from this row. An enabled row may hold 0 as well, since parsing
    // accepts it.
    return row.enable ? row.numFrames : 0;
}

float Kyv_QCClearSight_t::getCustomSettingsLux(DynamicRow row) const {
    return row.enable ? row.luxIn : -1.0f;
}

void Kyv_QCClearSight_t::logParameters(std::string camera) const {
    const std::string name = normalise(camera);
    // Works on a copy, so the lock isn't held while the lines are written.
    const kyv_qc_clearsight_param_t params = getParams(name);
    KYV_LOGD("%s: Kyv_QCClearSight_t: enable=%d, debugDraw=%d, debugDemo=%d frameDump=%d", __func__,
             enable ? 1 : 0, debugDraw ? 1 : 0, debugDemo ? 1 : 0, frameDump ? 1 : 0);
    KYV_LOGD("%s: Kyv_QCClearSight_t[%s]: minNumFrames=%d, maxNumFrames=%d, numFrames=%d,\n"
             "             hwWnrAsfTableName=%s luxTriggerUpper=%d, luxTriggerLower=%d, luxParameter=%.2f",
             __func__, name.c_str(), params.minNumFrames, params.maxNumFrames, params.numFrames,
             params.hwWnrAsfTableName.c_str(), params.luxTriggerUpper, params.luxTriggerLower,
             static_cast<double>(params.luxParameter));
    const auto tables = mDynamicParams.find(name);
    if (tables == mDynamicParams.end()) return;
    for (size_t t = 0; t < tables->second.size(); ++t) {
        for (size_t r = 0; r < tables->second[t].size(); ++r) {
            logDynamicParams(tables->second[t][r], name, static_cast<int>(t), static_cast<int>(r));
        }
    }
}

// The two numbers in tbl[][] are positions among the stored tables and rows, while id counts the
// document's rows; they differ once a disabled row has been dropped.
void Kyv_QCClearSight_t::logDynamicParams(DynamicRow row, std::string camera, int table, int index) const {
    KYV_LOGD("%s: Kyv_QCClearSight_t[%s]: tbl[%d][%d] enable=%d, id=%d, luxIn=%.1f, luxOut=%.1f,\n"
             "                     numFrames=%d preNRIndex=%d, preASFIndex=%d, postNRIndex=%d, postASFIndex=%d,\n"
             "                     postNRCam2=%d, postASFCam2=%d, brIntensity=%.2f, smoothingIntensity=%.2f, \n"
             "                     nonFusionSharpness=%.2f",
             __func__, camera.c_str(), table, index, row.enable ? 1 : 0, row.id, static_cast<double>(row.luxIn),
             static_cast<double>(row.luxOut), row.numFrames, row.preNRIndex, row.preASFIndex, row.postNRIndex,
             row.postASFIndex, row.postNRCam2, row.postASFCam2, static_cast<double>(row.brIntensity),
             static_cast<double>(row.smoothingIntensity), static_cast<double>(row.nonFusionSharpness));
}

void Kyv_QCClearSight_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    // A disabled record publishes nothing, so readers find no entry for the key at all.
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_CLEARSIGHT, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
}

void Kyv_QCClearSight_t::DEBUG_logInfo() const {}

void Kyv_QCClearSight_t::setCppCapability(const std::string& capabilityText, uint8_t supported) {
    // The base class does the matching; this overload supplies the table names to look for. The id
    // found ends up in cppTableId, which fillCustomSettings copies into every override it enables.
    KyvAlgParametersBase::setCppCapability(mCppTableNames, capabilityText, supported);
}

}  // namespace kyv
