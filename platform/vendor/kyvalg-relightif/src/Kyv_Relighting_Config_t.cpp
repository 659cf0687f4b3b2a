// Kyv_Relighting_Config_t: parsing of the relighting configuration and its run-time settings.
#include "Kyv_Relighting_Config_t.h"

#include <rapidjson/document.h>

// Turns one JSON section into a relighting record and lets other threads change its run-time
// settings afterwards. parseJson fills a record no other thread can see yet, checks it and only
// then hands it out. From then on the light type and the model files are written and read under
// mLock, and readers get copies. The light type is kept as its name and looked up in a table
// whenever the engine's number is wanted.
#define LOG_TAG "Kyv_Relighting_Config_t"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The one place where names meet engine numbers; parsing and run-time lookup both use it. A new
// light type needs a row here, or parseJson refuses its name and currentLightType answers none.
const struct {
    const char* name;
    MGHUMLightType type;
} kLightTypes[] = {
        {"none", MG_HUM_LIGHT_TYPE_NONE},   {"soft", MG_HUM_LIGHT_TYPE_SOFT},   {"window", MG_HUM_LIGHT_TYPE_WINDOW},
        {"stage", MG_HUM_LIGHT_TYPE_STAGE}, {"split", MG_HUM_LIGHT_TYPE_SPLIT}, {"contour", MG_HUM_LIGHT_TYPE_CONTOUR},
};

}  // namespace

// enable stays false until parseJson reads it, so a record built directly ignores
// updateRelightingParams.
Kyv_Relighting_Config_t::Kyv_Relighting_Config_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

// Written out because a mutex cannot be copied; the new record gets its own lock, and later
// changes to either record do not reach the other.
Kyv_Relighting_Config_t::Kyv_Relighting_Config_t(const Kyv_Relighting_Config_t& other)
    : KyvAlgParametersBase(other),
      enable(other.enable),
      faceSizeThreshold(other.faceSizeThreshold),
      luxThreshold(other.luxThreshold) {
    // Locks the source, not the new record, so that the name and files are not copied halfway
    // through a setter. The initialiser list has already run without the lock; parseJson sets the
    // fields copied there before it returns a record.
    std::lock_guard<std::mutex> lock(other.mLock);
    mRelightingType = other.mRelightingType;
    mFiles = other.mFiles;
}

Kyv_Relighting_Config_t::~Kyv_Relighting_Config_t() = default;

