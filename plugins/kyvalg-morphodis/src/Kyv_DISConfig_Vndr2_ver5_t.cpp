// Kyv_DISConfig_Vndr2_ver5_t: reading the version-5 settings, the row choice for a capture request and the row's log.
#include "Kyv_DISConfig_Vndr2_ver5_t.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include <rapidjson/document.h>

#include "KyvDebugGlobals.h"
#include "KyvJsonUtils.h"
#include "KyvMorphoDisExports.h"

// Turns the "ver_5" part of a JSON document into a settings record, then picks one row of that
// record for a capture request by its lux value. Parsing creates the record, reads the thread
// settings and passes the rows of the first level to the row reader. The request update later
// walks those rows in index order, writes the chosen indexes to the caller's selection and may
// lower the caller's frame count. A key that fails to read does not stop the parsing: the record
// is still returned, and the failure shows in the closing log line.
#define LOG_TAG "Kyv_DISConfig_Vndr2_ver5_t"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr uint32_t kLogFilter = KYV_LOGDD_REQUEST_FILTER;

// Copies at most N values, so a longer list is cut at the table's size. After a shorter list the
// remaining entries keep what they held: [1,2,3] sets entries 0 to 2 and leaves entry 3 alone.
template <typename T, size_t N>
void copyTable(const std::vector<T>& values, T (&table)[N]) {
    std::copy_n(values.begin(), std::min(values.size(), N), table);
}

// Reads the 21 keys of one row; false when any fails.
bool readRow(const rapidjson::Value& node, uint32_t sensorIndex, Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t& row) {
    const int imager = static_cast<int>(sensorIndex);
    auto read = [&](const char* key, auto& field) {
        return KyvJsonKeyReader(node, imager, "readRow").read(key, field);
    };
    // The lists go through vectors because their length is known only from the JSON, while the
    // row's tables are fixed arrays.
    std::vector<float> lumaTable;
    std::vector<int32_t> chromaTable;
    // Combining with &= does not short-circuit, so the keys after a failed one are still read. A
    // row without "gamma" returns false but has its other fields filled.
    bool ok = true;
    ok &= read("enable", row.enable);
    ok &= read("lux-in", row.luxIn);
    ok &= read("lux-out", row.luxOut);
    ok &= read("num-frames", row.numFrames);
    ok &= read("blur-detect-lvl", row.blurDetectLvl);
    ok &= read("tex-preserve-lvl", row.texPreserveLvl);
    ok &= read("luma-nr-tbl", lumaTable);
    ok &= read("luma-nr-coeff", row.lumaNrCoeff);
    ok &= read("chroma-nr-tbl", chromaTable);
    ok &= read("chroma-nr-coeff", row.chromaNrCoeff);
    ok &= read("chroma-nr-iteration", row.chromaNrIter);
    ok &= read("sharpness-lvl", row.sharpnessLvl);
    ok &= read("sharpness-scale1", row.sharpnessScale1);
    ok &= read("sharpness-scale2", row.sharpnessScale2);
    ok &= read("gain", row.gain);
    ok &= read("saturation", row.saturation);
    ok &= read("gamma", row.gamma);
    ok &= read("contrast", row.contrast);
    ok &= read("weak-uv-nr", row.weakUvNr);
    // The key says "nr" where the field says WNR; the request update copies this field to the
    // selection's last index.
    ok &= read("post-nr-index", row.overrideExtAlgorithmWNRIdx);
    ok &= read("post-asf-index", row.overrideExtAlgorithmASFIdx);
    copyTable(lumaTable, row.lumaNrTbl);
    copyTable(chromaTable, row.chromaNrTbl);
    return ok;
}

}  // namespace

Kyv_DISConfig_Vndr2_ver5_t::~Kyv_DISConfig_Vndr2_ver5_t() = default;

// The arguments are matched to the format by position, so a new field needs the same place in both
// lists.
void Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t::DEBUG_logInfo() const {
    KYV_LOGD("========= Beginning Dumping of Morpho's Dynamic input params =========");
    KYV_LOGD("%s: enable: %d, luxIn: %f, luxOut: %f, numFrames: %d,blurDetectLvl: %f, texPreserveLvl: %d, "
             "lumaNrCoeff: %f,chromaNrCoeff: %f, chromaNrIter: %d, saturation: %d,sharpnessLvl: %d, "
             "sharpnessScale1: %f, sharpnessScale2: %f, gain: %d,gamma: %d, contrast: %d, weakUvNr: %d, "
             "overrideExtAlgorithmWNRIdx: %d,overrideExtAlgorithmASFIdx: %d ",
             __func__, enable ? 1 : 0, static_cast<double>(luxIn), static_cast<double>(luxOut), numFrames,
             static_cast<double>(blurDetectLvl), texPreserveLvl, static_cast<double>(lumaNrCoeff),
             static_cast<double>(chromaNrCoeff), chromaNrIter, saturation, sharpnessLvl,
             static_cast<double>(sharpnessScale1), static_cast<double>(sharpnessScale2), gain, gamma, contrast,
             weakUvNr, overrideExtAlgorithmWNRIdx, overrideExtAlgorithmASFIdx);
    // Joining the table into one string keeps it in a single log call. The loop covers the whole
    // array, including entries the JSON did not give.
    std::ostringstream luma;
    luma << "KYVLOGDARRAY: lumaNrTbl [";
    for (float v : lumaNrTbl) luma << " " << v;
    luma << " ]";
    KYV_LOGD("%s", luma.str().c_str());
    std::ostringstream chroma;
    chroma << "KYVLOGDARRAY: chromaNrTbl [";
    for (int32_t v : chromaNrTbl) chroma << " " << v;
    chroma << " ]";
    KYV_LOGD("%s", chroma.str().c_str());
    KYV_LOGD("========= Ending Dumping of Morpho's Dynamic input params =========");
}

}  // namespace kyv

