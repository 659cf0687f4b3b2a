// libFuzzer target: feeds arbitrary bytes as app event batches (KyvEngine::setEvents) to an engine streaming a simulated camera (built twice: one camera, and with KYV_FUZZ_STEREO the stereo pair, which runs the depth scenes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "KyvBGSnapshotProcessThread.h"
#include "KyvClock.h"
#include "KyvEngine.h"
#include "KyvEventHandlerThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSimulatedHost.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"
#include "kyv_android/LogHook.h"

namespace {

using namespace kyv;

// Frame instants played after each batch, and at most how many more while
// jobs are still open (each a second later: the collections' time limits pass).
constexpr int kFramesPerInput = 6;
constexpr int kDrainRounds = 6;

KyvSimulatedHost::Options smallCamera() {
    KyvSimulatedHost::Options options;
    options.previewWidth = 64;
    options.previewHeight = 48;
    options.fullWidth = 128;
    options.fullHeight = 96;
#ifdef KYV_FUZZ_STEREO
    // A second camera: the depth-render shots collect both views and find
    // their focus point (the touch regions of the app) before the depth step.
    options.stereo = "synthetic";
#endif
    return options;
}

// The simulated host keeps a record of everything it is told (callbacks,
// reports, pictures): a fresh host and engine every so many inputs keep a
// long run's memory bounded.
constexpr int kInputsPerSession = 200;

// A manual process clock, the simulated host and an engine over the product
// configuration with the camera session open as the example host opens it:
// snapshots reach frame collection, cancels and reprocessing. Made once and
// stopped at exit (stopAtExit), never destroyed: the threads stop before any
// object they read goes.
struct FuzzSession {
    FuzzSession() : clock(std::make_shared<KyvManualClock>(ms2ns(100000))) {
        setClockForTesting(clock);
        std::ifstream in(KYV_PRODUCT_CONFIG_PATH, std::ios::binary);
        config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        open();
    }

    void open() {
        host = std::make_unique<KyvSimulatedHost>(smallCamera());
        engine = std::make_unique<KyvEngine>(host.get());
        const std::string tuning(128, 't');
        if (engine->init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                         tuning.c_str(), tuning.size()) != 0 ||
            engine->start("0", host->makeCharacteristics(), "0", true, host->sensorInfo(),
                          host->makeOtherCameraCharacteristics()) != 0 ||
            host->openSession(engine.get()).first != 0 || engine->reprocessOpen("0") != 0) {
            __builtin_trap();
        }
        // The camera settles before the first batch.
        for (int i = 0; i < 3; ++i) playFrame(33);
    }
    // The engine's stop ends or refuses what is still open and reports it.
    void stop() {
        (void)engine->reprocessClose("0");
        (void)engine->stop();
    }
    void renew() {
        stop();
        engine.reset();
        host.reset();
        open();
    }

    // Waits until every thread an event can hand work to is idle (twice over:
    // each may post to another).
    void settle() {
        for (int pass = 0; pass < 2; ++pass) {
            engine->getEventHandlerThread()->waitForIdle();
            engine->getSnapshotManagementThread()->waitForIdle();
            engine->getRingBufferThread()->waitForIdle();
            engine->getSnapshotProcessThread()->waitForIdle();
            engine->getBGSnapshotProcessThread()->waitForIdle();
            engine->getReprocessThread()->waitForIdle();
            engine->getLTAnalysisThread()->waitForIdle();
            host->waitForReprocessIdle();
        }
    }
    void playFrame(int64_t stepMs) {
        clock->advanceMs(stepMs);
        host->stepFrame(engine.get());
        settle();
    }

    const std::shared_ptr<KyvManualClock> clock;
    std::string config;
    std::unique_ptr<KyvSimulatedHost> host;
    std::unique_ptr<KyvEngine> engine;
    int inputs = 0;
};

FuzzSession* gSession = nullptr;

void stopAtExit() {
    if (gSession != nullptr) gSession->stop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    android::setStderrMinPriority(8);
    gSession = new FuzzSession();  // never deleted: see FuzzSession
    std::atexit(stopAtExit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSession& session = *gSession;
    if (++session.inputs % kInputsPerSession == 0) session.renew();
    // setEvents takes a NUL-terminated text: the bytes up to the first NUL
    // are the batch.
    const std::string batch(reinterpret_cast<const char*>(data), size);
    // Posted, or posted with the shutter presses beyond the pending bound refused.
    const int posted = session.engine->setEvents(batch.c_str());
    if (posted != KYV_OK && posted != KYV_ERR_NO_MEMORY) __builtin_trap();
    session.settle();
    // The snapshots collect, are processed and reprocessed; what still waits
    // then runs out of time, so that the next input starts with no job open
    // (a snapshot delayed by its interval may start one later).
    for (int i = 0; i < kFramesPerInput; ++i) session.playFrame(33);
    for (int round = 0; round < kDrainRounds && session.engine->getNumSequences() != 0; ++round) {
        session.playFrame(1000);
    }
    return 0;
}
