// libFuzzer target: feeds arbitrary bytes to a started engine as app event batches (KyvEngine::setEvents).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "KyvEngine.h"
#include "KyvEventHandlerThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSimulatedHost.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "kyv_android/LogHook.h"

namespace {

using namespace kyv;

// The simulated host and an engine started over the product configuration;
// kept for the whole run.
struct FuzzSession {
    FuzzSession() : host(KyvSimulatedHost::Options{}), engine(&host) {
        std::ifstream in(KYV_PRODUCT_CONFIG_PATH, std::ios::binary);
        const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string tuning(128, 't');
        if (engine.init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(), tuning.c_str(),
                        tuning.size()) != 0 ||
            engine.start("0", host.makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()) != 0) {
            __builtin_trap();
        }
    }

    KyvSimulatedHost host;
    KyvEngine engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silent = [] {
        android::setStderrMinPriority(8);
        return true;
    }();
    (void)silent;
    static FuzzSession session;
    // setEvents takes a NUL-terminated text: the bytes up to the first NUL
    // are the batch.
    const std::string batch(reinterpret_cast<const char*>(data), size);
    if (session.engine.setEvents(batch.c_str()) != 0) __builtin_trap();
    // Every thread an event can hand work to is idle before the next input,
    // so a run is reproducible and nothing is in flight when the process exits.
    for (int pass = 0; pass < 2; ++pass) {
        session.engine.getEventHandlerThread()->waitForIdle();
        session.engine.getSnapshotManagementThread()->waitForIdle();
        session.engine.getRingBufferThread()->waitForIdle();
        session.engine.getSnapshotProcessThread()->waitForIdle();
        session.engine.getReprocessThread()->waitForIdle();
        session.engine.getLTAnalysisThread()->waitForIdle();
    }
    return 0;
}
