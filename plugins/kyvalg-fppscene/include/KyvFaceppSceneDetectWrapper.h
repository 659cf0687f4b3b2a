// KyvFaceppSceneDetectWrapper: the Face++ scene-detection wrapper (algorithm 46, vendor 2) over FaceppSceneDetectPreview.
#pragma once

#include <cstdint>
#include <memory>

#include "FaceppSceneDetectPreview.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperBase.h"
#include "Kyv_FPP_SceneDetectConfig_t.h"
#include "Kyv_FPP_SceneDetectResults_t.h"
#include "MegviiScene.h"

namespace kyv {

// Classifies the preview frame in its input list with the Face++ library and
// writes the frame's timestamp, the AI scene of the most confident class
// above its threshold and that confidence into the shared results. The
// classifier is set up on the first prepare after the host sent the model
// information; a failed set-up is not tried again by this wrapper. Driven by
// the Face++ AI-scene adapter on the background-analysis thread (the adapter
// serialises every call): setOrientation, the input frame, prepare, then
// process when prepare answered 0.
class KYV_ALG_EXPORT KyvFaceppSceneDetectWrapper : public KyvAlgorithmWrapperBase {
public:
    KyvFaceppSceneDetectWrapper(KyvAlgWrapperParent* parent, std::shared_ptr<const Kyv_FPP_SceneDetectConfig_t> config,
                                std::shared_ptr<Kyv_FPP_SceneDetectResults_t> results);
    ~KyvFaceppSceneDetectWrapper() override;

    // Creates the classifier object when there is a configuration. Always 0.
    Kyv_algStatus_t init() override;
    // 5 without an input frame; 1 without classifier object; 0 once set up;
    // 5 after a failed set-up; 9 while the model information is missing;
    // else sets the classifier up: 0, or 3 when that fails.
    Kyv_algStatus_t prepare() override;
    // 5 without an input frame or before the classifier is set up. Classifies
    // the frame, writes its timestamp and the parsed scene into the results
    // and hands the list back to the library: 0. A failed classification
    // (logged by the classifier) is parsed as an empty list, NONE with
    // 1000, and still answers 0.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }

    // 0, 90, 180, 270 degrees to codes 0..3; any other value is logged
    // ("%s: poor orientation number received: %d") and taken as 1.
    void setOrientation(int degrees);
    int32_t getOrientationCode() const { return mOrientation; }
    // The classifier set-up of prepare without its checks: 3 on failure, else 0.
    Kyv_algStatus_t initializeAlgo();
    // The most confident class whose confidence lies above its threshold
    // (later items win ties), into the results: no items give NONE with 1000,
    // a negative count NONE with 0.
    void parseResults(const MGSCItems& items);

private:
    bool mInitAttempted = false;
    int32_t mOrientation = 1;
    std::shared_ptr<Kyv_FPP_SceneDetectResults_t> mResults;
    std::shared_ptr<const Kyv_FPP_SceneDetectConfig_t> mConfig;
    std::unique_ptr<FaceppSceneDetectPreview> mPreview;
};

}  // namespace kyv
