// Kyv_Analysis_t: the per-frame analysis record (scores, frame statistics, histograms, motion) with its parts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvQuorinFrameMetaData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Luma-histogram group decided by the dynamic-range statistics plug-in.
enum Kyv_y_hist_t : int32_t {
    KYV_Y_HIST_UNKNOWN = 0,
    KYV_Y_HIST_EMPTY = 7,  // empty histogram
};

// Frame statistics written by the frame-statistics plug-in.
struct Kyv_frameStatistics_t {
    uint32_t width = 0;  // of the analysed image
    uint32_t height = 0;
    uint32_t cellCount = 0;
    uint32_t gridColumns = 0;
    uint32_t gridRows = 0;
    uint32_t marginX = 0;
    uint32_t marginY = 0;
    Kyv_dataStats_t frameLuma;   // whole frame
    Kyv_dataStats_t frameDiff;
    Kyv_dataStats_t frameSobel;
    std::vector<Kyv_dataStats_t> cellLuma;  // per grid cell, row by row
    std::vector<Kyv_dataStats_t> cellDiff;
    std::vector<Kyv_dataStats_t> cellSobel;
};

constexpr size_t KYV_HISTOGRAM_MAX_BINS = 256;

// A second histogram kept with the analysis.
struct Kyv_frameHistogram_t {
    int16_t value = 0;
    std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS> bins{};
};

// One motion result: its values and the plug-in's result object (shared).
struct Kyv_motionEntry_t {
    bool valid = false;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t value = 0;
    sp<RefBase> result;
};

// Device and subject motion results. Copying shares both result objects.
struct Kyv_motionScores_t {
    bool valid = false;
    int32_t score1 = 0;
    int32_t score2 = 0;
    uint8_t data[20] = {};
    Kyv_motionEntry_t device;
    Kyv_motionEntry_t subject;
};

// Camera-motion classification.
struct Kyv_camMotionType_t {
    int64_t timestamp = 0;
    int64_t frameId = 0;
    int32_t mode = 0;
    int32_t noMotionCount = 0;
    int32_t intentMotionCount = 0;
    int32_t unintentMotionCount = 0;
    int32_t anyMotionCount = 0;

    std::string toString() const;
};

// Made empty by the frame-record assembler for every new record, filled by the
// foreground-analysis adapters and scored by frame ranking. Shared by sp
// between a record and its copies.
//
// Every member may be read and written from any thread: the scores and flags
// are atomics; the statistics, histograms and motion values are guarded by
// the record's own leaf mutex and read as copies.
struct Kyv_Analysis_t : public RefBase {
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
    // Number of bins of the luma histogram as the producer states it; readers
    // bound it by KYV_HISTOGRAM_MAX_BINS.
    std::atomic<uint32_t> mHistBins{KYV_HISTOGRAM_MAX_BINS};
    std::atomic<int32_t> mYHistGroup{KYV_Y_HIST_UNKNOWN};
    std::atomic<float> mYHistCovariance{-1.0f};  // -1 until computed
    std::atomic<float> mTopBinFraction{0.0f};    // last bin / (width x height)
    std::atomic<bool> mStatsValid{false};        // the frame statistics were computed
    // The two values stored with the motion scores.
    std::atomic<uint64_t> mMotionExtraValue{0};
    std::atomic<bool> mMotionExtraFlag{false};

    Kyv_frameStatistics_t getFrameStatistics() const;
    void setFrameStatistics(Kyv_frameStatistics_t stats);
    // The luma histogram counts (KYV_HISTOGRAM_MAX_BINS of them).
    std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS> getHistogram() const;
    void setHistogram(const std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS>& counts);
    Kyv_frameHistogram_t getFrameHistogram() const;
    void setFrameHistogram(const Kyv_frameHistogram_t& histogram);
    Kyv_motionScores_t getMotionScores() const;
    void setMotionScores(const Kyv_motionScores_t& scores);
    Kyv_camMotionType_t getCamMotion() const;
    void setCamMotion(const Kyv_camMotionType_t& motion);

    // "{feS=..,sobelS=..,faceS=..,bsS=..,blinked=..,smileFaces=..,camMotion=..}"
    std::string toString() const;

protected:
    ~Kyv_Analysis_t() override = default;

private:
    mutable std::mutex mLock;  // leaf lock over the members below
    Kyv_frameStatistics_t mFrameStats;
    std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS> mHist{};
    Kyv_frameHistogram_t mFrameHistogram;
    Kyv_motionScores_t mMotionScores;
    Kyv_camMotionType_t mCamMotion;
};

}  // namespace kyv
