// AlgorithmConfig: the background engine's table from algorithm id to the factory of its algorithm.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kyv {

class AlgorithmBase;
class PostProc;

// The five linked plug-ins: blur (8), image refiner (19), super night (20),
// watermark (21), super resolution (14). Filled at first use, never changed;
// any thread may read it.
struct AlgorithmConfig {
    using Factory = std::function<std::shared_ptr<AlgorithmBase>(PostProc*)>;
    static const std::unordered_map<int32_t, Factory>& algorithmLut();
};

}  // namespace kyv
