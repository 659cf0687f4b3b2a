// Kyv_DISConfig_Vndr2_t: parsing of the stabiliser configuration and loading of the version library's entry points.
#include "Kyv_DISConfig_Vndr2_t.h"

#include <dlfcn.h>
#include <unistd.h>

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_DISConfig_Vndr2_t"
#include "KyvJsonUtils.h"
#include "KyvLibLoader.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr const char* kDefaultLibrary = "libkyvalg-morphodis.so";

int32_t kyvMorphoDisLoader(KyvMorphoDisFunctionTable_t* table, const std::string& library);

// The version library's bare file name names the one lying beside this
// library when there is such a file (the vendor libraries are installed
// together), else the name the dynamic loader searches.
std::string versionLibraryPath(const std::string& library) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&kyvMorphoDisLoader), &info) == 0 || info.dli_fname == nullptr) return library;
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) return library;
    const std::string beside = self.substr(0, slash + 1) + library;
    return access(beside.c_str(), R_OK) == 0 ? beside : library;
}

int32_t kyvMorphoDisLoader(KyvMorphoDisFunctionTable_t* table, const std::string& library) {
    using namespace KyvLibLoader;
    const std::string path = versionLibraryPath(library);
    void* handle = openLibrary(LOG_TAG, __func__, path.c_str());
    if (handle == nullptr) return KYV_LIB_LOAD_FAILED;
    if (!loadSymbol(LOG_TAG, __func__, handle, "makeKyvMorphoPhotoSolidWrapper", table->makeKyvMorphoPhotoSolidWrapper) ||
        !loadSymbol(LOG_TAG, __func__, handle, "parseJsonAlternative", table->parseJsonAlternative) ||
        !loadSymbol(LOG_TAG, __func__, handle, "updateRequestConfigAlternative",
                    table->updateRequestConfigAlternative)) {
        return KYV_LIB_LOAD_FAILED;
    }
    logLoadSuccess(LOG_TAG, __func__, path.c_str());
    return KYV_LIB_LOAD_OK;
}

using MorphoDisLibrary = KyvLibLoader::KyvLibContainerWithLibName<KyvMorphoDisFunctionTable_t, &kyvMorphoDisLoader>;

