// KyvBenchEngineRig: a started engine with an open session on the simulated host, for the benchmarks that drive the whole engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "KyvEngine.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"

namespace kyv {
namespace bench {

// The product configuration document (KYV_PRODUCT_CONFIG, defined by the
// benchmark's build fragment); empty when it cannot be read.
inline std::string readProductConfig() {
    std::FILE* file = std::fopen(KYV_PRODUCT_CONFIG, "rb");
    std::string text;
    if (file == nullptr) return text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
}

// A host with previews and full frames of the given sizes (or made with the
// given options: a stereo pair, say) and an engine over it. open()
// initialises the engine with the product configuration, starts it on camera
// "0" with the host's other cameras and opens the session; the destructor
// closes and stops what was opened and started. A rig that fakes the clock
// declares it before this.
class EngineRig {
public:
    EngineRig(int32_t previewWidth, int32_t previewHeight, int32_t fullWidth, int32_t fullHeight)
        : EngineRig(sizes(previewWidth, previewHeight, fullWidth, fullHeight)) {}
    explicit EngineRig(const KyvSimulatedHost::Options& options)
        : mHost(std::make_unique<KyvSimulatedHost>(options)), mEngine(std::make_unique<KyvEngine>(mHost.get())) {}
    ~EngineRig() {
        if (mReprocessingOpen) mEngine->reprocessClose("0");
        if (mOpen) mHost->closeSession(mEngine.get());
        if (mStarted) mEngine->stop();
        mEngine.reset();
        mHost.reset();
    }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // Who makes the final pictures: the engine encodes them itself (the
    // host's reprocessing not allowed), or the host reprocesses them (allowed,
    // and the reprocessing session opened), as the example host does.
    enum class Reprocessing { kEngineEncodes, kHost };

    // False when the host, the configuration or a step failed.
    bool open(Reprocessing reprocessing = Reprocessing::kEngineEncodes) {
        const bool host = reprocessing == Reprocessing::kHost;
        const std::string config = readProductConfig();
        const std::string tuning(128, 't');
        if (!mHost->isValid() || config.empty()) return false;
        if (mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                          tuning.c_str(), tuning.size()) != 0) {
            return false;
        }
        if (mEngine->start("0", mHost->makeCharacteristics(), "0", host, mHost->sensorInfo(),
                           mHost->makeOtherCameraCharacteristics()) != 0) {
            return false;
        }
        mStarted = true;
        const auto [status, previewInit] = mHost->openSession(mEngine.get());
        mOpen = status == KYV_OK && previewInit == KYV_OK;
        if (mOpen && host) {
            mReprocessingOpen = mEngine->reprocessOpen("0") == KYV_OK;
            return mReprocessingOpen;
        }
        return mOpen;
    }

    KyvSimulatedHost* host() const { return mHost.get(); }
    KyvEngine* engine() const { return mEngine.get(); }

private:
    static KyvSimulatedHost::Options sizes(int32_t previewWidth, int32_t previewHeight, int32_t fullWidth,
                                           int32_t fullHeight) {
        KyvSimulatedHost::Options options;
        options.previewWidth = previewWidth;
        options.previewHeight = previewHeight;
        options.fullWidth = fullWidth;
        options.fullHeight = fullHeight;
        return options;
    }

    std::unique_ptr<KyvSimulatedHost> mHost;
    std::unique_ptr<KyvEngine> mEngine;
    bool mStarted = false;
    bool mOpen = false;
    bool mReprocessingOpen = false;
};

}  // namespace bench
}  // namespace kyv
