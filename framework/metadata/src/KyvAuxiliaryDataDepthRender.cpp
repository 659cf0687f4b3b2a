// KyvAuxiliaryDataDepthRender: the render description's fields under the item's lock.
#include "KyvAuxiliaryDataDepthRender.h"

#include <utility>

#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Holds the parameters of a depth render: effect name, intensity, focus point and image size. The
// constructor fixes the item's type, name and label, setRender replaces the six render fields
// together, and each getter copies out one of them under mLock.
KyvAuxiliaryDataDepthRender::KyvAuxiliaryDataDepthRender() : KyvAuxiliaryDataBase(KYV_AUX_DATA_DEPTH_RENDER) {
    setName(KYV_AUX_DEPTH_RENDER_NAME);
    setLabel(KYV_AUX_DEPTH_RENDER_LABEL);
}

void KyvAuxiliaryDataDepthRender::setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) {
    storeInstance(std::move(identifier));
}

// One lock covers all six assignments, but each getter locks separately, so a caller that reads
// several fields while another thread calls setRender can get values from two renders. mLock is
// not recursive: code holding it must not call the getters.
void KyvAuxiliaryDataDepthRender::setRender(const std::string& effectName, float intensity, int32_t focusX,
                                            int32_t focusY, int32_t imageWidth, int32_t imageHeight) {
    std::lock_guard<std::mutex> lock(mLock);
    mEffectName = effectName;
    mIntensity = intensity;
    mFocusX = focusX;
    mFocusY = focusY;
    mImageWidth = imageWidth;
    mImageHeight = imageHeight;
}

std::string KyvAuxiliaryDataDepthRender::getEffectName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEffectName;
}

float KyvAuxiliaryDataDepthRender::getIntensity() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mIntensity;
}

int32_t KyvAuxiliaryDataDepthRender::getFocusX() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFocusX;
}

int32_t KyvAuxiliaryDataDepthRender::getFocusY() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFocusY;
}

int32_t KyvAuxiliaryDataDepthRender::getImageWidth() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mImageWidth;
}

int32_t KyvAuxiliaryDataDepthRender::getImageHeight() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mImageHeight;
}

}  // namespace kyv
