// KyvFaceNetWeights: manifest reader and uint8 dequantisation.
#include "KyvFaceNetWeights.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <rapidjson/document.h>

#include "KyvJsonUtils.h"
#include "KyvRegularFile.h"
#include "KyvStatus.h"

// Loads named float tensors from a JSON manifest and the binary files it lists. load reads the
// manifest and gives parse a reader bound to the same folder; parse joins the files of each group
// into one byte stream and cuts it into tensors in manifest order, with no offsets stored in the
// manifest. The new set replaces the old one only after the whole manifest has passed, so a failed
// load leaves the earlier tensors in place. Pointers returned by tensor and find refer to this
// stored set and dangle once a later parse succeeds.
#define LOG_TAG "KyvFaceNetWeights"
#include "KyvLog.h"

namespace kyv::facenet {

namespace {

struct Entry {
    std::string name;
    std::vector<int32_t> shape;
    // Product of the dimensions. Starting at 1 gives a tensor with an empty shape one element.
    size_t count = 1;
    bool quantised = false;
    double scale = 0.0;
    double min = 0.0;
};

// One "weights" entry; false with the reason in why.
bool readEntry(const rapidjson::Value& node, Entry& entry, std::string& why) {
    // Each HasMember test must come before the matching lookup, since rapidjson asserts on a
    // member that does not exist.
    if (!node.IsObject() || !node.HasMember("name") || !node["name"].IsString() || !node.HasMember("shape") ||
        !node["shape"].IsArray() || !node.HasMember("dtype") || !node["dtype"].IsString()) {
        why = "an entry without name, shape or dtype";
        return false;
    }
    entry.name = node["name"].GetString();
    const std::string dtype = node["dtype"].GetString();
    // This is the type before quantisation. Both accepted types are four bytes wide, which parse
    // relies on when it computes the length of an unquantised tensor.
    if (dtype != "float32" && dtype != "int32") {
        why = "tensor " + entry.name + " of dtype " + dtype;
        return false;
    }
    const rapidjson::Value& shape = node["shape"];
    if (shape.Size() > KyvFaceNetWeights::kMaxRank) {
        why = "tensor " + entry.name + " of too high a rank";
        return false;
    }
    for (const rapidjson::Value& dim : shape.GetArray()) {
        // Dimensions start at 1, so an accepted tensor has at least one element.
        if (!dim.IsInt() || dim.GetInt() < 1 || dim.GetInt() > (1 << 24)) {
            why = "tensor " + entry.name + " with a bad dimension";
            return false;
        }
        entry.shape.push_back(dim.GetInt());
        entry.count *= static_cast<size_t>(dim.GetInt());
        // Testing after every factor, not once at the end, keeps the running product bounded
        // before the next multiplication. The limit is applied to elements here; parse checks the
        // byte length against the data.
        if (entry.count > KyvFaceNetWeights::kMaxWeightFileBytes) {
            why = "tensor " + entry.name + " too large";
            return false;
        }
    }
    if (node.HasMember("quantization")) {
        const rapidjson::Value& q = node["quantization"];
        if (!q.IsObject() || !q.HasMember("dtype") || !q["dtype"].IsString() ||
            std::strcmp(q["dtype"].GetString(), "uint8") != 0 || !q.HasMember("scale") || !q["scale"].IsNumber() ||
            !q.HasMember("min") || !q["min"].IsNumber()) {
            why = "tensor " + entry.name + " with a quantisation other than uint8 scale/min";
            return false;
        }
        entry.quantised = true;
        entry.scale = q["scale"].GetDouble();
        entry.min = q["min"].GetDouble();
    }
    return true;
}

}  // namespace

int32_t KyvFaceNetWeights::readFile(const std::string& path, size_t maxBytes, std::string& out) {
    // Looked at before it is opened, and opened without waiting: only a
    // regular file of the folder is read.
    KyvRegularFile file;
    const KyvRegularFile::Refusal_e refusal = KyvRegularFile::open(path, file);
    // An absent file gets its own status, so that a caller can tell networks that are not
    // installed from files that are damaged or too large.
    if (refusal == KyvRegularFile::KYV_FILE_EMPTY_PATH || refusal == KyvRegularFile::KYV_FILE_CANNOT_OPEN) {
        KYV_LOGE("readFile: %s is missing (scripts/install-deps installs the face networks)", path.c_str());
        return KYV_OBJECT_MISSING;
    }
    if (refusal != KyvRegularFile::KYV_FILE_OK || static_cast<uint64_t>(file.size()) > maxBytes) {
        KYV_LOGE("readFile: %s is not a file of at most %zu bytes", path.c_str(), maxBytes);
        return KYV_FAILED;
    }
    // Read into a local buffer first, so out keeps its old content when the read fails.
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    if (!file.readAt(0, bytes.data(), bytes.size())) {
        KYV_LOGE("readFile: %s could not be read whole", path.c_str());
        return KYV_FAILED;
    }
    out = std::move(bytes);
    return KYV_OK;
}

int32_t KyvFaceNetWeights::load(const std::string& folder, const std::string& name) {
    const std::string manifestPath = folder + "/" + name + "-weights_manifest.json";
    std::string manifest;
    const int32_t status = readFile(manifestPath, kMaxManifestBytes, manifest);
    if (status != KYV_OK) return status;
    // The reader can only answer parse with true or false; the precise status of a failed file is
    // carried past parse in this variable.
    int32_t fileStatus = KYV_OK;
    const FileReader reader = [&folder, &fileStatus](const std::string& path, std::string& bytes) {
        // The name comes from the manifest and is joined to the folder, so an empty name, a slash
        // or the parent folder is refused before any path is built.
        if (path.empty() || path.find('/') != std::string::npos || path == "..") {
            KYV_LOGE("load: weight file name \"%s\" is not a plain file name", path.c_str());
            fileStatus = KYV_FAILED;
            return false;
        }
        fileStatus = readFile(folder + "/" + path, kMaxWeightFileBytes, bytes);
        return fileStatus == KYV_OK;
    };
    const int32_t parsed = parse(manifest, manifestPath, reader);
    // A more precise file status wins over the general failure of parse: if a listed file is
    // absent, parse returns KYV_FAILED but load returns KYV_OBJECT_MISSING.
    return parsed == KYV_OK || fileStatus == KYV_OK ? parsed : fileStatus;
}

int32_t KyvFaceNetWeights::parse(const std::string& manifest, const std::string& what, const FileReader& reader) {
    rapidjson::Document document;
    Kyv_jsonParseError_t error;
    if (!KyvJsonUtils::parseDocument(manifest, document, Kyv_jsonParseOptions_t{}, error) || !document.IsArray()) {
        KYV_LOGE("parse: %s is not a JSON array of weight groups (offset %zu)", what.c_str(), error.offset);
        return KYV_FAILED;
    }
    // Collected locally until all groups are accepted. An empty array is accepted too and yields a
    // set without tensors, on which find then fails.
    std::map<std::string, Tensor> tensors;
    for (const rapidjson::Value& group : document.GetArray()) {
        if (!group.IsObject() || !group.HasMember("paths") || !group["paths"].IsArray() ||
            !group.HasMember("weights") || !group["weights"].IsArray()) {
            KYV_LOGE("parse: %s has a group without paths or weights", what.c_str());
            return KYV_FAILED;
        }
        // The group's byte stream: its files one after the other.
        std::string bytes;
        std::string files;
        for (const rapidjson::Value& path : group["paths"].GetArray()) {
            std::string part;
            if (!path.IsString() || !reader(path.GetString(), part)) {
                KYV_LOGE("parse: %s names a weight file that cannot be read", what.c_str());
                return KYV_FAILED;
            }
            // Checked before appending, so the joined stream never grows past the limit, however
            // many files a group lists.
            if (bytes.size() + part.size() > kMaxWeightFileBytes) {
                KYV_LOGE("parse: %s: the files of a group exceed %zu bytes", what.c_str(), kMaxWeightFileBytes);
                return KYV_FAILED;
            }
            bytes += part;
            files += (files.empty() ? "" : "+") + std::string(path.GetString());
        }
        size_t offset = 0;
        for (const rapidjson::Value& node : group["weights"].GetArray()) {
            Entry entry;
            std::string why;
            if (!readEntry(node, entry, why)) {
                KYV_LOGE("parse: %s: %s", what.c_str(), why.c_str());
                return KYV_FAILED;
            }
            // The map spans all groups, so a name repeated in another group is refused as well.
            if (tensors.size() >= kMaxTensors || tensors.count(entry.name) != 0) {
                KYV_LOGE("parse: %s: tensor %s repeated or too many tensors", what.c_str(), entry.name.c_str());
                return KYV_FAILED;
            }
            // Quantised elements take one byte, others four: a [3,3,32,1] filter has 288 elements
            // and takes 288 or 1152 bytes.
            const size_t length = entry.quantised ? entry.count : entry.count * 4;
            // offset never exceeds bytes.size(), so this subtraction cannot wrap.
            if (length > bytes.size() - offset) {
                KYV_LOGE("parse: %s is too short for tensor %s (%zu bytes, %zu needed from byte %zu)",
                         files.c_str(), entry.name.c_str(), bytes.size(), length, offset);
                return KYV_FAILED;
            }
            Tensor tensor;
            tensor.shape = entry.shape;
            tensor.values.resize(entry.count);
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
            const bool isInt = std::strcmp(node["dtype"].GetString(), "int32") == 0;
            for (size_t i = 0; i < entry.count; ++i) {
                if (entry.quantised) {
                    // Worked out in double and narrowed once: scale 0.5 and min -8 turn byte 20
                    // into 2.
                    tensor.values[i] = static_cast<float>(p[i] * entry.scale + entry.min);
                    continue;
                }
                // Stored values are little-endian. Building the word from single bytes works on
                // any host byte order and at any offset, which matters because a uint8 tensor
                // before this one can leave it unaligned.
                const uint32_t bits = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
                                      static_cast<uint32_t>(p[4 * i + 2]) << 16 |
                                      static_cast<uint32_t>(p[4 * i + 3]) << 24;
                if (isInt) {
                    int32_t v = 0;
                    std::memcpy(&v, &bits, sizeof(v));
                    // Integers are converted by value, so magnitudes above 2^24 may be rounded;
                    // the float branch copies the bit pattern unchanged.
                    tensor.values[i] = static_cast<float>(v);
                } else {
                    std::memcpy(&tensor.values[i], &bits, sizeof(float));
                }
            }
            offset += length;
            tensors.emplace(entry.name, std::move(tensor));
        }
        // Leftover bytes mean that manifest and files disagree, in which case the tensors cut so
        // far may be wrong too, so the whole load is refused.
        if (offset != bytes.size()) {
            KYV_LOGE("parse: %s holds %zu bytes, its tensors take %zu", files.c_str(), bytes.size(), offset);
            return KYV_FAILED;
        }
    }
    mWhat = what;
    mTensors = std::move(tensors);
    return KYV_OK;
}

const KyvFaceNetWeights::Tensor* KyvFaceNetWeights::tensor(const std::string& name) const {
    const auto it = mTensors.find(name);
    return it != mTensors.end() ? &it->second : nullptr;
}

const float* KyvFaceNetWeights::find(const std::string& name, std::initializer_list<int32_t> shape) const {
    const Tensor* t = tensor(name);
    if (t == nullptr) {
        KYV_LOGE("find: %s has no tensor %s", mWhat.c_str(), name.c_str());
        return nullptr;
    }
    // Rank and every dimension must match exactly. The kernels get a bare pointer and index it by
    // these dimensions without a check of their own.
    if (t->shape != std::vector<int32_t>(shape)) {
        KYV_LOGE("find: tensor %s of %s is not of the expected shape", name.c_str(), mWhat.c_str());
        return nullptr;
    }
    return t->values.data();
}

}  // namespace kyv::facenet
