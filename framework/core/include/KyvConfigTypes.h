// Small records held by KyvConfig: the stream registry entry and the system camera calibration.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvStreamTypes.h"
#include "StrongPointer.h"

namespace kyv {

// One registered full-frame stream: its type and its streaming mode.
struct KyvStreamConfig_t {
    enum KyvStreamMode : int32_t {
        KYV_STREAM_ZSL = KYV_STREAM_MODE_ZSL,
        KYV_STREAM_NON_ZSL = KYV_STREAM_MODE_NON_ZSL,
    };
    Kyv_streamType_e streamType = KYV_STREAM_TYPE_NONE;
    KyvStreamMode streamMode = KYV_STREAM_ZSL;
};

// The camera's calibration as the host supplied it: the calibration text, the
// raw calibration bytes and the silent-update flag. Every camera session starts
// with a fresh, empty one; the host fills it and the depth and fusion adapters
// read it. Any thread; the members are guarded by the record's own leaf mutex.
class KyvSystemCameraCalibration {
public:
    KyvSystemCameraCalibration() = default;
    KyvSystemCameraCalibration(const KyvSystemCameraCalibration&) = delete;
    KyvSystemCameraCalibration& operator=(const KyvSystemCameraCalibration&) = delete;

    void setSilent(bool silent) {
        std::lock_guard<std::mutex> lock(mLock);
        mSilent = silent;
    }
    bool isSilent() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mSilent;
    }

    // Replaces the bytes and the text together.
    void setCalibration(sp<KyvAdvBuffer> data, std::string text) {
        sp<KyvAdvBuffer> previous;
        std::lock_guard<std::mutex> lock(mLock);
        previous = std::move(mData);
        mData = std::move(data);
        mText = std::move(text);
    }
    // The raw bytes; null until the host supplied them.
    sp<KyvAdvBuffer> getCalibrationData() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mData;
    }
    std::string getCalibrationText() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mText;
    }

private:
    mutable std::mutex mLock;  // leaf lock
    std::string mText;
    sp<KyvAdvBuffer> mData;
    bool mSilent = false;
};

}  // namespace kyv
