// Kyv_snapshotEvent_t: the shutter press or capture cancellation built from the app's snapshot events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RefBase.h"
#include "StrongPointer.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

// The leading part of a snapshot event, handed to the long-term analysis.
// touchUp.touch tells a shutter press (KYV_TOUCH_UP) from a cancellation.
struct Kyv_eventStamp_t {
    int32_t jobId = 0;
    Kyv_TEvent_t touchUp;
    int32_t sceneMode = 0;      // Kyv_scene_type_features_e bits
    int32_t origSceneMode = 0;  // Kyv_scene_type_features_e bits
    // Opaque object travelling with the event; the app events leave it empty.
    std::shared_ptr<const void> attachment;
    int32_t orientation = 0;
};

// A value record: it owns everything it carries (the camera id text
// included) and is copied into each message that transports it, so the
// receiving threads share nothing with the sender but the attachment.
struct Kyv_snapshotEvent_t : Kyv_eventStamp_t {
    bool flag = false;
    float zoomRatio = 0.0f;
    int32_t snapshotInterval = 0;  // ms
    bool useManualFocus = false;
    bool expValid = false;
    int64_t expTime = 0;
    int32_t sensitivity = 0;
    int32_t boost = 0;
    float focusDistance = 0.0f;
    int32_t autoCaptureType = 0;  // Kyv_autoCaptureType_e, 0 without auto capture
    int64_t autoCaptureRefTimestampNs = -1;
    std::string logicalCameraId;
    bool bgServiceEnabled = false;

    // True for a shutter press, false for a cancellation.
    bool isShutterPress() const { return touchUp.touch == KYV_TOUCH_UP; }
    // The delay of this event's message: the snapshot interval in
    // microseconds, never negative.
    int64_t delayUs() const { return snapshotInterval > 0 ? static_cast<int64_t>(snapshotInterval) * 1000 : 0; }
};

// Carries one snapshot event in a message (KyvMessage::setObject): the
// message owns its own copy and releases it when it is handled or dropped.
// Immutable once made, so any thread may read it.
class KyvSnapshotEventObject : public RefBase {
public:
    explicit KyvSnapshotEventObject(const Kyv_snapshotEvent_t& event) : mEvent(event) {}
    KyvSnapshotEventObject(const KyvSnapshotEventObject&) = delete;
    KyvSnapshotEventObject& operator=(const KyvSnapshotEventObject&) = delete;

    const Kyv_snapshotEvent_t& event() const { return mEvent; }

private:
    const Kyv_snapshotEvent_t mEvent;
};

}  // namespace kyv
