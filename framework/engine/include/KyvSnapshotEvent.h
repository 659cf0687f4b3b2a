// Kyv_snapshotEvent_t: the shutter press or capture cancellation built from the app's snapshot events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RefBase.h"
#include "StrongPointer.h"
#include "Kyv_TEvent_t.h"
#include "Kyv_eventStamp_t.h"

namespace kyv {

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
