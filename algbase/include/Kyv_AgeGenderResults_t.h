// Kyv_age_gender_t and Kyv_AgeGenderResults_t: age and gender estimates of up to five faces, as the beauty plug-ins read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmIds.h"
#include "android/log.h"

namespace kyv {

// Genders: 0 male, 1 female, any other value not determined.
struct Kyv_age_gender_t {
    static constexpr int32_t kMaxFaces = 5;
    int32_t count = 0;  // faces estimated; at most kMaxFaces are used
    int32_t age[kMaxFaces] = {0, 0, 0, 0, 0};
    int32_t gender[kMaxFaces] = {0, 0, 0, 0, 0};
    int32_t orientation[kMaxFaces] = {0, 0, 0, 0, 0};
    int32_t smileDegree[kMaxFaces] = {0, 0, 0, 0, 0};

    // "{cnt=<n> {age=..,gender=..,orientation=..,smile_degree=..}...}".
    std::string toString() const {
        std::string text = "{cnt=" + std::to_string(count) + " ";
        const int32_t n = std::clamp(count, 0, kMaxFaces);
        for (int32_t i = 0; i < n; ++i) {
            text += "{age=" + std::to_string(age[i]) + ",gender=" + std::to_string(gender[i]) +
                    ",orientation=" + std::to_string(orientation[i]) +
                    ",smile_degree=" + std::to_string(smileDegree[i]) + "}";
        }
        return text + "}";
    }
};

static_assert(sizeof(Kyv_age_gender_t) == 21 * sizeof(int32_t), "Kyv_age_gender_t is 21 32-bit values");

// The age and gender result object (algorithm 35): made by the background
// age/gender adapter, filled from the plug-in's estimate after each run and
// copied into the background analysis' store, from where the beauty adapters
// take copies.
struct Kyv_AgeGenderResults_t : public KyvAlgResultsBase {
    Kyv_AgeGenderResults_t() : KyvAlgResultsBase(KYV_ALGO_AGE_GENDER, "Arcsoft age gender interface") {}
    Kyv_AgeGenderResults_t(const Kyv_AgeGenderResults_t&) = default;
    Kyv_AgeGenderResults_t& operator=(const Kyv_AgeGenderResults_t&) = default;
    ~Kyv_AgeGenderResults_t() override = default;

    // "%s: age/gender: version=%s, results=%s" with the estimate's text form.
    void DEBUG_logInfo() const override {
        __android_log_print(ANDROID_LOG_DEBUG, "KyvBgAnalysis", "%s: age/gender: version=%s, results=%s", __func__,
                            version.c_str(), ageGender.toString().c_str());
    }

    std::string version = "01.00.000";
    Kyv_age_gender_t ageGender;
};

}  // namespace kyv
