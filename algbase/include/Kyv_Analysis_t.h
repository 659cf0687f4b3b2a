// Kyv_Analysis_t: the per-frame analysis record (scores, frame statistics, histograms, sensor samples, motion) with its parts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvQuorinFrameMetaData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Luma-histogram group decided by the DRSD plug-in from the frame's histogram.
enum Kyv_y_hist_t : int32_t {
    KYV_Y_HIST_UNKNOWN = 0,          // not classified yet
    KYV_Y_HIST_LOW_KEY = 1,          // mean left of the target with its mass there, or a dark left peak
    KYV_Y_HIST_HIGH_KEY = 2,         // mean right of the target with its mass there
    KYV_Y_HIST_SHADOW_HEAVY = 3,     // mass or peak at or below the left limit
    KYV_Y_HIST_HIGHLIGHT_HEAVY = 4,  // mass or peak at or above the right limit, or saturated
    KYV_Y_HIST_WEIGHTED = 5,         // the weighted sum reached its threshold
    KYV_Y_HIST_NO_GROUP = 7,         // no group applies (also an empty histogram or invalid statistics)
};

constexpr size_t KYV_HISTOGRAM_MAX_BINS = 256;

// Frame statistics written by the frame-statistics plug-in and read by the
// DRSD plug-in, the flat-scene detector and the best-frame scoring. A value
// record: a copy holds its own histogram.
struct Kyv_frameStats_t {
    uint32_t width = 0;  // of the analysed luma plane
    uint32_t height = 0;
    int32_t regionCount = 0;  // regionX x regionY
    int32_t regionX = 0;      // grid cells along x
    int32_t regionY = 0;      // grid cells along y
    int32_t marginX = 0;      // horizontal margin of the grid, pixels
    int32_t marginY = 0;      // vertical margin
    Kyv_dataStats_t FrameLuma;   // whole frame
    Kyv_dataStats_t FrameDiff;   // absolute difference to the previous frame
    Kyv_dataStats_t FrameSobel;  // Sobel gradient magnitude
    std::vector<Kyv_dataStats_t> regionLuma;   // per grid cell, row by row
    std::vector<Kyv_dataStats_t> regionDiff;
    std::vector<Kyv_dataStats_t> regionSobel;
    // Number of histogram bins the producer is asked for; readers bound it by
    // KYV_HISTOGRAM_MAX_BINS.
    uint32_t histBins = KYV_HISTOGRAM_MAX_BINS;
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> histogram{};  // luma histogram counts
    Kyv_y_hist_t y_hist_group = KYV_Y_HIST_UNKNOWN;  // written by the DRSD plug-in
    float yhist_covariance = -1.0f;                  // DRSD; -1 until computed
    float topBinShare = 0.0f;  // last histogram bin / (width x height)
    uint8_t statsValid = 0;    // 1 once computed for this frame
};

// A reference luma histogram: one embedded in every analysis record (the
// histogram of the first frame analysed after the last snapshot), one more
// kept by the capture manager.
struct Kyv_frameHistogram_t {
    uint8_t valid = 0;
    uint8_t updatePending = 0;
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> bins{};
};

