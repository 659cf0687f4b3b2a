// KyvTouchEventObject: one touch event carried by a message.
#pragma once

#include "Kyv_TEvent_t.h"
#include "RefBase.h"

namespace kyv {

// Owned by the message (KyvMessage::setObject) and released with it;
// immutable once made, so any thread may read it.
class KyvTouchEventObject : public RefBase {
public:
    explicit KyvTouchEventObject(const Kyv_TEvent_t& event) : mEvent(event) {}
    KyvTouchEventObject(const KyvTouchEventObject&) = delete;
    KyvTouchEventObject& operator=(const KyvTouchEventObject&) = delete;

    const Kyv_TEvent_t& event() const { return mEvent; }

private:
    const Kyv_TEvent_t mEvent;
};

}  // namespace kyv
