// KyvCameraSensorDetect: the foreground analysis adapter (algorithm 47) that makes the master sensor of the newest capture result the active sensor.
#pragma once

#include <cstdint>

#include "KyvAlgConfigBase.h"

namespace kyv {

// Reads, once per analysed preview frame, the master sensor name of the
// newest frame record with a capture result of the key stream and hands it to
// the configuration, which switches its active imager (and with it every
// per-imager configuration) when the name differs and is configured. No
// wrapper, configuration, results or debug flag: every phase but process is
// the base's. Runs on the foreground-analysis thread.
class KyvCameraSensorDetect : public KyvAlgConfigBase {
public:
    // owner: the foreground analysis; id 47 with the base's default name and version.
    explicit KyvCameraSensorDetect(KyvAlgOwnerIntf* owner);

    // KYV_FAILED without engine ("%s: engine is NULL"), frame history ("%s:
    // Frame History is NULL") or configuration ("%s: missing config"); else 0.
    int32_t process() override;
};

}  // namespace kyv
