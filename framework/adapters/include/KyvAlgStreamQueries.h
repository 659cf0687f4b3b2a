// KyvAlgStreamQueries: what the preview adapters ask of the engine (lux of one camera, full-frame size of the key and alternate streams, the newest key-stream result, their algorithm's configured record).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgParametersBase.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvConfig;
class KyvFrameData;
class KyvSystemCameraCalibration;

// Each query logs what it misses under the adapter base's tag and answers
// its neutral value. Any thread.
struct KyvAlgStreamQueries {
    // The scene's average lux of cameraId's capture results over the count
    // newest frames; -1 when the engine or its scene classifier is missing
    // or no frame has a lux.
    static float getAveragedLuxCam(KyvAlgConfigBase& adapter, int32_t count, const std::string& cameraId);
    // Full-frame width and height of the key (or alternate) stream as the
    // ring opened it; 0 x 0 for a stream it does not know. False (values
    // untouched) without engine, configuration or ring.
    static bool getSnapshotDimension(KyvAlgConfigBase& adapter, uint64_t& width, uint64_t& height);
    static bool getSnapshotAltDimension(KyvAlgConfigBase& adapter, uint64_t& width, uint64_t& height);
    // The dual-camera system's calibration the engine's configuration holds.
    // KYV_OK with it; KYV_NOT_READY without engine or configuration,
    // KYV_OBJECT_MISSING without the system data, each logged as "%s: ...,
    // OTP calibration missing" with operation under tag (the adapter's log tag).
    static int32_t getSystemCalibration(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                        std::shared_ptr<KyvSystemCameraCalibration>& calibration);
    // The engine's configuration and the frame history's newest record that
    // holds a key-stream capture result (null when none has come yet).
    // KYV_OK with both set; KYV_FAILED without engine, frame history or
    // configuration, each logged ("%s: engine is NULL", "%s: Frame History
    // is NULL", "%s: missing config") with operation under tag.
    static int32_t getNewestKeyResult(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                      std::shared_ptr<KyvConfig>& config, sp<KyvFrameData>& record);
    // The record the engine's configuration now holds for the adapter's
    // algorithm id, as Record. Null without engine or configuration (logged
    // with missingFormat, its one "%s" the operation) and when the record is
    // missing or of another type ("%s: Failed cast pointer to %s" with
    // operation and recordName), under tag.
    template <typename Record>
    static std::shared_ptr<const Record> getConfiguredRecord(KyvAlgConfigBase& adapter, const char* tag,
                                                             const char* operation, const char* missingFormat,
                                                             const char* recordName) {
        std::shared_ptr<const KyvAlgParametersBase> params;
        if (!getConfiguredParams(adapter, tag, operation, missingFormat, params)) return nullptr;
        std::shared_ptr<const Record> record = std::dynamic_pointer_cast<const Record>(params);
        if (record == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Failed cast pointer to %s", operation, recordName);
        }
        return record;
    }
    // getConfiguredRecord's look-up: false (logged) without engine or
    // configuration; else params is the configuration's record (null when
    // it has none).
    static bool getConfiguredParams(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                    const char* missingFormat, std::shared_ptr<const KyvAlgParametersBase>& params);
};

}  // namespace kyv
