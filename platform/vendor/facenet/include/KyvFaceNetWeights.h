// KyvFaceNetWeights: the tensors of one trained network, read from its weight manifest and weight files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace kyv::facenet {

// A manifest "<name>-weights_manifest.json" is a JSON array of groups; each
// group names its weight files ("paths", relative to the manifest's folder,
// read one after the other as one byte stream) and its tensors ("weights",
// in the order they are stored: "name", "shape", "dtype" "float32" or
// "int32", optional "quantization" {"dtype": "uint8", "scale", "min"}).
// A quantised tensor takes one byte q per value, value = q * scale + min
// (computed in double); any other takes four bytes per value,
// little-endian float32 (int32 tensors are kept as their float values).
// The tensors must use up each group's bytes exactly: a short or an
// oversized file is refused with its name.
//
// Not thread-safe while loading; the tensors are read-only afterwards.
class KyvFaceNetWeights {
public:
    struct Tensor {
        std::vector<int32_t> shape;
        std::vector<float> values;
    };

    // Largest manifest and largest weight file accepted.
    static constexpr size_t kMaxManifestBytes = 1u << 20;
    static constexpr size_t kMaxWeightFileBytes = 64u << 20;
    // Bounds on what a manifest may declare.
    static constexpr size_t kMaxTensors = 4096;
    static constexpr size_t kMaxRank = 6;

    // Gives the bytes of a weight file named by a manifest; false (after one
    // error line) when it cannot be read.
    using FileReader = std::function<bool(const std::string& path, std::string& bytes)>;

    // Reads folder/<name>-weights_manifest.json and its weight files. KYV_OK;
    // KYV_OBJECT_MISSING for a file that is missing; KYV_FAILED for a file
    // that is malformed or whose length does not match (one error line naming
    // the file). The tensors are replaced only on success.
    int32_t load(const std::string& folder, const std::string& name);
    // The same from a manifest text; files are read through reader. what names
    // the manifest in error lines.
    int32_t parse(const std::string& manifest, const std::string& what, const FileReader& reader);

    // The tensor of that name when it has exactly that shape; null, with one
    // error line, when it is missing or shaped otherwise.
    const float* find(const std::string& name, std::initializer_list<int32_t> shape) const;
    const Tensor* tensor(const std::string& name) const;
    size_t size() const { return mTensors.size(); }

    // Reads a whole regular file of at most maxBytes; KYV_OBJECT_MISSING when
    // it cannot be opened, KYV_FAILED when it is too long or not read whole.
    static int32_t readFile(const std::string& path, size_t maxBytes, std::string& out);

private:
    std::string mWhat;
    std::map<std::string, Tensor> mTensors;
};

}  // namespace kyv::facenet
