// KyvQcSnpeTestSupport: what the runtime library's tests share: handles that unload themselves, the
// training script's held-out digits and an RGBA card that shows them.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "kyvalg_qcsnpe.h"

namespace kyv {
namespace qcsnpe_test {

inline const std::string kModelsSrc = KYV_QCSNPE_MODELS_SRC;

struct Unloader {
    void operator()(void* handle) const { unload(handle); }
};
using Network = std::unique_ptr<void, Unloader>;
using Results = std::unique_ptr<Kyv_Model_Results_t>;

inline Network loadNetwork(const std::string& model, const std::string& labels, const std::string& type,
                           const std::string& priors = std::string()) {
    return Network(load(model.c_str(), labels.c_str(), priors.c_str(), type.c_str(), {"out"}, {64, 64, 3}, 0, 4,
                        false, 0, false));
}

inline Network loadFolder(const std::string& folder, const std::string& modelFile, const std::string& type) {
    const std::string dir = kModelsSrc + "/" + folder + "/";
    return loadNetwork(dir + modelFile, dir + "labels.txt", type);
}

// One held-out digit of the training script: its grey cells and the outputs
// the script computed for them.
struct HeldOut {
    int label = 0;
    std::vector<uint8_t> greys;  // 8 x 8
    std::vector<float> outputs;
};

inline std::vector<HeldOut> readHeldOut(const std::string& path, size_t outputs) {
    std::vector<HeldOut> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        HeldOut row;
        fields >> row.label;
        for (int i = 0; i < 64; ++i) {
            int g = 0;
            fields >> g;
            row.greys.push_back(static_cast<uint8_t>(g));
        }
        for (size_t i = 0; i < outputs; ++i) {
            float v = 0;
            fields >> v;
            row.outputs.push_back(v);
        }
        if (fields) rows.push_back(std::move(row));
    }
    return rows;
}

// An RGBA image of stride x rows pixels, random outside the window, whose
// window (left, top, side x side) shows the 8 x 8 grey cells as equal squares;
// the image ends at an inaccessible page.
class DigitCard {
public:
    static constexpr int kLeft = 5, kTop = 3, kSide = 64, kStride = 80, kRows = kTop + kSide;

    DigitCard() : mMemory(size_t(kStride) * kRows * 4) {
        imaging_test::fillRandom(mMemory.data(), mMemory.size(), 11);
        mBuffer = KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_HEAP, mMemory.data(), mMemory.size());
    }
    void draw(const std::vector<uint8_t>& greys) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = mMemory.data() + ((size_t(kTop) + y) * kStride + kLeft + x) * 4;
                p[0] = p[1] = p[2] = greys[(y / 8) * 8 + x / 8];
                p[3] = 255;
            }
        }
    }
    int32_t run(void* network, float threshold) {
        return execute(network, {mBuffer}, {}, kSide, kSide, kLeft, kTop, kStride, {"out:0"}, threshold);
    }
    const sp<KyvAdvBuffer>& buffer() const { return mBuffer; }

private:
    imaging_test::GuardedBuffer mMemory;
    sp<KyvAdvBuffer> mBuffer;
};

}  // namespace qcsnpe_test
}  // namespace kyv
