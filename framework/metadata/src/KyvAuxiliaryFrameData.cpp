// KyvAuxiliaryFrameData: geometry and plane copies of a frame item.
#include "KyvAuxiliaryFrameData.h"

#include <utility>

#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Holds an image item as separate luma and chroma copies, with the geometry that describes them
// and a region. Geometry, planes and region are set independently, each under mLock, and nothing
// here checks plane sizes against the geometry.
void KyvAuxiliaryFrameData::setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) {
    storeInstance(std::move(identifier));
}

// Chroma rows interleave two components at half horizontal resolution, so they are as wide as luma
// rows, with half as many of them. For 4000 x 3000 with stride 4032, chroma is 4000 x 1500 with
// stride 4032; an odd height rounds down.
Kyv_auxFrameGeometry_t KyvAuxiliaryFrameData::semiPlanarGeometry(int32_t width, int32_t height, int32_t stride) {
    Kyv_auxFrameGeometry_t geometry;
    geometry.lumaWidth = width;
    geometry.lumaHeight = height;
    geometry.lumaStride = stride;
    geometry.chromaWidth = width;
    geometry.chromaHeight = height / 2;
    geometry.chromaStride = stride;
    geometry.offset = 0;
    geometry.imageWidth = width;
    geometry.imageHeight = height;
    return geometry;
}

void KyvAuxiliaryFrameData::setGeometry(const Kyv_auxFrameGeometry_t& geometry) {
    std::lock_guard<std::mutex> lock(mLock);
    mGeometry = geometry;
}

Kyv_auxFrameGeometry_t KyvAuxiliaryFrameData::getGeometry() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mGeometry;
}

void KyvAuxiliaryFrameData::setPlanes(const uint8_t* luma, size_t lumaSize, const uint8_t* chroma,
                                      size_t chromaSize) {
    // The copies are made before locking so readers don't wait for them, and the swapped-out
    // planes are freed after unlocking. A null pointer gives an empty plane whatever its size
    // argument.
    std::vector<uint8_t> lumaCopy;
    std::vector<uint8_t> chromaCopy;
    if (luma != nullptr) lumaCopy.assign(luma, luma + lumaSize);
    if (chroma != nullptr) chromaCopy.assign(chroma, chroma + chromaSize);
    std::lock_guard<std::mutex> lock(mLock);
    mLuma.swap(lumaCopy);
    mChroma.swap(chromaCopy);
}

std::vector<uint8_t> KyvAuxiliaryFrameData::getLuma() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLuma;
}

std::vector<uint8_t> KyvAuxiliaryFrameData::getChroma() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mChroma;
}

void KyvAuxiliaryFrameData::setRegion(int32_t left, int32_t top, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(mLock);
    mRegion = {left, top, width, height};
}

std::array<int32_t, 4> KyvAuxiliaryFrameData::getRegion() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRegion;
}

}  // namespace kyv
