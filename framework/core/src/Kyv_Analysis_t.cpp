// Kyv_Analysis_t: the per-frame analysis record.
#include "Kyv_Analysis_t.h"

#include <sstream>
#include <utility>

namespace kyv {

// Keeps the analysis results of a frame so that one thread can store them while another reads. The
// larger values go in and out as copies under mLock, so a caller never works on a half-written
// value, while the scores in the text form are read with load() and no lock. Each call locks for
// itself, so two getters called in a row may see different updates.
std::string Kyv_camMotionType_t::toString() const {
    std::ostringstream out;
    out << "{ts=" << timestamp << ",fid=" << frameId << ",mode=" << mode << ",noMotion=" << noMotionCount
        << ",intentMotion=" << intentMotionCount << ",unintentMotion=" << unintentMotionCount
        << ",anyMotion=" << anyMotionCount << "}";
    return out.str();
}

Kyv_frameStatistics_t Kyv_Analysis_t::getFrameStatistics() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameStats;
}

void Kyv_Analysis_t::setFrameStatistics(Kyv_frameStatistics_t stats) {
    std::lock_guard<std::mutex> lock(mLock);
    // The argument was already built before the lock was taken, so only a move runs while other
    // threads wait.
    mFrameStats = std::move(stats);
}

std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS> Kyv_Analysis_t::getHistogram() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mHist;
}

void Kyv_Analysis_t::setHistogram(const std::array<uint32_t, KYV_HISTOGRAM_MAX_BINS>& counts) {
    std::lock_guard<std::mutex> lock(mLock);
    mHist = counts;
}

Kyv_frameHistogram_t Kyv_Analysis_t::getFrameHistogram() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameHistogram;
}

void Kyv_Analysis_t::setFrameHistogram(const Kyv_frameHistogram_t& histogram) {
    std::lock_guard<std::mutex> lock(mLock);
    mFrameHistogram = histogram;
}

Kyv_motionScores_t Kyv_Analysis_t::getMotionScores() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMotionScores;
}

void Kyv_Analysis_t::setMotionScores(const Kyv_motionScores_t& scores) {
    // Declared before the guard and so destroyed after it: the old scores are released once the
    // mutex is free again.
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
    // getCamMotion takes mLock itself. Holding the lock here would lock a std::mutex twice on one
    // thread, which is undefined.
    out << "{feS=" << mFrameScore.load() << ",sobelS=" << mSobelScore.load() << ",faceS=" << mFaceScore.load()
        << ",bsS=" << mBestShotScore.load() << ",blinked=" << mBlinked.load()
        << ",smileFaces=" << (mSmileFaces.load() ? 1 : 0) << ",camMotion=" << getCamMotion().toString() << "}";
    return out.str();
}

}  // namespace kyv
