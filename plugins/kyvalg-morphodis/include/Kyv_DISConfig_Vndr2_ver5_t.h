// Kyv_DISConfig_Vndr2_ver5_t: the version-5 settings of the stabiliser (threads and one level of ten tuning rows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvAlgExport.h"
#include "Kyv_DISConfig_Vndr2_t.h"

namespace kyv {

// Made by parseJsonAlternative on the configuration's loading thread from the
// "ver_5" object of the "dis" section, then shared as a constant record. The
// rows absent from the document stay zero, that is disabled.
class KYV_ALG_EXPORT Kyv_DISConfig_Vndr2_ver5_t : public Kyv_DISConfig_Vndr2_t {
public:
    static constexpr size_t kLevelCount = 1;
    static constexpr size_t kRowCount = 10;

    // One tuning row (204 bytes, little-endian, in this order).
    struct Kyv_DISConfig_Ver5_Dynamic_t {
        bool enable;                  // "enable"
        float luxIn;                  // "lux-in": the row serves lux up to this
        float luxOut;                 // "lux-out"
        int32_t numFrames;            // "num-frames"
        float blurDetectLvl;          // "blur-detect-lvl"
        int32_t texPreserveLvl;       // "tex-preserve-lvl"
        float lumaNrCoeff;            // "luma-nr-coeff"
        float lumaNrTbl[16];          // "luma-nr-tbl"
        float chromaNrCoeff;          // "chroma-nr-coeff"
        int32_t chromaNrTbl[16];      // "chroma-nr-tbl"
        int32_t chromaNrIter;         // "chroma-nr-iteration"
        int32_t saturation;           // "saturation"
        int32_t sharpnessLvl;         // "sharpness-lvl"
        float sharpnessScale1;        // "sharpness-scale1"
        float sharpnessScale2;        // "sharpness-scale2"
        int32_t gain;                 // "gain"
        int32_t gamma;                // "gamma"
        int32_t contrast;             // "contrast"
        int32_t weakUvNr;             // "weak-uv-nr"
        int32_t overrideExtAlgorithmWNRIdx;  // "post-nr-index"
        int32_t overrideExtAlgorithmASFIdx;  // "post-asf-index"

        // Logs the row (and its two tables) at debug level.
        void DEBUG_logInfo() const;
    };

    Kyv_DISConfig_Vndr2_ver5_t() = default;
    ~Kyv_DISConfig_Vndr2_ver5_t() override;

    const Kyv_DISConfig_Vndr2_ver5_t* asVersion5() const override { return this; }
    void setCapabilities(std::shared_ptr<KyvCapabilities>& /*capabilities*/) const override {}
    void DEBUG_logInfo() const override {}

    int32_t threadCount = 0;        // "threadNom-numthreads"
    uint16_t affinityMask = 0;      // "threadNom-affinityMask"
    Kyv_DISConfig_Ver5_Dynamic_t rows[kLevelCount][kRowCount] = {};
};

static_assert(sizeof(Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t) == 204, "row layout");
static_assert(offsetof(Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t, chromaNrTbl) == 96, "row layout");
static_assert(offsetof(Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t, overrideExtAlgorithmASFIdx) == 200,
              "row layout");

}  // namespace kyv
