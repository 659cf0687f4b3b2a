// KyvReprocessFrameData: one frame on its way to reprocessing or to software JPEG encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "KyvAdvBuffer.h"
#include "KyvCameraMetadata.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"

namespace kyv {

// Created by a state machine for an output frame; the reprocess path groups
// such frames by name into reprocess requests, or encodes them itself. It
// moves between threads with messages; its frame, capture result, name,
// output type and JPEG are
// guarded by its own lock, so any thread may call it.
class KyvReprocessFrameData : public RefBase {
public:
    enum Kyv_reprocessOutputType_t : int32_t {
        KYV_REPROCESS_OUTPUT_ORIGINAL = 0,  // the frame as captured
        KYV_REPROCESS_OUTPUT_RENDERED = 1,  // a rendered frame
    };

    // name is the stream name the reprocess requests are grouped by;
    // providerFlag is what the frame provider reported with the frame.
    KyvReprocessFrameData(const sp<KyvPixelFrameData>& frame,
                          std::shared_ptr<KyvCameraMetadata> captureResult, const std::string& name,
                          bool providerFlag);
    ~KyvReprocessFrameData() override;

    KyvReprocessFrameData(const KyvReprocessFrameData&) = delete;
    KyvReprocessFrameData& operator=(const KyvReprocessFrameData&) = delete;

    // Sensor timestamp (ns) of the capture result; 0 when there is none.
    int64_t getCaptureResultTimeStamp() const;
    // Writes that timestamp into the frame when both exist and it is not 0;
    // returns it (0 when none).
    int64_t setFrameTsCaptureResultTs();

    sp<KyvPixelFrameData> getFrame() const;
    // Drops the frame.
    void clearFrame();
    // The capture result (may be empty) and the stream name; the frame
    // configuration replaces both after a reprocess.
    std::shared_ptr<KyvCameraMetadata> getCaptureResult() const;
    void setCaptureResult(std::shared_ptr<KyvCameraMetadata> captureResult);
    std::string getName() const;
    void setName(const std::string& name);
    bool getProviderFlag() const { return mProviderFlag; }

    // "Kyv:original" until set; setOutputType takes the name of a type of the
    // table and ignores any other value.
    std::string getOutputTypeName() const;
    void setOutputType(Kyv_reprocessOutputType_t type);
    // Name of an output type; null for a type not in the table.
    const char* getOutputTypeName(Kyv_reprocessOutputType_t type) const;

    // Encodes the frame (cropped and scaled back to its own size first when
    // it carries a crop rectangle) at quality 1 to 100 and keeps the JPEG.
    // False without a frame or when encoding fails (the previous JPEG stays).
    bool encodeJpeg(int32_t quality);
    // The last successful JPEG and its size in bytes; null and 0 until then.
    sp<KyvAdvBuffer> getJpegBuffer() const;
    int32_t getJpegSize() const;

private:
    // Names of the output types.
    const std::unordered_map<int32_t, const char*> mOutputTypeNames{
            {KYV_REPROCESS_OUTPUT_ORIGINAL, "Kyv:original"},
            {KYV_REPROCESS_OUTPUT_RENDERED, "Kyv:rendered"},
    };
    // Guarded by mLock, but for the provider flag, fixed at construction.
    sp<KyvPixelFrameData> mFrame;
    const bool mProviderFlag;
    std::shared_ptr<KyvCameraMetadata> mCaptureResult;
    std::string mName;
    std::string mOutputTypeName;
    sp<KyvAdvBuffer> mJpegBuffer;
    int32_t mJpegSize = 0;
    mutable std::mutex mLock;  // leaf lock
};

}  // namespace kyv
