// Kyv_captureResponse_t: the 96-byte record of one capture-manager event handed to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Little-endian; every byte not named here is zero. The identifier is held by
// the sender until the host's onCaptureResponse returns.
struct Kyv_captureResponse_t {
    uint32_t jobId = 0;         // offset 0
    uint32_t reserved4 = 0;     // 4..7
    uint32_t event = 0;         // offset 8: one Kyv_captureMgrEvents_e bit
    uint32_t reserved12 = 0;    // 12..15
    int64_t time = 0;           // offset 16: monotonic ns when built
    uint8_t reserved24[40] = {};  // 24..63
    int32_t sceneType = 0;      // offset 64: Kyv_scene_type_features_e, 4096 reported as 64
    uint32_t reserved68 = 0;    // 68..71
    // Offset 72: the object pointer; offset 80: the control block.
    std::shared_ptr<KyvInstanceIdentifierBase> identifier;
    uint64_t reserved88 = 0;    // 88..95
};

static_assert(sizeof(std::shared_ptr<KyvInstanceIdentifierBase>) == 16,
              "identifier reference must be an object pointer and a control block");
static_assert(sizeof(Kyv_captureResponse_t) == 96, "capture response must be 96 bytes");
static_assert(offsetof(Kyv_captureResponse_t, jobId) == 0, "job id at 0");
static_assert(offsetof(Kyv_captureResponse_t, event) == 8, "event at 8");
static_assert(offsetof(Kyv_captureResponse_t, time) == 16, "time at 16");
static_assert(offsetof(Kyv_captureResponse_t, sceneType) == 64, "scene type at 64");
static_assert(offsetof(Kyv_captureResponse_t, identifier) == 72, "identifier at 72");

}  // namespace kyv
