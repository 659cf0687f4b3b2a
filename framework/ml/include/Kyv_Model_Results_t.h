// Kyv_Model_Results_t: the results of one model run, with their JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvModelIds.h"
#include "KyvPixelFrameData.h"
#include "KyvRect.h"
#include "StrongPointer.h"

namespace kyv {

// Plain record; copies share the frames. No lock: whoever holds a copy owns it.
struct Kyv_Model_Results_t {
    // One entry of a run.
    struct Kyv_Model_Result_t {
        std::string label;
        float score = 0.0f;
        bool boundingValid = false;
        Kyv_Rect_t bounding;  // source-frame coordinates; meaningful only when boundingValid

        // Compact JSON object: "label", "score" (the float text of the maker
        // notes), "boundingValid", and, only when it is true, "bounding":
        // [left, top, left + width, top + height].
        std::string toJson() const;
        // Log text: {"LABEL",SCORE} or, with a valid box, {"LABEL",SCORE,{{l,t},{r,b}}}.
        std::string toString() const;
    };

    Kyv_Model_e model = KYV_MODEL_NONE;
    std::string version;
    int32_t status = 0;       // 0 for a successful run
    int64_t timestamp = 0;    // ns, set by the model's wrapper
    std::vector<Kyv_Model_Result_t> results;
    std::vector<sp<KyvPixelFrameData>> frames;
    Kyv_Rect_t footprint;     // the part of the source frame the network saw

    // Compact JSON object, members in this order: "model" (the model's name,
    // "UNKNOWN" for another id), "version", "status", "timestampNs",
    // "footprint" ([left, top, width, height]), "results" (the entries'
    // objects in order). Texts are escaped as JSON needs; a score that is not
    // finite is written 0.
    std::string toJson() const;
    // Log text: {model=NAME,version=V,status=S,ts=T,footprint=RECT,results=ENTRIES}.
    std::string toString() const;
};

}  // namespace kyv