using kyv::Kyv_DISConfig_Vndr2_t;
using kyv::Kyv_DISConfig_Vndr2_ver5_t;

// Returns a record the caller must delete, or null when the node is no object or has no "ver_5"
// member.
extern "C" KYV_ALG_EXPORT Kyv_DISConfig_Vndr2_t* parseJsonAlternative(const rapidjson::Value& node,
                                                                       uint32_t sensorIndex) {
    static const char* const kOperation = "parseJsonAlternative";
    auto record = std::make_unique<Kyv_DISConfig_Vndr2_ver5_t>();
    const rapidjson::Value* settings = nullptr;
    if (node.IsObject()) {
        for (auto member = node.MemberBegin(); member != node.MemberEnd(); ++member) {
            // The length test makes this a match of the whole name, so "ver_51" is passed over.
            // The loop does not stop at a match: if the key is repeated, the last one counts.
            if (member->name.GetStringLength() == 5 && std::string(member->name.GetString(), 5) == "ver_5") {
                settings = &member->value;
            }
        }
    }
    if (settings == nullptr) {
        KYV_LOGE("%s: There is no PhotoSolid version 5 config in json", kOperation);
        return nullptr;
    }
    const int imager = static_cast<int>(sensorIndex);
    bool ok = kyv::KyvJsonUtils::parseValue(*settings, "threadNom-numthreads", record->threadCount, imager) ==
              kyv::KYV_JSON_OK;
    // The comparison is evaluated before &=, and this key is read even when the thread count
    // failed.
    ok &= kyv::KyvJsonUtils::parseValue(*settings, "threadNom-affinityMask", record->affinityMask, imager) ==
          kyv::KYV_JSON_OK;
    const auto levels = settings->IsObject() ? settings->FindMember("params-dynamic") : settings->MemberEnd();
    // A missing, empty or non-array "params-dynamic" leaves the rows as constructed and does not
    // lower ok.
    if (settings->IsObject() && levels != settings->MemberEnd() && levels->value.IsArray() && levels->value.Size() > 0) {
        // Extra levels are just reported; whatever the size, the rows come from level 0.
        if (levels->value.Size() > Kyv_DISConfig_Vndr2_ver5_t::kLevelCount) {
            KYV_LOGE("%s: dis level array clipped %d", kOperation, static_cast<int>(levels->value.Size()));
        }
        const rapidjson::Value& rows = levels->value[0];
        if (rows.IsArray()) {
            rapidjson::SizeType count = rows.Size();
            if (count > Kyv_DISConfig_Vndr2_ver5_t::kRowCount) {
                KYV_LOGE("%s: dynamic params array clipped %d", kOperation, static_cast<int>(count));
                count = Kyv_DISConfig_Vndr2_ver5_t::kRowCount;
            }
            for (rapidjson::SizeType r = 0; r < count; ++r) ok &= kyv::readRow(rows[r], sensorIndex, record->rows[0][r]);
        }
    }
    KYV_LOGD("%s: Done success=%d", kOperation, ok ? 1 : 0);
    return record.release();
}

// Chooses the first enabled row whose luxIn reaches lux, so rows are expected in rising luxIn
// order. With luxIn 10, 50 and 300, a lux of 30 gives row 1 and a lux of 10 gives row 0.
extern "C" KYV_ALG_EXPORT void updateRequestConfigAlternative(std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t>* configuration,
                                                              kyv::Kyv_dynamicRowSelection_t* selection,
                                                              int32_t* frames, float lux) {
    static const char* const kOperation = "updateRequestConfigAlternative";
    const bool logs = (kyv::gKyvLogDD.load() & kyv::kLogFilter) != 0;
    if (configuration == nullptr || *configuration == nullptr || selection == nullptr || frames == nullptr) {
        KYV_LOGE("%s: unexpected null pointer", kOperation);
        return;
    }
    const Kyv_DISConfig_Vndr2_ver5_t& settings = **configuration;
    const auto& level = settings.rows[0];
    int chosen = -1;
    // Starting at 0 keeps the fallback index valid even when no row is enabled; row 0 is then
    // used.
    int lastEnabled = 0;
    for (size_t r = 0; r < Kyv_DISConfig_Vndr2_ver5_t::kRowCount; ++r) {
        if (!level[r].enable) continue;
        lastEnabled = static_cast<int>(r);
        if (level[r].luxIn >= lux) {
            chosen = static_cast<int>(r);
            break;
        }
    }
    if (chosen < 0) {
        if (logs) KYV_LOGD("%s Cannot find table with lux(%f) or number of frames", kOperation, static_cast<double>(lux));
        // Above the highest luxIn the last enabled row serves: lux 500 with rows 10, 50 and 300
        // gives row 2.
        chosen = lastEnabled;
    }
    const auto& row = level[chosen];
    *selection = {0, static_cast<uint8_t>(chosen), static_cast<uint8_t>(row.overrideExtAlgorithmASFIdx),
                  static_cast<uint8_t>(row.overrideExtAlgorithmWNRIdx), lux};
    // The row's count is a ceiling: a request for 8 with a row of 6 becomes 6, while a request for
    // 4 stays 4.
    if (*frames > row.numFrames) {
        if (logs) KYV_LOGD("%s: update Request number of frames from %d to %d", kOperation, *frames, row.numFrames);
        *frames = row.numFrames;
    }
}
