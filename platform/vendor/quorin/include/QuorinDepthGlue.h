// QuorinDepthGlue: the depth-of-field library's depth engine: blur-amount maps of down-scaled colour and mono luma through the stereo core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvStereoCalibration.h"

// Made for width x height luma planes (already down-scaled by the user). A
// run matches the colour plane against the mono plane, reads the disparity
// at the focus ROI and writes the depth map: per pixel the blur amount
// |disparity - focus disparity| in 1/16 pixels of the plane, at most 255 (0
// in focus). One thread at a time.
class QuorinDepthGlue {
public:
    // Results of run besides 0.
    static constexpr int32_t kSubjectTooFar = 3;    // focus disparity below the minimum threshold
    static constexpr int32_t kSubjectTooClose = 4;  // above the maximum threshold (validation mode -1)
    static constexpr int32_t kNoDepth = 5;          // too few kept matches around the focus
    static constexpr int32_t kBadArgument = -1;

    QuorinDepthGlue(int32_t width, int32_t height, int32_t mode, bool quarterScale);
    virtual ~QuorinDepthGlue() = default;
    QuorinDepthGlue(const QuorinDepthGlue&) = delete;
    QuorinDepthGlue& operator=(const QuorinDepthGlue&) = delete;

    virtual int32_t getDepthWidth() const { return mWidth; }
    virtual int32_t getDepthHeight() const { return mHeight; }
    // Bytes between depth-map rows: the width rounded up to 64.
    virtual int32_t getDepthStep() const { return mStep; }
    // The focus as ratios of the plane (0.5, 0.5 the centre), clamped to [0, 1].
    virtual void setFocusRoi(float x, float y);
    // Matching tuning: the uniqueness margin (percent), the left-right
    // tolerance (levels) and the share (percent) of kept matches needed at
    // the focus.
    virtual void setTuning(float uniqueness, float lrTolerance, float keptPercent);
    // rows rows of 6 values: a focus disparity bound (in 1/4 pixels) and, in
    // the last column, the blur scale for focus disparities up to it. false
    // (table unchanged) for no rows or a null table.
    virtual bool setBokehTuningLut(const float* table, int32_t rows);
    virtual void setMinDisparityThres(float threshold);
    virtual void setMaxDisparityThres(float threshold);
    // Added to the mono plane before matching (each pixel held at 0..255).
    virtual void setDualLumaOffset(int32_t offset);
    // Whether the views may differ by a row (kept; rectify lines the rows up).
    virtual void set1Dy(bool enable);
    // 1: the minimum threshold applies; -1: the maximum as well.
    virtual void setValidationMode(int32_t mode);
    // With enable, disparities above limit are cut to it (positive is kept).
    virtual void setDisparityLimit(bool enable, bool positive, float limit);
    // The calibration text for rectification of the mono plane. 0, or
    // kBadArgument when the text holds nothing usable.
    virtual int32_t rectifyInit(const char* calibration, int32_t width, int32_t height, int32_t step,
                                bool calibrationMode2, int32_t mirrorFlip);
    // Shifts the mono plane in place by the calibration's principal-point
    // offset. 0, or kBadArgument before rectifyInit.
    virtual int32_t rectify(uint8_t* mono, int32_t step);
    // 0, one of the conditions above or kBadArgument; the map is written
    // whenever matching ran.
    virtual int32_t run(const uint8_t* colour, int32_t colourStep, const uint8_t* mono, int32_t monoStep,
                        uint8_t* depth, int32_t depthStep);
    // The blur scale of the last run's focus disparity (0.7 before a run).
    virtual float getBlurScale() const { return mBlurScale; }
    // Forgets the focus and the last run's scale.
    virtual void reset();

private:
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStep = 0;
    float mFocusX = 0.5f;
    float mFocusY = 0.5f;
    int32_t mUniqueness = 10;
    int32_t mLrTolerance = 5;
    float mKeptShare = 1.0f;
    std::vector<float> mLut;
    float mMinDisparity = 0.0f;
    float mMaxDisparity = 0.0f;
    int32_t mLumaOffset = 0;
    bool mVerticalSlack = false;
    int32_t mValidationMode = 1;
    bool mLimitEnabled = false;
    bool mLimitPositive = false;
    float mLimit = 0.0f;
    bool mRectified = false;
    kyv::Kyv_stereoCalibration_t mCalibration;
    float mBlurScale = 0.7f;
};
