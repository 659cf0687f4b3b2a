// KyvMorphoPhotoSolidWrapperV5: the stabiliser plug-in's wrapper over the version-5 engine (libmorpho_image_stab5).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvMorphoPhotoSolidMetaBlockV5.h"
#include "KyvMorphoPhotoSolidWrapper.h"
#include "Kyv_DISConfig_Vndr2_ver5_t.h"
#include "morpho_image_stabilizer5.h"

namespace kyv {

// Merges the input frames into the first output frame with the engine, tuned
// by the row the adapter chose (level mProfileIndex, row mDynamicIndex of the
// In configuration's version-5 settings); writes the merged frame count, the
// sharpest frame's position and the engine's version into the Out
// parameters, and a 139-byte block of the run. prepare and process run on
// the owner's processing thread; cancelAsync (another thread) asks the engine
// to stop while one of its calls runs.
class KYV_ALG_EXPORT KyvMorphoPhotoSolidWrapperV5 : public KyvMorphoPhotoSolidWrapper {
public:
    KyvMorphoPhotoSolidWrapperV5(KyvAlgWrapperParent* parent, sp<KyvPhotoSolidInterface> interface);
    ~KyvMorphoPhotoSolidWrapperV5() override;

    // 3 cancelled; 2 for a refused row, too few frames or an engine error; 0.
    Kyv_algStatus_t prepare() override;
    // 3 cancelled (also the engine's cancel); 2 without frames or context,
    // for a missing plane or an engine error; 0.
    Kyv_algStatus_t process() override;
    // The block of the last successful run in a new container; null without.
    std::shared_ptr<KyvVendorData> getVendorData() override;
    // 1 "Merge: INVALID_MOTION", 2 "Merge: INSUFFICIENT_SHARPNESS", 3 "Merge:
    // MOSTLY_GHOST", 4 "Merge: STATUS_SKIP", else "Merge: SUCCESS".
    const char* translateAlgSpecificStatus(uint32_t code) override;
    // The engine's result texts.
    const char* translateAlgSpecificError(uint32_t code) override;
    // With a context, the engine's cancel (under the template's processing lock).
    void abortProcessing() override;

    // The row of the In configuration that mProfileIndex and mDynamicIndex
    // name; null, with a line, for a level other than 0, a row of 10 or more,
    // or a configuration of another kind.
    const Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t* selectedRow(const char* caller) const;
    const std::shared_ptr<KyvMorphoPhotoSolidMetaBlockV5>& getMetablock() const { return mMetablock; }

private:
    const Kyv_DISConfig_Vndr2_ver5_t* settings() const;
    int32_t configure();
    void cleanup();
    bool convertImageDataEx(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);
    bool beginProcessing();
    Kyv_algStatus_t endProcessing(int32_t vendorResult);
    void creatMetaBlock();
    Kyv_algStatus_t cancelled(const char* operation);

    std::unique_ptr<morpho_ImageStabilizer5> mContext;
    std::shared_ptr<KyvMorphoPhotoSolidMetaBlockV5> mMetablock;
    METABLOCK_MORPHO_PS_CONFIG_V5 mMetablockImage{};
    const char* mFormat = nullptr;
};

}  // namespace kyv
