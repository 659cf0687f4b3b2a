// KyvAuxiliaryDataDepthRender: the auxiliary item describing a depth capture's render (effect, intensity, focus point).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAuxiliaryDataBase.h"

namespace kyv {

// Texts of the render item.
constexpr const char* KYV_AUX_DEPTH_RENDER_NAME = "DepthRender";
constexpr const char* KYV_AUX_DEPTH_RENDER_LABEL = "DDM:DepthRender";

// Type KYV_AUX_DATA_DEPTH_RENDER, name "DepthRender", label
// "DDM:DepthRender", no format. Thread rules of KyvAuxiliaryDataBase: the
// depth-render state machine fills it before handing it on.
class KyvAuxiliaryDataDepthRender : public KyvAuxiliaryDataBase {
public:
    KyvAuxiliaryDataDepthRender();

    void setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) override;

    // The rendered effect, its intensity (a whole number), the focus point
    // and the size of the image the point refers to.
    void setRender(const std::string& effectName, float intensity, int32_t focusX, int32_t focusY,
                   int32_t imageWidth, int32_t imageHeight);
    std::string getEffectName() const;
    float getIntensity() const;
    int32_t getFocusX() const;
    int32_t getFocusY() const;
    int32_t getImageWidth() const;
    int32_t getImageHeight() const;

private:
    std::string mEffectName;
    float mIntensity = 0.0f;
    int32_t mFocusX = 0;
    int32_t mFocusY = 0;
    int32_t mImageWidth = 0;
    int32_t mImageHeight = 0;
};

}  // namespace kyv
