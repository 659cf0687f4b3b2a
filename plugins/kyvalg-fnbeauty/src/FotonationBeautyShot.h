// FotonationBeautyShot: front end over one VFB engine (creation, configuration record, resume/process/pause).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "FNVfbEngineHAL.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "Kyv_FNBeautyShotConfig_t.h"

namespace kyv {

// Owned by one wrapper and used on its thread.
//
// Locks, in this order: mStaticLock (process-wide, engine creation), then
// sCaptureEngineLock (process-wide, one capture engine use at a time), then
// mLock (this object: the engine pointer, the configuration record, the
// frame counter). init takes mStaticLock then mLock; a capture
// processImages takes sCaptureEngineLock then mLock, so that the engine the
// captures share runs one resume/process/pause at a time; every other entry
// takes mLock alone.
class FotonationBeautyShot {
public:
    enum DataType : int32_t { PREVIEW = 0, CAPTURE = 1 };

    // Statuses of processImages besides the engine's own.
    static constexpr int32_t kNoEngine = VFB_FAIL;
    static constexpr int32_t kLevelZero = VFB_INVALID_ARG;
    static constexpr int32_t kFaceSets = 6;
    static constexpr int32_t kFallbackRow = 4;  // level row of an index outside 0..6
    // Engine creation flags.
    static constexpr uint32_t kCaptureFlags = 24;
    static constexpr uint32_t kPreviewFlags = 0x10;
    static constexpr uint32_t kPreviewHighQualityVideoFlags = 0x90;
    static constexpr uint32_t kPreviewHighPrecisionFlag = 0x200;
    // The angle every frame is handed over with.
    static constexpr int32_t kAngle = -180;

    // One frame as the wrapper hands it over.
    struct ZSLBuffers_t {
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
        uint8_t* luma = nullptr;
        uint8_t* chroma = nullptr;
        int64_t reserved = 0;
        int64_t inTimestamp = 0;
        int64_t outTimestamp = 0;
    };

    using FaceSets = std::array<VFB_FACE_SET, kFaceSets>;

    // Flags of a preview engine: 0x90 with "high-quality-video", else 0x10;
    // 0x200 added with "high-precision-preview".
    static uint32_t previewFlags(const Kyv_FNBeautyShotConfig_t& config);
    // The configuration record for a data type and mode: Auto (2) takes the
    // automatic image set and six face sets numbered 1 to 6, any other mode
    // level row levelIndex (row 4 outside 0..6) and one face set numbered 0.
    // record->faceSets points into sets.
    static void fillVfbConfig(const Kyv_FNBeautyShotConfig_t& config, DataType type, int32_t mode,
                              int32_t levelIndex, VFB_CONFIG* record, FaceSets* sets);
    static void convertImageData(const ZSLBuffers_t& buffers, GT_IMAGE& image);

    FotonationBeautyShot(int32_t dataType, std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config);
    // A preview engine is destroyed; a capture engine is its owner's.
    ~FotonationBeautyShot();
    FotonationBeautyShot(const FotonationBeautyShot&) = delete;
    FotonationBeautyShot& operator=(const FotonationBeautyShot&) = delete;

    // The engine in use, null on failure (logged); once there is one, every
    // later call answers it. Capture: adopts engine when given, else creates
    // one at 0 x 0. Preview: creates one at width x height with previewFlags.
    VFB_ENGINE* init(int32_t width, int32_t height, const char* tuning, VFB_ENGINE* engine);
    // Hands the configuration record of level row levelIndex (or of Auto) to
    // the engine; nothing without an engine.
    void setVfbConfig(int32_t levelIndex);
    void setBeautyModeParam(const Kyv_beauty_params_t* params);
    void setFaceCount(int32_t count);
    int32_t getFaceCount() const;
    const char* getVersion();
    int32_t getMinNumSamples() const { return 1; }
    int32_t checkEarlyExit() const { return 0; }
    // Retouches in's planes in place: kNoEngine, kLevelZero, or the engine's
    // status (capture: the first failure of resume, process and pause).
    int32_t processImages(ZSLBuffers_t& in, ZSLBuffers_t& out);

private:
    void setVfbConfigLocked(int32_t levelIndex);
    void destroyEngineLocked();

    static std::mutex mStaticLock;

    VFB_ENGINE* mEngine = nullptr;  // preview: owned; capture: borrowed from the owner
    const std::shared_ptr<const Kyv_FNBeautyShotConfig_t> mBeautyShotConfig;
    const DataType mDataType;
    int32_t mFaceCount = 0;
    int32_t mMode = 0;
    int32_t mLevel = 0;
    bool mActive = false;
    int32_t mFrameCounter = 0;
    VFB_CONFIG mRecord{};
    FaceSets mFaceSets{};
    mutable std::mutex mLock;
};

static_assert(offsetof(FotonationBeautyShot::ZSLBuffers_t, inTimestamp) == 40 &&
                      offsetof(FotonationBeautyShot::ZSLBuffers_t, outTimestamp) == 48,
              "ZSLBuffers_t layout");

}  // namespace kyv
