// Kyv_Analysis_t: the per-frame analysis record.
#include "Kyv_Analysis_t.h"

#include <sstream>
#include <utility>

namespace kyv {

// Keeps the analysis results of a frame and lets several threads exchange them. Structured records
// are copied in and out under mLock, so callers never hold a reference to guarded data, while the
// scores are loaded individually without it. Each accessor locks for itself, so two calls in a row
// may see different updates.
std::string Kyv_camMotionType_t::toString() const {
    std::ostringstream out;
    out << "{ts=" << timeStampNs << ",fid=" << frameId << ",mode=" << camMotionMode
        << ",noMotion=" << noMotionCount << ",intentMotion=" << intentMotionCount
        << ",unintentMotion=" << unintentMotionCount << ",anyMotion=" << anyMotionCount << "}";
    return out.str();
}

Kyv_Analysis_t::~Kyv_Analysis_t() = default;

Kyv_frameStats_t Kyv_Analysis_t::getFrameStats() const {
    // The returned copy is made before the lock is released, so it cannot mix two updates.
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameStats;
}

void Kyv_Analysis_t::copyFrameStats(Kyv_frameStats_t& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    out = mFrameStats;  // vector assignment reuses out's storage when it is large enough
}

void Kyv_Analysis_t::setFrameStats(const Kyv_frameStats_t& stats) {
    Kyv_frameStats_t copy = stats;  // the lists are copied outside the lock
    std::lock_guard<std::mutex> lock(mLock);
    // The swap only exchanges contents, which keeps the locked part short. The old lists end up in
    // copy, which was declared before the lock and is therefore freed after unlocking.
    std::swap(mFrameStats, copy);
}

void Kyv_Analysis_t::invalidateFrameStats() {
    std::lock_guard<std::mutex> lock(mLock);
    // Only the flag is cleared; the other fields keep their old contents, so readers must check
    // statsValid before using them.
    mFrameStats.statsValid = 0;
}

void Kyv_Analysis_t::setYHistResult(Kyv_y_hist_t group, float covariance) {
    // One lock covers both writes, so no reader gets a new group with an old covariance. A later
    // setFrameStats overwrites both.
    std::lock_guard<std::mutex> lock(mLock);
    mFrameStats.y_hist_group = group;
    mFrameStats.yhist_covariance = covariance;
}

Kyv_frameHistogram_t Kyv_Analysis_t::getFrameHistogram() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameHistogram;
}

void Kyv_Analysis_t::setFrameHistogram(const Kyv_frameHistogram_t& histogram) {
    std::lock_guard<std::mutex> lock(mLock);
    mFrameHistogram = histogram;
}

KYV_sensorData_t Kyv_Analysis_t::getSensorData() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSensorData;
}

void Kyv_Analysis_t::setSensorData(const KYV_sensorData_t& data) {
    std::lock_guard<std::mutex> lock(mLock);
    mSensorData = data;
}

Kyv_motionScores_t Kyv_Analysis_t::getMotionScores() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMotionScores;
}

void Kyv_Analysis_t::setMotionScores(const Kyv_motionScores_t& scores) {
    // The replaced buffers are released after the lock (declared first, destroyed last).
    Kyv_motionScores_t previous;
    std::lock_guard<std::mutex> lock(mLock);
    previous = std::exchange(mMotionScores, scores);
}

Kyv_camMotionType_t Kyv_Analysis_t::getCamMotion() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCamMotion;
}

void Kyv_Analysis_t::setCamMotion(const Kyv_camMotionType_t& motion) {
    std::lock_guard<std::mutex> lock(mLock);
    mCamMotion = motion;
}

std::string Kyv_Analysis_t::toString() const {
    std::ostringstream out;
    // The values are loaded one after another, so the text may mix updates. mLock must not be held
    // here: getCamMotion takes it, and std::mutex is not recursive.
    out << "{feS=" << mFrameScore.load() << ",sobelS=" << mSobelScore.load() << ",faceS=" << mFaceScore.load()
        << ",bsS=" << mBestShotScore.load() << ",blinked=" << mBlinked.load()
        << ",smileFaces=" << (mSmileFaces.load() ? 1 : 0) << ",camMotion=" << getCamMotion().toString() << "}";
    return out.str();
}

}  // namespace kyv
