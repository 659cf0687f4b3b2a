// KyvQcSnpeModelFiles: readers of the runtime's files (dense networks, detector headers, box priors, labels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv {

// Binary files of the runtime, little-endian, each starting with a four-byte
// magic and a 32-bit format version:
//   network file   "KYNN", version 1, kind (1 dense network, 2 skin-prior
//                  detector); a dense network goes on with the grid side
//                  (u32), the input scale and offset (f32: feature = scale x
//                  grey + offset, grey 0..255), the layer count (u32), then
//                  per layer its output count (u32), its activation (u32) and
//                  its weights (f32, one row of input-count values per output)
//                  and biases (f32, one per output). A detector file ends
//                  after the kind.
//   box priors     "KYBP", version 1, the prior count (u32), then per prior
//                  its centre x, centre y, width and height (f32, fractions
//                  of the window).
// Every count is bounded and the file must be exactly as long as its counts
// say: a truncated file, trailing bytes or a file beyond the size cap are
// refused.
struct KyvQcSnpeModelFiles {
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr size_t kMaxNetworkFileBytes = 4u << 20;
    static constexpr size_t kMaxPriorsFileBytes = 1u << 20;
    static constexpr size_t kMaxLabelsFileBytes = 64u << 10;
    static constexpr uint32_t kMaxGridSide = 32;
    static constexpr uint32_t kMaxLayers = 8;
    static constexpr uint32_t kMaxLayerOutputs = 512;
    static constexpr uint32_t kMaxPriors = 16384;
    static constexpr size_t kMaxLabels = 1000;
    static constexpr size_t kMaxLabelLength = 255;

    enum Kind_e : uint32_t { KIND_DENSE = 1, KIND_SKIN_DETECTOR = 2 };
    enum Activation_e : uint32_t { ACT_LINEAR = 0, ACT_RELU = 1, ACT_SOFTMAX = 2, ACT_SIGMOID = 3 };

    struct Layer {
        uint32_t inputs = 0;
        uint32_t outputs = 0;
        Activation_e activation = ACT_LINEAR;
        std::vector<float> weights;  // outputs rows of inputs values
        std::vector<float> biases;   // outputs values
    };

    struct Network {
        Kind_e kind = KIND_DENSE;
        uint32_t gridSide = 0;  // dense only: the input is gridSide x gridSide grey cells
        float inputScale = 1.0f;
        float inputOffset = 0.0f;
        std::vector<Layer> layers;
    };

    struct Prior {
        float cx = 0.0f;
        float cy = 0.0f;
        float w = 0.0f;
        float h = 0.0f;
    };

    // Reads the whole of path into out when it is a regular file of at most
    // maxBytes. False (one error line naming the path) otherwise.
    static bool readFile(const std::string& path, size_t maxBytes, std::string& out);

    // Parse the bytes of a file; false with one error line naming what is
    // wrong. The outputs are written only on success.
    static bool parseNetwork(const std::string& bytes, Network& out);
    static bool parsePriors(const std::string& bytes, std::vector<Prior>& out);
    // One label per line ('\n' or "\r\n"); trailing empty lines are dropped,
    // an empty line before the last label or a label too long is refused.
    static bool parseLabels(const std::string& bytes, std::vector<std::string>& out);
};

}  // namespace kyv
