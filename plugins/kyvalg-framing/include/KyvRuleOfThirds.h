// KyvRuleOfThirds: the composition rule that moves a small, centred subject's eye line onto a thirds point.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvCompositionBase.h"

namespace kyv {

// Works on rectangles and faces only. When the faces' region is small (at
// most an eighth of the bound frame) and centred, proposes the largest
// candidate crop of the bound frame's aspect ratio that holds the region,
// lies in the bound frame and puts the faces' eye point on the thirds point
// that the faces' gaze calls for; crops of under 10 % or over 90 % of the
// bound frame are refused. The result is the region of interest.
class KYV_ALG_EXPORT KyvRuleOfThirds : public KyvCompositionBase {
public:
    // Families of candidates, by the thirds point the eye point takes.
    enum : uint32_t {
        kUpperLeft = 0x01,
        kTopMiddle = 0x02,
        kUpperRight = 0x04,
        kLowerLeft = 0x08,
        kBottomMiddle = 0x10,
        kLowerRight = 0x20,
        kMiddleLeft = 0x40,
        kMiddleRight = 0x80,
    };

    using CropPair = std::pair<std::string, Kyv_Rect_t>;

    KyvRuleOfThirds();
    ~KyvRuleOfThirds() override;

    // False without input or output frame; else the region of interest
    // becomes the bound frame and the grid is computed.
    bool init() override;
    // True when a crop was found (now the region of interest).
    bool process() override;
    // 100 with faces, else 0.
    float calcScore() override;

    // ptl, ptr, pbl, pbr: the inner grid points, at even thirds of rect.
    std::vector<Kyv_point2D> calc3x3GridPoints(const Kyv_Rect_t& rect) const;
    bool processFaces(const sp<KyvPixelFrameData>& frame, Kyv_Rect_t& rect);
    // Number of faces counted; fills the union of their heads, their mean
    // eye point and the gaze (45, -45 or 0).
    int32_t findBestFaceRoi(std::vector<camera_face_t>& faces, Kyv_Rect_t& roi, Kyv_point2D& eyePoint,
                            int32_t& gaze);
    // The list must not be empty.
    camera_face_t findPrimaryFace(std::vector<camera_face_t>& faces, const Kyv_Rect_t& bound) const;
    // Writes crop only when it returns true.
    bool findCrop(const Kyv_Rect_t& bound, const Kyv_Rect_t& roi, const Kyv_point2D& eyePoint, Kyv_Rect_t& crop,
                  int32_t gaze, int32_t orientation, int32_t numFaces);
    // The mask's families for a frame turned by orientation; 0 for an
    // unsupported orientation.
    static uint32_t translateProcessMask(int32_t orientation, uint32_t mask);
    // The valid candidates of the mask's families, in the order they were
    // built: inside bound and holding roi.
    std::vector<Kyv_Rect_t> calcThirdsCropCandidates(const Kyv_Rect_t& bound, const Kyv_point2D& eyePoint,
                                                     const Kyv_Rect_t& roi, uint32_t mask) const;
    static CropPair createCropPair(const std::string& name, const Kyv_Rect_t& rect);

    // Grid tests (need the grid of init).
    bool isRoiTooLargeForFrame(const Kyv_Rect_t& roi, const Kyv_Rect_t& frame) const;
    bool isROICentered(const Kyv_Rect_t& roi) const;
    bool isFaceCentered(const camera_face_t& face) const;
    static Kyv_Rect_t getBaseCrop(const Kyv_point2D& point, int32_t a, int32_t b, int32_t i, int32_t j);

private:
    bool centredInGrid(const Kyv_point2D& c) const;

    std::vector<Kyv_point2D> mGridPoints;  // ptl, ptr, pbl, pbr
};

}  // namespace kyv
