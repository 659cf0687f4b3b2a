// Shutter to picture: a 12 MP normal shot through KyvEngine::setEvents on the
// simulated host (software JPEG, no host reprocessing), from the DoSnapshot to
// the JPEG in the host's directory, beside libjpeg-turbo encoding that frame;
// and the capture's metadata blocks (frame history, metadata history) beside
// the same encoding.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include "KyvBenchEngineRig.h"
#include "KyvEngine.h"
#include "KyvEventHandlerThread.h"
#include "KyvCameraTags.h"
#include "KyvFrameHist.h"
#include "KyvFrameHistMetablock.h"
#include "KyvFrameSource.h"
#include "KyvLtStatsQueue.h"
#include "KyvMetaHistoryMetablock.h"
#include "KyvMetadataOnlyFaceUtil.h"
#include "KyvPixelFrameData.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedManualClock.h"
#include "KyvSensorQueue.h"
#include "KyvSimulatedHost.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int kQuality = 95;
constexpr int64_t kFrameMs = 33;
constexpr int64_t kMs = 1000000;
// Where the shutter falls, in frame instants before the newest frame. Between
// two instants the ring holds nine full frames (it keeps ten and releases the
// oldest as the newest one completes). With the touch-down 60 ms before the
// touch-up, 4 instants back leaves every frame the shot collects in the ring:
// the enhance-normal request's three frames before the touch-down (6 to 8
// back) and its frame after the touch-up (1 back). 5 instants back the third
// frame before the touch-down (9 back) is already released, so the request
// cannot complete from the ring and its collection ends only when a later
// frame or preview passes its window.
constexpr size_t kShutterFramesBack = 4;
constexpr size_t kShutterFramesBackPastRing = 5;
constexpr int64_t kTouchDownBeforeUpMs = 60;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The chart frame the host streams, with its chroma split for the library call.
struct TjInput {
    sp<KyvPixelFrameData> frame;
    std::vector<uint8_t> u, v, out;
    TjInput() {
        KyvFrameSource source;
        frame = source.render(kWidth, kHeight, 20);
        if (!frame) return;
        const int32_t stride = frame->getStride();
        const int cw = kWidth / 2, ch = kHeight / 2;
        u.resize(static_cast<size_t>(cw) * ch);
        v.resize(static_cast<size_t>(cw) * ch);
        libyuv::SplitUVPlane(frame->getChromaBuffer()->getData(), stride, u.data(), cw, v.data(), cw, cw, ch);
        out.resize(tjBufSize(kWidth, kHeight, TJSAMP_420));
    }
};

TjInput& tjInput() {
    static TjInput input;
    return input;
}

// One pass of libjpeg-turbo over that frame: its time in ms, negative on failure.
double tjEncodeMs(tjhandle handle) {
    TjInput& in = tjInput();
    const unsigned char* planes[3] = {in.frame->getLumaBuffer()->getData(), in.u.data(), in.v.data()};
    const int strides[3] = {in.frame->getStride(), kWidth / 2, kWidth / 2};
    unsigned char* dst = in.out.data();
    unsigned long size = in.out.size();
    const Clock::time_point start = Clock::now();
    if (tjCompressFromYUVPlanes(handle, planes, kWidth, strides, kHeight, TJSAMP_420, &dst, &size, kQuality,
                                TJFLAG_NOREALLOC) != 0) {
        return -1.0;
    }
    benchmark::DoNotOptimize(dst);
    return msSince(start);
}

