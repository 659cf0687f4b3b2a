// KyvComposition: the composition algorithm: leveler crop, rule-of-thirds crop, their overlap as the final crop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvCompositionBase.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "KyvRect.h"
#include "camera_face_t.h"

namespace kyv {

// Every feature that acts contributes a candidate crop: the leveler the
// largest upright rectangle of the frame turned by the tilt angle, the rule
// of thirds a crop around the faces. The final crop is the overlap of all
// candidates, given the full frame's aspect ratio, and the (turned) frame is
// cropped and scaled into the output frame. Owned by one wrapper; used by
// its processing thread only.
class KYV_ALG_EXPORT KyvComposition {
public:
    struct compProcessParams_t {
        bool ruleThirdsEnable = false;
        bool levelEnable = false;
        int32_t orientation = 0;
        float rotationAngle = 0.0f;
        std::vector<camera_face_t> faces;

        // " ruleThirdsEnable=.. levelEnable=.. orientation=.. rotationAngle=.." then each face.
        std::string toString() const;
    };

    struct compResults_t {
        bool status = false;  // a final crop was applied
        std::vector<std::string> ruleType;
        Kyv_Rect_t crop;
        float rotation = 0.0f;  // 0 when the frame was not turned

        // " status=S", " ruleType=R" for each rule, " crop=<toString2> rotation=A"
        std::string toString() const;
    };

    KyvComposition();
    ~KyvComposition();
    KyvComposition(const KyvComposition&) = delete;
    KyvComposition& operator=(const KyvComposition&) = delete;

    // False only when the rule of thirds failed its init or process; the
    // outcome is in getResults(). out is written only when a crop applied.
    bool process(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out, compProcessParams_t& params);
    // The overlap of the candidate crops, widened to the frame's aspect
    // ratio (width a multiple of 8, height and offsets even) and held inside
    // the frame. False when there is no candidate, or when the candidates do
    // not overlap.
    bool findFinalCrop(const sp<KyvPixelFrameData>& frame, std::unordered_map<std::string, Kyv_Rect_t>& crops,
                       Kyv_Rect_t& finalCrop, const Kyv_Rect_t& frameRoi);
    compResults_t getResults() const { return mResults; }

private:
    KyvProfiler mProfiler;
    std::vector<camera_face_t> mFaces;
    sp<KyvPixelFrameData> mInputFrame;
    sp<KyvPixelFrameData> mOutputFrame;
    compResults_t mResults;
    std::unique_ptr<KyvCompositionBase> mRule;
};

}  // namespace kyv
