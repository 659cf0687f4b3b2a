// KyvQcSnpeModelFiles: bounded readers of the runtime's network, priors and labels files.
#include "KyvQcSnpeModelFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "KyvRegularFile.h"

// Loads a file whole into memory under a size cap, then parses it from that string as a network, a
// list of box priors or a list of labels. The binary parsers walk the string with one cursor whose
// position moves forward field by field, so the order of the reads is the file format itself. Each
// parser fills a local object and hands it over as its last step, which leaves the caller's output
// as it was on failure.
#define LOG_TAG "KyvQcSnpeModelFiles"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr char kNetworkMagic[4] = {'K', 'Y', 'N', 'N'};
constexpr char kPriorsMagic[4] = {'K', 'Y', 'B', 'P'};

// Reads little-endian values from a byte string; every read checks the
// remaining length first.
class ByteCursor {
public:
    explicit ByteCursor(const std::string& bytes) : mBytes(bytes) {}

    // Cannot wrap below zero: mPos moves only after a read has found enough bytes left.
    size_t remaining() const { return mBytes.size() - mPos; }

    bool magic(const char (&expected)[4]) {
        if (remaining() < 4 || std::memcmp(mBytes.data() + mPos, expected, 4) != 0) return false;
        mPos += 4;
        return true;
    }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(mBytes.data() + mPos);
        // Built byte by byte, so neither the host's byte order nor the alignment of the data
        // matters. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        mPos += 4;
        return true;
    }
    bool f32(float& v) {
        uint32_t bits = 0;
        if (!u32(bits)) return false;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity count as failed reads. The value is already written and the cursor has
        // moved by then, so a caller must give up the parse rather than retry.
        return std::isfinite(v);
    }
    // count floats; the length is checked before anything is allocated.
    bool f32s(size_t count, std::vector<float>& out) {
        // Divides what is left instead of multiplying count by 4, which could overflow. With 10
        // bytes left the quotient is 2, so a request for 3 floats is refused.
        if (remaining() / 4 < count) return false;
        out.resize(count);
        for (float& v : out) {
            if (!f32(v)) return false;
        }
        return true;
    }

private:
    // A reference, not a copy: the string must outlive the cursor.
    const std::string& mBytes;
    size_t mPos = 0;
};

// Reads one layer at the cursor. The input count is not in the file but comes from the caller,
// since it is the output count of the layer before. On failure the layer may be half filled, and
// parseNetwork() then drops the whole network.
bool parseLayer(ByteCursor& in, uint32_t inputs, KyvQcSnpeModelFiles::Layer& layer) {
    uint32_t outputs = 0;
    uint32_t activation = 0;
    if (!in.u32(outputs) || !in.u32(activation)) {
        KYV_LOGE("parseNetwork: truncated layer header");
        return false;
    }
    // With at most 1024 inputs from a 32 x 32 grid and 512 outputs, a first layer has at most
    // 524288 weights, so the product below stays small.
    if (outputs < 1 || outputs > KyvQcSnpeModelFiles::kMaxLayerOutputs) {
        KYV_LOGE("parseNetwork: layer of %u outputs", outputs);
        return false;
    }
    // Must come before the cast, so that the enum holds only values it names. The value is
    // unsigned, so the upper bound is enough.
    if (activation > KyvQcSnpeModelFiles::ACT_SIGMOID) {
        KYV_LOGE("parseNetwork: unknown activation %u", activation);
        return false;
    }
    layer.inputs = inputs;
    layer.outputs = outputs;
    layer.activation = static_cast<KyvQcSnpeModelFiles::Activation_e>(activation);
    if (!in.f32s(size_t(inputs) * outputs, layer.weights) || !in.f32s(outputs, layer.biases)) {
        KYV_LOGE("parseNetwork: truncated or non-finite weights");
        return false;
    }
    return true;
}

}  // namespace

bool KyvQcSnpeModelFiles::readFile(const std::string& path, size_t maxBytes, std::string& out) {
    if (path.empty()) {
        KYV_LOGE("readFile: empty path");
        return false;
    }
    // Looked at before it is opened, and opened without waiting: a FIFO in
    // the model folder must not hold the model's load.
    KyvRegularFile file;
    const KyvRegularFile::Refusal_e refusal = KyvRegularFile::open(path, file);
    if (refusal == KyvRegularFile::KYV_FILE_NOT_REGULAR) {
        KYV_LOGE("readFile: %s is not a regular file", path.c_str());
        return false;
    }
    if (refusal != KyvRegularFile::KYV_FILE_OK) {
        KYV_LOGE("readFile: cannot open %s", path.c_str());
        return false;
    }
    // Tested before the string is sized, so a file over the cap costs no allocation.
    if (static_cast<unsigned long long>(file.size()) > maxBytes) {
        KYV_LOGE("readFile: %s holds %lld bytes, more than %zu", path.c_str(), static_cast<long long>(file.size()),
                 maxBytes);
        return false;
    }
    // The size found when it was opened: a file that grew since is read no
    // further, one that shrank reads short.
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    if (!file.readAt(0, bytes.data(), bytes.size())) {
        KYV_LOGE("readFile: read error on %s", path.c_str());
        return false;
    }
    out.swap(bytes);
    return true;
}

