// BestShotScore: the ranking record of one frame, shared by the ring's frame ranking, the best-shot filter and the best-shot plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgExport.h"

namespace kyv {

// One frame's scores as the analysis left them, copied by value (40 bytes).
struct KYV_ALG_EXPORT BestShotScore {
    uint32_t frameId = 0;     // frame number of the record
    int32_t frameIdx = 0;     // position of the frame in the list it was scored from
    float frameScore = 0.0f;  // total frame weight (bsS)
    float feScore = 0.0f;     // focus/exposure score (feS)
    float sobelScore = 0.0f;  // sharpness (sobelS)
    float facesScore = 0.0f;  // face weight (faceS)
    int32_t blinks = 0;       // faces blinking
    bool smiles = false;
    int64_t ts = 0;           // key timestamp, ns

    // "{frameId=..,frameIdx=..,frameScore=..,feScore=..,sobelScore=..,
    // facesScore=..,blinks=..,smiles=0|1,ts=..}".
    std::string toString() const;
    // Order of a ranked list: frameScore descending, then sobelScore +
    // facesScore descending, then the earlier timestamp first. Records equal
    // in all three are neither before the other (a stable sort keeps their
    // order).
    static bool isRankedBefore(const BestShotScore& a, const BestShotScore& b);
};

}  // namespace kyv
