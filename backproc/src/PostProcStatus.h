// Statuses a background job ends with besides the framework results.
#pragma once

#include <cstdint>

namespace kyv {

constexpr int32_t KYV_PP_BUFFER_POOL_MISSING = 11;  // an input expected in the buffer pool is not there
constexpr int32_t KYV_PP_UNSUPPORTED = 12;  // unknown source, target, format or metadata kind; bad geometry; no output
constexpr int32_t KYV_PP_OUTPUT_FAILED = 14;  // JPEG or thumbnail failure, or a frame present already

// Log bit of the engine's gated lines (gKyvLogDD).
constexpr uint32_t KYV_PP_LOG_MASK = 0x40;

}  // namespace kyv