bool KyvQcSnpeModelFiles::parseNetwork(const std::string& bytes, Network& out) {
    ByteCursor in(bytes);
    uint32_t version = 0;
    uint32_t kind = 0;
    if (!in.magic(kNetworkMagic) || !in.u32(version) || !in.u32(kind)) {
        KYV_LOGE("parseNetwork: not a network file");
        return false;
    }
    if (version != kFormatVersion) {
        KYV_LOGE("parseNetwork: format version %u, expected %u", version, kFormatVersion);
        return false;
    }
    Network net;
    // This kind has no body, so the check for leftover bytes makes its file exactly 12 bytes long:
    // magic, version and kind.
    if (kind == KIND_SKIN_DETECTOR) {
        net.kind = KIND_SKIN_DETECTOR;
    } else if (kind == KIND_DENSE) {
        uint32_t layerCount = 0;
        if (!in.u32(net.gridSide) || !in.f32(net.inputScale) || !in.f32(net.inputOffset) || !in.u32(layerCount)) {
            KYV_LOGE("parseNetwork: truncated or non-finite network header");
            return false;
        }
        // Bounds both counts before they are used: the side is squared and the layer count sizes a
        // vector just below.
        if (net.gridSide < 1 || net.gridSide > kMaxGridSide || layerCount < 1 || layerCount > kMaxLayers) {
            KYV_LOGE("parseNetwork: grid side %u, %u layers", net.gridSide, layerCount);
            return false;
        }
        net.layers.resize(layerCount);
        // Chains the layers. A grid side of 16 gives the first layer 256 inputs; if that layer has
        // 32 outputs, each weight row of the next one holds 32 values.
        uint32_t inputs = net.gridSide * net.gridSide;
        for (Layer& layer : net.layers) {
            if (!parseLayer(in, inputs, layer)) return false;
            inputs = layer.outputs;
        }
    } else {
        KYV_LOGE("parseNetwork: unknown kind %u", kind);
        return false;
    }
    if (in.remaining() != 0) {
        KYV_LOGE("parseNetwork: %zu bytes past the end of the network", in.remaining());
        return false;
    }
    out = std::move(net);
    return true;
}

bool KyvQcSnpeModelFiles::parsePriors(const std::string& bytes, std::vector<Prior>& out) {
    ByteCursor in(bytes);
    uint32_t version = 0;
    uint32_t count = 0;
    if (!in.magic(kPriorsMagic) || !in.u32(version) || !in.u32(count)) {
        KYV_LOGE("parsePriors: not a box priors file");
        return false;
    }
    if (version != kFormatVersion || count < 1 || count > kMaxPriors) {
        KYV_LOGE("parsePriors: version %u, %u priors", version, count);
        return false;
    }
    // A prior is four floats, 16 bytes. Checking the exact length first means the vector is sized
    // only for data that is there; 3 priors need 48 bytes after the header.
    if (in.remaining() != size_t(count) * 16) {
        KYV_LOGE("parsePriors: %zu bytes of priors for %u priors", in.remaining(), count);
        return false;
    }
    std::vector<Prior> priors(count);
    for (Prior& p : priors) {
        // Only the centre and the size are bounded, so a box may still reach past the window's
        // edge: centre 0.1 with width 0.4 starts at -0.1. Users of the priors have to clip.
        if (!in.f32(p.cx) || !in.f32(p.cy) || !in.f32(p.w) || !in.f32(p.h) || p.cx < 0.0f || p.cx > 1.0f ||
            p.cy < 0.0f || p.cy > 1.0f || !(p.w > 0.0f) || p.w > 1.0f || !(p.h > 0.0f) || p.h > 1.0f) {
            KYV_LOGE("parsePriors: prior out of range");
            return false;
        }
    }
    out.swap(priors);
    return true;
}

bool KyvQcSnpeModelFiles::parseLabels(const std::string& bytes, std::vector<std::string>& out) {
    std::vector<std::string> labels;
    size_t start = 0;
    // A final newline adds no empty label, because start then equals the size: "a\r\nb\n" gives
    // just a and b.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLabelLength || line.find('\0') != std::string::npos) {
            KYV_LOGE("parseLabels: label %zu is too long or holds a NUL", labels.size());
            return false;
        }
        labels.push_back(std::move(line));
        // One entry over the limit is let through here because it may be a trailing empty line
        // that is dropped below. The final count check settles it, while this one stops a long
        // file early.
        if (labels.size() > kMaxLabels + 1) {
            KYV_LOGE("parseLabels: more than %zu labels", kMaxLabels);
            return false;
        }
        start = end + 1;
    }
    while (!labels.empty() && labels.back().empty()) labels.pop_back();
    // Trailing blanks are gone by now, so an empty label here stood between others, where dropping
    // it would shift the index of those after it.
    for (const std::string& label : labels) {
        if (label.empty()) {
            KYV_LOGE("parseLabels: empty label");
            return false;
        }
    }
    if (labels.empty() || labels.size() > kMaxLabels) {
        KYV_LOGE("parseLabels: %zu labels", labels.size());
        return false;
    }
    out.swap(labels);
    return true;
}

}  // namespace kyv
