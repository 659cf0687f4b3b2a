// KyvCompositionBase: base class of the composition rules, with the face and rectangle geometry they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "KyvRect.h"
#include "Kyv_point2D.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// A rule is given its frames, faces, orientation and bound frame (the area
// it may use), then init and process; its result is the region of interest.
// Used by one thread at a time (the composition's processing thread).
class KYV_ALG_EXPORT KyvCompositionBase {
public:
    KyvCompositionBase() = default;
    virtual ~KyvCompositionBase() = default;
    KyvCompositionBase(const KyvCompositionBase&) = delete;
    KyvCompositionBase& operator=(const KyvCompositionBase&) = delete;

    virtual bool init() { return true; }
    virtual bool process() { return true; }
    virtual float calcScore() { return mScore; }

    void setInputFrame(const sp<KyvPixelFrameData>& frame) { mInputFrame = frame; }
    void setOutputFrame(const sp<KyvPixelFrameData>& frame) { mOutputFrame = frame; }
    sp<KyvPixelFrameData> getInputFrame() const { return mInputFrame; }
    sp<KyvPixelFrameData> getOutputFrame() const { return mOutputFrame; }
    // With sort, by decreasing area (faces of equal area in no defined order).
    void setFaces(const std::vector<camera_face_t>& faces, bool sort);
    const std::vector<camera_face_t>& getFaces() const { return mFaces; }
    void setROI(const Kyv_Rect_t& roi) { mRoi = roi; }
    Kyv_Rect_t getROI() const { return mRoi; }
    void setROIBoundFrame(const Kyv_Rect_t& bound) { mRoiBoundFrame = bound; }
    Kyv_Rect_t getROIBoundFrame() const { return mRoiBoundFrame; }
    void setOrientation(int32_t orientation) { mOrientation = orientation; }
    int32_t getOrientation() const { return mOrientation; }
    void setRule(const std::string& name) { mRule = name; }
    std::string getRule() const { return mRule; }

    // ---- Geometry; integer arithmetic, halvings truncate toward zero.
    // (a / b) * b.
    static int32_t roundMult(int32_t a, int32_t b);
    // True when b lies inside a (edges included).
    static bool isAsubsetB(const Kyv_Rect_t& a, const Kyv_Rect_t& b);
    static bool isAsubsetB(const Kyv_Rect_t& a, const Kyv_point2D& p);
    static int32_t faceSize(const camera_face_t& face);
    // Midpoint of the eyes.
    static Kyv_point2D getFaceEyeLine(const camera_face_t& face);
    static Kyv_point2D center(const camera_face_t& face);
    static Kyv_point2D center(const Kyv_Rect_t& rect);
    static Kyv_Rect_t getFaceRect(const camera_face_t& face);
    // Bounding box of the eye line widened by 4/3 of the eye distance and
    // 5/3 of the eye-to-mouth distance.
    static Kyv_Rect_t estimateHeadRect(const camera_face_t& face);
    static int32_t estimateShoulderWidth(const camera_face_t& face);
    static Kyv_Rect_t estimateBodyRect(const camera_face_t& face);
    // The face's roll in whole degrees for the frame orientation (0 for an
    // upright face, and for orientations other than 0, 90, 180, 270).
    static int32_t faceAngle(const camera_face_t& face, int32_t orientation);

protected:
    KyvProfiler mProfiler;
    float mScore = 0.0f;
    sp<KyvPixelFrameData> mInputFrame;
    sp<KyvPixelFrameData> mOutputFrame;
    Kyv_Rect_t mRoi;
    Kyv_Rect_t mRoiBoundFrame;
    std::vector<camera_face_t> mFaces;
    int32_t mOrientation = -1;
    std::string mRule = "none";
};

}  // namespace kyv