// Reads "params-dynamic" into the record's tables; false after a message
// when a row fails or the document holds more tables or rows than fit.
bool parseTables(const rapidjson::Value& node, int32_t sensorIndex, Kyv_DISConfig_Vndr2_t& record) {
    const auto tables = node.FindMember("params-dynamic");
    if (tables == node.MemberEnd()) return true;
    if (!tables->value.IsArray()) {
        KYV_LOGE("%s: params-dynamic is not a list of tables", "parseJson");
        return false;
    }
    if (tables->value.Size() > Kyv_DISConfig_Vndr2_t::KYV_DIS_TABLE_COUNT) {
        KYV_LOGE("%s: %u tables in params-dynamic, at most %zu", "parseJson", tables->value.Size(),
                 Kyv_DISConfig_Vndr2_t::KYV_DIS_TABLE_COUNT);
        return false;
    }
    for (rapidjson::SizeType t = 0; t < tables->value.Size(); ++t) {
        const rapidjson::Value& table = tables->value[t];
        if (!table.IsArray() || table.Size() > Kyv_DISConfig_Vndr2_t::KYV_DIS_ROW_COUNT) {
            KYV_LOGE("%s: table %u of params-dynamic is not a list of at most %zu rows", "parseJson", t,
                     Kyv_DISConfig_Vndr2_t::KYV_DIS_ROW_COUNT);
            return false;
        }
        for (rapidjson::SizeType r = 0; r < table.Size(); ++r) {
            Kyv_DISConfig_Dynamic_t& row = record.dynamicParams[t][r];
            auto read = [&](const char* key, auto& field) {
                return KyvJsonKeyReader(table[r], sensorIndex, "parseJson").read(key, field);
            };
            bool ok = true;
            ok &= read("enable", row.enable);
            ok &= read("lux-in", row.luxIn);
            ok &= read("lux-out", row.luxOut);
            ok &= read("num-frames", row.numFrames);
            ok &= read("post-nr-index", row.overrideExtAlgorithmWNRIdx);
            ok &= read("post-asf-index", row.overrideExtAlgorithmASFIdx);
            if (!ok) {
                KYV_LOGE("%s: row %u of table %u of params-dynamic is incomplete", "parseJson", r, t);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

Kyv_DISConfig_Vndr2_t::Kyv_DISConfig_Vndr2_t() : KyvAlgParametersBase(KYV_ALGO_PHOTO_SOLID) {}

Kyv_DISConfig_Vndr2_t::~Kyv_DISConfig_Vndr2_t() = default;

// The section:
//   "enable"                 bool    false gives no record
//   "lib-name"               string  bare file name of the version library (default "libkyvalg-morphodis.so");
//                                    a path gives no record
//   "thread-priority-boost"  bool    (optional, false)
//   "params-dynamic"         list of at most 2 tables of at most 6 rows (optional; absent rows are
//                            disabled), each row {"enable" bool, "lux-in" number, "lux-out" number,
//                            "num-frames" int, "post-nr-index" int, "post-asf-index" int}: the frame
//                            counts by lux that a frame-stack request uses without a row selection
//   "ver_5"                  object  the version library's own settings, read by its reader; with it
//                            the record carries the library's entry points
// Each value may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_DISConfig_Vndr2_t> Kyv_DISConfig_Vndr2_t::parseJson(const rapidjson::Value& node,
                                                                        int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_DISConfig_Vndr2_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;

    record->libName = kDefaultLibrary;
    bool ok = true;
    ok &= KyvJsonUtils::parseOptional(node, "lib-name", record->libName, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "thread-priority-boost", record->boost, sensorIndex);
    ok &= parseTables(node, sensorIndex, *record);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    // The document names a library, never a path: a path could lead the
    // loader to any file (a pipe it waits on, a truncated library it maps).
    if (!KyvLibLoader::isBareFileName(record->libName)) {
        KYV_LOGE("%s: \"lib-name\" %s is not a bare file name", __func__, record->libName.c_str());
        return nullptr;
    }
    record->initDynamicParams();
    record->needCheckUserMode = false;

    std::shared_ptr<Kyv_DISConfig_Vndr2_t> result = record;
    if (node.HasMember("ver_5")) {
        MorphoDisLibrary::setName(record->libName);
        const KyvMorphoDisFunctionTable_t* table = MorphoDisLibrary::get();
        Kyv_DISConfig_Vndr2_t* settings =
                table != nullptr ? table->parseJsonAlternative(node, static_cast<uint32_t>(sensorIndex)) : nullptr;
        if (settings == nullptr) {
            KYV_LOGE("%s: no stabiliser settings from \"lib-name\" %s", __func__, record->libName.c_str());
            return nullptr;
        }
        result.reset(settings);
        *result = *record;  // this part of the library's record, as read above
        result->functionTable = table;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) result->DEBUG_logInfo();
    return result;
}

void Kyv_DISConfig_Vndr2_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_DISConfig_Vndr2_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d, libName=%s, entry points=%d, cppTableId=%llu", __func__, enable ? 1 : 0,
             libName.c_str(), functionTable != nullptr ? 1 : 0, static_cast<unsigned long long>(cppTableId));
    for (size_t t = 0; t < dynamicParams.size(); ++t) {
        for (size_t r = 0; r < dynamicParams[t].size(); ++r) {
            const Kyv_DISConfig_Dynamic_t& row = dynamicParams[t][r];
            if (!row.enable) continue;
            KYV_LOGD("%s: tbl[%zu][%zu] luxIn=%.1f luxOut=%.1f numFrames=%d postNR=%d postASF=%d", __func__, t, r,
                     static_cast<double>(row.luxIn), static_cast<double>(row.luxOut), row.numFrames,
                     row.overrideExtAlgorithmWNRIdx, row.overrideExtAlgorithmASFIdx);
        }
    }
}

bool Kyv_DISConfig_Vndr2_t::selectRequestRow(const std::shared_ptr<const Kyv_DISConfig_Vndr2_t>& config,
                                             Kyv_dynamicRowSelection_t& selection, int32_t& frames, float lux) {
    if (!config || config->functionTable == nullptr ||
        config->functionTable->updateRequestConfigAlternative == nullptr) {
        return false;
    }
    const Kyv_DISConfig_Vndr2_ver5_t* settings = config->asVersion5();
    if (settings == nullptr) {
        KYV_LOGE("%s: the record holds no version 5 settings", __func__);
        return false;
    }
    // The entry only reads the record; it is typed as the library declares it.
    std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t> typed(std::const_pointer_cast<Kyv_DISConfig_Vndr2_t>(config),
                                                      const_cast<Kyv_DISConfig_Vndr2_ver5_t*>(settings));
    config->functionTable->updateRequestConfigAlternative(&typed, &selection, &frames, lux);
    return true;
}

bool Kyv_DISConfig_Vndr2_t::isConfigEnable() {
    return enable;
}

void Kyv_DISConfig_Vndr2_t::setCppCapability(const std::string& capabilityText, uint8_t supported) {
    KyvAlgParametersBase::setCppCapability(mCppTableNames, capabilityText, supported);
}

}  // namespace kyv