void BM_TjCompressFromYUVPlanes12MP(benchmark::State& state) {
    if (!tjInput().frame) {
        state.SkipWithError("no frame");
        return;
    }
    tjhandle handle = tjInitCompress();
    for (auto _ : state) {
        const double ms = tjEncodeMs(handle);
        if (ms < 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    tjDestroy(handle);
}
BENCHMARK(BM_TjCompressFromYUVPlanes12MP)->Unit(benchmark::kMillisecond)->UseManualTime();

// What a capture's metadata blocks are built from at their largest usual
// size: a frame history of 30 records (a full frame, a preview, a request,
// a result with four faces each), 75 statistics records (three preview faces
// and 96 motion vectors each) and 5 s of the five motion sensors at 200 Hz.
struct MetadataInput {
    std::shared_ptr<KyvFrameHist> hist = std::make_shared<KyvFrameHist>(nullptr);
    std::shared_ptr<KyvFaceUtils> faceUtils = std::make_shared<KyvMetadataOnlyFaceUtil>(nullptr);
    KyvLtStatsQueue stats{75};
    KyvSensorQueue sensors;
    MetadataInput() {
        hist->setFrameHistMaxSize(30);
        for (int64_t i = 0; i < 30; ++i) {
            auto record = sp<KyvFrameData>::make("0");
            const sp<KyvFrameData_t>& data = record->getData();
            data->mTimestamp.store(i * kFrameMs * kMs);
            Kyv_buffer2DParams_t params;
            params.colorSpace = KYV_COLOR_SPACE_NV12;
            params.width = params.stride = 64;
            params.height = 48;
            data->mFullFrames.set("0", KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params));
            data->setPreviewFrameIfAbsent(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params));
            auto request = std::make_shared<KyvCameraMetadata>();
            request->update<uint8_t>(ANDROID_CONTROL_AF_MODE, {4});
            request->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {10 * kMs});
            request->update<int32_t>(ANDROID_SCALER_CROP_REGION, {0, 0, kWidth, kHeight});
            data->mCaptureRequests.set("0", request);
            auto result = std::make_shared<KyvCameraMetadata>(*request);
            result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {i * kFrameMs * kMs});
            result->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {2});
            result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90, 80, 70, 60});
            result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES,
                                    {100, 100, 400, 400, 500, 100, 800, 400, 100, 500, 400, 800, 500, 500, 800, 800});
            result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {1, 2, 3, 4});
            data->mCaptureResults.set("0", result);
            hist->addFrameData(record);
        }
        for (int64_t i = 0; i < 75; ++i) {
            KyvLtStatsNode_t node;
            node.timestamp = i * kFrameMs * kMs;
            node.cameraId = "0";
            node.scenes = {{1, 90, 10, 12}, {4, 20, 2, 12}};
            node.derived.previewFacesValid = true;
            node.derived.faces.resize(3);
            node.groundTruths = {"cat", "indoor"};
            node.analysis = sp<Kyv_Analysis_t>::make();
            Kyv_motionScores_t scores;
            scores.valid = 1;
            scores.raw.valid = 1;
            scores.raw.numBlocks = 96;
            scores.raw.columns = 12;
            scores.raw.rows = 8;
            scores.raw.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 96 * 4);
            scores.filtered = scores.raw;
            node.analysis->setMotionScores(scores);
            stats.insert(node);
        }
        const float values[5] = {0.1f, 0.2f, 9.8f, 0.3f, 0.4f};
        for (int64_t t = 0; t < 5000; t += 5) {
            for (int32_t type : {1, 2, 4, 11, 15}) sensors.enqueue(type, t * kMs, 5, values);
        }
    }
};

// Minor page faults of the calling thread so far.
long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The frame-history block of 30 records and the metadata-history blob of 75
// statistics records and the sensors, as a capture builds them. Counter
// page_faults: minor page faults per iteration (memory taken fresh from the
// system; each costs far more than the bytes written into it on a loaded
// machine).
void BM_CaptureMetadataBlocks(benchmark::State& state) {
    static MetadataInput input;
    size_t bytes = 0;
    const long faultsBefore = threadMinorFaults();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::shared_ptr<KyvFrameHistMetablock> hist = input.hist->getFrameHistMetaData(input.faceUtils, nullptr);
        KyvMetaHistoryMetablock history;
        history.construct(1733900000123456789, 0, input.stats, input.sensors);
        bytes = hist->getSize() + history.getSize();
        benchmark::DoNotOptimize(bytes);
        state.SetIterationTime(msSince(start) / 1000.0);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(threadMinorFaults() - faultsBefore),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CaptureMetadataBlocks)->Unit(benchmark::kMillisecond)->UseManualTime();

// An engine streaming 12 MP frames from the simulated host under a manual
// process clock; the test chart, no host reprocessing, so the engine encodes
// the picture itself.
class ShotRig {
public:
    ShotRig() : mClock(ms2ns(100000)), mRig(640, 480, kWidth, kHeight), mHost(mRig.host()), mEngine(mRig.engine()) {}

