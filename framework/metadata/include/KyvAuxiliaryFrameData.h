// KyvAuxiliaryFrameData: an auxiliary item carrying a copy of a picture's planes (the post-view frame).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAuxiliaryDataBase.h"

namespace kyv {

// Texts of the post-view item.
constexpr const char* KYV_AUX_POST_VIEW_NAME = "PostViewFrame";
constexpr const char* KYV_AUX_POST_VIEW_FORMAT = "NV21";
constexpr const char* KYV_AUX_POST_VIEW_LABEL = "PostViewFrame";

// Plane geometry of a frame item.
struct Kyv_auxFrameGeometry_t {
    int32_t lumaWidth = 0;
    int32_t lumaHeight = 0;
    int32_t lumaStride = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    int32_t chromaStride = 0;
    int64_t offset = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;

    bool operator==(const Kyv_auxFrameGeometry_t& o) const {
        return lumaWidth == o.lumaWidth && lumaHeight == o.lumaHeight && lumaStride == o.lumaStride &&
               chromaWidth == o.chromaWidth && chromaHeight == o.chromaHeight && chromaStride == o.chromaStride &&
               offset == o.offset && imageWidth == o.imageWidth && imageHeight == o.imageHeight;
    }
};

// Type KYV_AUX_DATA_FRAME. Thread rules of KyvAuxiliaryDataBase.
class KyvAuxiliaryFrameData : public KyvAuxiliaryDataBase {
public:
    KyvAuxiliaryFrameData() : KyvAuxiliaryDataBase(KYV_AUX_DATA_FRAME) {}

    void setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) override;

    // Geometry of a 4:2:0 semi-planar picture of width w, height h and
    // stride s: luma (w, h, s), chroma (w, h / 2 rounded toward zero, s),
    // offset 0, image (w, h).
    static Kyv_auxFrameGeometry_t semiPlanarGeometry(int32_t width, int32_t height, int32_t stride);

    void setGeometry(const Kyv_auxFrameGeometry_t& geometry);
    Kyv_auxFrameGeometry_t getGeometry() const;
    // Copies the two planes (size bytes of each; a null plane copies nothing).
    void setPlanes(const uint8_t* luma, size_t lumaSize, const uint8_t* chroma, size_t chromaSize);
    // Copies of the planes.
    std::vector<uint8_t> getLuma() const;
    std::vector<uint8_t> getChroma() const;
    // The part of the picture the item stands for (left, top, width,
    // height); the depth map's reliable region. All zero unless set.
    void setRegion(int32_t left, int32_t top, int32_t width, int32_t height);
    std::array<int32_t, 4> getRegion() const;

private:
    Kyv_auxFrameGeometry_t mGeometry;
    std::array<int32_t, 4> mRegion{};
    std::vector<uint8_t> mLuma;
    std::vector<uint8_t> mChroma;
};

}  // namespace kyv
