// Test support for the engine: the product configuration, a log-line recorder and an engine over the simulated host.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KyvClock.h"
#include "KyvEngine.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvEventHandlerThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvScopedManualClock.h"
#include "KyvSimulatedHost.h"

namespace kyv {
namespace test {

inline std::string productConfig() {
    std::ifstream in(KYV_PRODUCT_CONFIG, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const std::string& tuningText() {
    static const std::string sText(128, 't');
    return sText;
}

// The app's event batch of one parameter, its value given as JSON text.
inline std::string eventBatch(const std::string& name, const std::string& valueJson) {
    return "{\"params\":[{\"" + name + "\":" + valueJson + "}]}";
}

// The touch record of a snapshot: the point (x, y) of the app's view of
// viewWidth x viewHeight.
inline std::string touchRecord(int64_t timestamp, int32_t x = 10, int32_t y = 20, int32_t viewWidth = 640,
                               int32_t viewHeight = 480) {
    return "{\"timeStamp\":" + std::to_string(timestamp) + ",\"x\":" + std::to_string(x) + ",\"y\":" +
           std::to_string(y) + ",\"xSize\":" + std::to_string(viewWidth) + ",\"ySize\":" +
           std::to_string(viewHeight) + "}";
}

// A manual process clock, the simulated host and an engine over it; full
// frames of 128x96 and previews of 64x48 unless a fixture asks for other
// sizes; with bgService the host plays the background service too.
class EngineFixtureBase {
public:
    explicit EngineFixtureBase(int32_t fullWidth = 128, int32_t fullHeight = 96, bool bgService = false,
                               int32_t previewWidth = 64, int32_t previewHeight = 48)
        : mClock(ms2ns(100000)) {
        KyvSimulatedHost::Options options;
        options.bgService = bgService;
        options.previewWidth = previewWidth;
        options.previewHeight = previewHeight;
        options.fullWidth = fullWidth;
        options.fullHeight = fullHeight;
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
        mConfig = productConfig();
    }
    virtual ~EngineFixtureBase() {
        mEngine.reset();
        mHost.reset();
    }

    int init() {
        return mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(mConfig.data()), mConfig.size(),
                             tuningText().c_str(), tuningText().size());
    }
    int start() {
        return mEngine->start("0", mHost->makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson());
    }
    // One frame instant a frame interval after the last.
    KyvSimulatedHost::FrameResult frame() {
        mClock->advanceMs(33);
        return mHost->stepFrame(mEngine.get());
    }
    // Opens the camera session unless the ring streams the camera already,
    // then plays frame instants until done() holds, at most limit of them,
    // each followed by the event, collection and capture threads going idle
    // (state machines wait in the ring for the frames they collect). True
    // when done() held.
    bool streamUntil(const std::function<bool()>& done, int limit = 150) {
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        if (mEngine->getRingBufferThread()->getStreamEntries(mHost->getOptions().cameraId, entries) != 0) {
            mHost->openSession(mEngine.get());
        }
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame();
            mEngine->getEventHandlerThread()->waitForIdle();
            for (int round = 0; round < 2; ++round) {
                mEngine->getRingBufferThread()->waitForIdle();
                mEngine->getSnapshotManagementThread()->waitForIdle();
            }
        }
        return done();
    }

    // Waits until every thread that carries a job is idle: events,
    // collection, capture management, both snapshot process threads,
    // reprocessing and the host's answers to it (twice over: each may post
    // to another).
    void settleJobThreads() {
        mEngine->getEventHandlerThread()->waitForIdle();
        for (int round = 0; round < 2; ++round) {
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            mEngine->getBGSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }

    ScopedManualClock mClock;  // declared first: goes after the engine's threads
    std::unique_ptr<KyvSimulatedHost> mHost;
    std::unique_ptr<KyvEngine> mEngine;
    std::string mConfig;
};

}  // namespace test
}  // namespace kyv