// One motion-sensor sample.
struct KYV_sensorEvent_t {
    int64_t timestamp = 0;  // ns
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Slots of a sensor sample set.
enum KYV_sensorSlot_e : int32_t {
    KYV_SENSOR_ACCELEROMETER = 0,
    KYV_SENSOR_GYROSCOPE = 1,
    KYV_SENSOR_ORIENTATION = 2,  // game rotation vector, degrees
    KYV_SENSOR_MAGNETIC_FIELD = 3,
    KYV_SENSOR_SLOT_COUNT = 4,
};

// The motion-sensor samples that belong to one frame: one event per slot,
// then the slots' valid flags (1 when the slot holds an event).
struct KYV_sensorData_t {
    std::array<KYV_sensorEvent_t, KYV_SENSOR_SLOT_COUNT> events{};
    std::array<uint8_t, KYV_SENSOR_SLOT_COUNT> valid{};
};

// A block motion-vector field copied out of the subject-motion plug-in: the
// frame size it was measured on, the block grid and the vectors (one packed
// x, y pair of signed 16-bit values per block, raster order). Copying shares
// the vector buffer.
struct Kyv_motionVectorField_t {
    uint8_t valid = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t numBlocks = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    sp<KyvAdvBuffer> vectors;
};

// Subject-motion results of a frame.
struct Kyv_motionScores_t {
    uint8_t valid = 0;
    float score = 0.0f;       // share of the central blocks moving against the dominant motion
    float frameError = 0.0f;  // mean absolute difference per pixel after compensation
    Kyv_motionVectorField_t filtered;
    Kyv_motionVectorField_t raw;
};

// Camera-motion classification of a frame (device motion): 0 still,
// 1 intentional, 2 unintentional, with the runs of each.
struct KYV_ALG_EXPORT Kyv_camMotionType_t {
    int64_t timeStampNs = 0;
    int64_t frameId = 0;
    int32_t camMotionMode = 0;
    int32_t noMotionCount = 0;
    int32_t intentMotionCount = 0;
    int32_t unintentMotionCount = 0;
    int32_t anyMotionCount = 0;

    std::string toString() const;
};

// Made empty by the frame-record assembler for every new record, filled by the
// foreground-analysis adapters and their plug-ins, scored by frame ranking.
// Shared by sp between a record and its copies.
//
// Every member may be read and written from any thread: the scores and flags
// are atomics; the statistics, histograms, sensor samples and motion parts
// are guarded by the record's own leaf mutex and read and written as copies.
struct KYV_ALG_EXPORT Kyv_Analysis_t : public RefBase {
    Kyv_Analysis_t() = default;
    Kyv_Analysis_t(const Kyv_Analysis_t&) = delete;
    Kyv_Analysis_t& operator=(const Kyv_Analysis_t&) = delete;

    std::atomic<int32_t> mFrameScore{-1};    // "feS", relative focus/exposure score 0..100
    std::atomic<float> mSobelScore{0.0f};    // "sobelS", sharpness
    std::atomic<float> mFaceScore{0.0f};     // "faceS"
    std::atomic<float> mBestShotScore{0.0f}; // "bsS", total frame weight
    std::atomic<int32_t> mBlinked{-1};       // "blinked"
    std::atomic<float> mSmileScore{0.0f};    // written by the smile automatic capture
    std::atomic<bool> mSmileFaces{false};    // "smileFaces"

    Kyv_frameStats_t getFrameStats() const;
    // The same copy into a record the caller keeps: its region lists keep
    // their storage, so a reader that copies frame after frame allocates
    // only while the lists grow.
    void copyFrameStats(Kyv_frameStats_t& out) const;
    void setFrameStats(const Kyv_frameStats_t& stats);
    // Clears the statistics-valid flag only (a run that starts over).
    void invalidateFrameStats();
    // Writes the DRSD results only.
    void setYHistResult(Kyv_y_hist_t group, float covariance);

    Kyv_frameHistogram_t getFrameHistogram() const;
    void setFrameHistogram(const Kyv_frameHistogram_t& histogram);
    KYV_sensorData_t getSensorData() const;
    void setSensorData(const KYV_sensorData_t& data);
    Kyv_motionScores_t getMotionScores() const;
    void setMotionScores(const Kyv_motionScores_t& scores);
    Kyv_camMotionType_t getCamMotion() const;
    void setCamMotion(const Kyv_camMotionType_t& motion);

    // "{feS=..,sobelS=..,faceS=..,bsS=..,blinked=..,smileFaces=..,camMotion=..}"
    std::string toString() const;

protected:
    ~Kyv_Analysis_t() override;

private:
    mutable std::mutex mLock;  // leaf lock over the members below
    Kyv_frameStats_t mFrameStats;
    Kyv_frameHistogram_t mFrameHistogram;
    KYV_sensorData_t mSensorData;
    Kyv_motionScores_t mMotionScores;
    Kyv_camMotionType_t mCamMotion;
};

}  // namespace kyv