// The match is exact, including case. On a miss type keeps the caller's value, which is why
// callers preset it.
bool Kyv_Relighting_Config_t::lightTypeFromName(const std::string& name, MGHUMLightType& type) {
    for (const auto& entry : kLightTypes) {
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

// The section ("enable" true requires the two thresholds; the rest is optional):
//   "enable"               bool    false gives no record
//   "face-size-threshold"  number  least face area in percent of a 960 x 720 frame, 0 to 100
//   "lux-threshold"        number  scene lux below which no face is relit, 0 or more
//   "light-type"           string  starting light type: "none" (default), "soft", "window", "stage",
//                                  "split" or "contour"
//   "capture-model-path", "preview-model-path", "relight-model-path", "cache-path"
//                          string  model files and cache directory until the application hands others
// Each value may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_Relighting_Config_t> Kyv_Relighting_Config_t::parseJson(const rapidjson::Value& node,
                                                                            int32_t sensorIndex,
                                                                            Kyv_algorithms_e id) {
    auto record = std::make_shared<Kyv_Relighting_Config_t>(id);
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    // The status is ignored on purpose: without the key enable stays false, and the section counts
    // as switched off rather than faulty, with no error line from here.
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    // A missing key leaves the field at its default and counts as success; a value of the wrong
    // type, such as 5 for a path, fails.
    auto optional = [&](const char* key, std::string& field) {
        return KyvJsonUtils::parseOptional(node, key, field, sensorIndex);
    };
    std::string lightType = "none";
    Kyv_Relighting_Files_t files;
    // The &= form does not short-circuit, so the remaining keys are still read after one fails,
    // and a single message closes the section.
    bool ok = true;
    ok &= KyvJsonUtils::parseValue(node, "face-size-threshold", record->faceSizeThreshold, sensorIndex) ==
          KYV_JSON_OK;
    ok &= KyvJsonUtils::parseValue(node, "lux-threshold", record->luxThreshold, sensorIndex) == KYV_JSON_OK;
    ok &= optional("light-type", lightType);
    ok &= optional("capture-model-path", files.captureModelPath);
    ok &= optional("preview-model-path", files.previewModelPath);
    ok &= optional("relight-model-path", files.relightModelPath);
    ok &= optional("cache-path", files.cachePath);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    MGHUMLightType type = MG_HUM_LIGHT_TYPE_NONE;
    // Both ends of 0 to 100 are accepted, and lux has no upper limit. The looked-up type serves
    // only as a check here, since the record keeps the name.
    if (!lightTypeFromName(lightType, type) || record->faceSizeThreshold < 0.0f ||
        record->faceSizeThreshold > 100.0f || record->luxThreshold < 0.0f) {
        KYV_LOGE("%s: light-type \"%s\", face-size-threshold %f or lux-threshold %f out of range", __func__,
                 lightType.c_str(), static_cast<double>(record->faceSizeThreshold),
                 static_cast<double>(record->luxThreshold));
        return nullptr;
    }
    // No lock is needed yet, because the record has not left this function.
    record->mRelightingType = lightType;
    record->mFiles = files;

    // Must follow the reading of enable, from which the active mode is taken.
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// The base runs first so that the active mode stored here is the one that remains.
void Kyv_Relighting_Config_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode.store(enable ? 1 : 0);
}

void Kyv_Relighting_Config_t::DEBUG_logInfo() const {
    // One copy keeps the file values consistent with each other and keeps the c_str() pointers
    // below valid. The light type is fetched under a separate lock, so it may be newer than the
    // files. Do not call this with mLock held: both getters take it, and it is not recursive.
    const Kyv_Relighting_Files_t files = getFiles();
    KYV_LOGD("%s: algorithmId=%d, enable=%d, userMode=%d, faceSizeThreshold=%.2f, luxThreshold=%.2f, lightType=%s",
             __func__, static_cast<int>(algorithmId), enable ? 1 : 0, userMode.load(),
             static_cast<double>(faceSizeThreshold), static_cast<double>(luxThreshold), getRelightingType().c_str());
    KYV_LOGD("%s: capture fd:%d offset %d size %d path %s, preview fd:%d offset %d size %d path %s, "
             "relight fd:%d offset %d size %d path %s, cache %s",
             __func__, files.captureModel.fd, files.captureModel.offset, files.captureModel.size,
             files.captureModelPath.c_str(), files.previewModel.fd, files.previewModel.offset,
             files.previewModel.size, files.previewModelPath.c_str(), files.relightModel.fd,
             files.relightModel.offset, files.relightModel.size, files.relightModelPath.c_str(),
             files.cachePath.c_str());
}

void Kyv_Relighting_Config_t::updateRelightingParams(Kyv_Mode_e mode) const {
    if (enable) userMode.store(mode);
}

// The name is stored unchecked, unlike in parseJson: after "neon" getRelightingType returns "neon"
// while currentLightType gives none.
void Kyv_Relighting_Config_t::setRelightingType(const std::string& type) const {
    std::lock_guard<std::mutex> lock(mLock);
    mRelightingType = type;
}

std::string Kyv_Relighting_Config_t::getRelightingType() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRelightingType;
}

// The preset covers unknown names, so the lookup's result can be ignored. The lock is held only
// while the name is copied; the table is constant.
MGHUMLightType Kyv_Relighting_Config_t::currentLightType() const {
    MGHUMLightType type = MG_HUM_LIGHT_TYPE_NONE;
    lightTypeFromName(getRelightingType(), type);
    return type;
}

// Replaces the paths together but leaves the descriptors as they were, so a record can hold both.
// The cache directory is shared with setModelFds, and the last call wins.
void Kyv_Relighting_Config_t::setModelPaths(const std::string& capture, const std::string& preview,
                                            const std::string& relight, const std::string& cache) const {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles.captureModelPath = capture;
    mFiles.previewModelPath = preview;
    mFiles.relightModelPath = relight;
    mFiles.cachePath = cache;
}

// Descriptors are stored as plain numbers, neither duplicated nor closed here, so they remain the
// caller's to manage. Offsets and sizes are not checked.
void Kyv_Relighting_Config_t::setModelFds(const Kyv_Relighting_ModelFd_t& capture,
                                          const Kyv_Relighting_ModelFd_t& preview,
                                          const Kyv_Relighting_ModelFd_t& relight, const std::string& cache) const {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles.captureModel = capture;
    mFiles.previewModel = preview;
    mFiles.relightModel = relight;
    mFiles.cachePath = cache;
}

// The returned copy is made before the guard releases the lock, so it never mixes two writes.
Kyv_Relighting_Files_t Kyv_Relighting_Config_t::getFiles() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFiles;
}

}  // namespace kyv