    bool open() { return mRig.open(); }
    int64_t frame() {
        mClock.advanceMs(kFrameMs);
        return mHost->stepFrame(mEngine).timestamp;
    }
    void settle() {
        for (int i = 0; i < 2; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
        }
    }
    bool send(const std::string& name, const std::string& value) {
        const std::string batch = "{\"params\":[{\"" + name + "\":" + value + "}]}";
        return mEngine->setEvents(batch.c_str()) == 0;
    }
    static std::string touch(int64_t timestamp) {
        return "{\"timeStamp\":" + std::to_string(timestamp) + ",\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}";
    }
    static std::string doSnapshot(uint32_t jobId, int64_t touchUpTime) {
        return "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}";
    }
    struct Shot {
        double ms = 0;        // DoSnapshot to the picture written
        int framesAfter = 0;  // frame instants played meanwhile
    };
    // One normal shot with the shutter framesBack frame instants back
    // (kShutterFramesBack: the frames it collects are in the ring already);
    // false without a picture.
    bool shoot(Shot& shot, size_t framesBack) {
        std::vector<int64_t> timestamps;
        for (int i = 0; i < 14; ++i) timestamps.push_back(frame());
        settle();
        const int64_t touchUp = timestamps[timestamps.size() - 1 - framesBack];
        if (!send("TouchDown", touch(touchUp - kTouchDownBeforeUpMs * kMs)) || !send("TouchUp", touch(touchUp))) {
            return false;
        }
        settle();
        mJobId += 0x10000;
        const size_t before = pictures();

        const Clock::time_point start = Clock::now();
        if (!send("DoSnapshot", doSnapshot(mJobId, touchUp))) return false;
        shot.framesAfter = 0;
        int idleRounds = 0;
        while (pictures() == before && shot.framesAfter < 30) {
            settle();
            if (pictures() != before) break;
            if (++idleRounds < 3) continue;
            idleRounds = 0;
            frame();
            ++shot.framesAfter;
        }
        shot.ms = msSince(start);
        if (pictures() == before) return false;

        // Untimed: the job ends before the next shot.
        for (int i = 0; i < 40 && completedJobs(mJobId) == 0; ++i) {
            frame();
            settle();
        }
        return true;
    }
    size_t pictures() const { return mHost->jpegFiles().size(); }
    size_t completedJobs(uint32_t jobId) const {
        size_t n = 0;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.event == 0x2) ++n;
        }
        return n;
    }

private:
    test::ScopedManualClock mClock;  // first: goes after the engine's threads
    bench::EngineRig mRig;
    KyvSimulatedHost* const mHost;  // the rig's
    KyvEngine* const mEngine;       // the rig's
    uint32_t mJobId = 0x70000;
};

// Each iteration: the engine's own JPEG call and one libjpeg-turbo pass on
// that frame, untimed (encode_ms, tj_ms); frames into the ring and the touch,
// untimed; then the DoSnapshot and the wait for the picture, timed. Should the
// shot still wait for frames once every engine thread is idle, the next frame
// instant is played inside the timed part (counter frames_after). overhead_ms
// is the shot less the engine's encode of the same iteration. Two untimed
// shots first let the simulated camera's exposure and focus settle.
void shutterToJpeg(benchmark::State& state, size_t framesBack) {
    if (!tjInput().frame) {
        state.SkipWithError("no frame");
        return;
    }
    ShotRig rig;
    if (!rig.open()) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    ShotRig::Shot shot;
    for (int i = 0; i < 2; ++i) {
        if (!rig.shoot(shot, framesBack)) {
            state.SkipWithError("warm-up shot failed");
            return;
        }
    }
    tjhandle handle = tjInitCompress();
    double shotSum = 0, encodeSum = 0, tjSum = 0, framesAfter = 0;
    int64_t shots = 0;
    for (auto _ : state) {
        sp<KyvAdvBuffer> jpeg;
        int32_t size = 0;
        const Clock::time_point encodeStart = Clock::now();
        if (!KyvUtils::jpegEncodeToBuffer(tjInput().frame, kQuality, 0, jpeg, size, false)) {
            state.SkipWithError("encoding failed");
            break;
        }
        const double encodeMs = msSince(encodeStart);
        jpeg.clear();
        const double tjMs = tjEncodeMs(handle);
        if (!rig.shoot(shot, framesBack)) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(shot.ms / 1000.0);
        shotSum += shot.ms;
        encodeSum += encodeMs;
        tjSum += tjMs;
        framesAfter += shot.framesAfter;
        ++shots;
    }
    tjDestroy(handle);
    if (shots > 0) {
        state.counters["encode_ms"] = encodeSum / shots;
        state.counters["tj_ms"] = tjSum / shots;
        state.counters["overhead_ms"] = (shotSum - encodeSum) / shots;
        state.counters["frames_after"] = framesAfter / shots;
    }
}

// The shot whose frames are all in the ring: no frame instant after the
// shutter (frames_after 0).
void BM_ShutterToJpeg12MP(benchmark::State& state) { shutterToJpeg(state, kShutterFramesBack); }
BENCHMARK(BM_ShutterToJpeg12MP)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The shutter one instant further back: the enhance-normal request's third
// frame before the touch-down is no longer in the ring, so its collection
// ends only at a later frame instant, which the timed part plays
// (frames_after about 1).
void BM_ShutterToJpeg12MPPastRing(benchmark::State& state) { shutterToJpeg(state, kShutterFramesBackPastRing); }
BENCHMARK(BM_ShutterToJpeg12MPPastRing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
}  // namespace kyv

BENCHMARK_MAIN();
