// Test support for frame records and frame collection: a configurable configuration, a recording engine, frames and metadata.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvPixelFrameData.h"
#include "KyvRingBufferEngineIntf.h"
#include "KyvRingBufferThread.h"
#include "KyvStateMachineBase.h"

namespace kyv {
namespace test {

// A configuration with a stream registry and one sizing record for every
// stream mode. Any thread.
class FakeConfig : public KyvCollectionConfigIntf {
public:
    // Value kept per camera id. The type decides which id becomes the key or the alternate stream;
    // the mode matters just for the all-ZSL check.
    struct Stream {
        Kyv_streamType_e type;
        Kyv_streamMode_e mode;
    };

    // Gives both the colour and the aux type a full-frame record, so getFullFrameConfig returns
    // non-null for either without further setup. Just the colour record asks for an edge mode,
    // which lets a test tell the two apart. No lock is taken because the object is not shared yet.
    FakeConfig() {
        auto color = std::make_shared<Kyv_fullFrame_config_t>();
        color->skipPattern = KYV_SKIP_PATTERN_NO_SKIP;
        color->captureRequest.edgeModeSet = 1;
        color->captureRequest.edgeMode = 2;
        mFullFrame[KYV_STREAM_TYPE_COLOR] = color;
        mFullFrame[KYV_STREAM_TYPE_AUX] = std::make_shared<Kyv_fullFrame_config_t>();
        mModeConfig = std::make_shared<Kyv_Mode_config_t>();
    }

    // Adding an id a second time replaces its type and mode. Streams are later scanned in string
    // order of their ids, not in the order they were added.
    void addStream(const std::string& id, Kyv_streamType_e type, Kyv_streamMode_e mode = KYV_STREAM_MODE_ZSL) {
        std::lock_guard<std::mutex> lock(mLock);
        mStreams[id] = Stream{type, mode};
    }
    // Copies the record into a new shared object, so a pointer that a getter handed out earlier
    // keeps its old contents.
    void setModeConfig(const Kyv_Mode_config_t& record) {
        std::lock_guard<std::mutex> lock(mLock);
        mModeConfig = std::make_shared<Kyv_Mode_config_t>(record);
    }
    // Unlike setModeConfig, this keeps the caller's object itself. A null record is stored as such
    // and getFullFrameConfig then returns null for that type.
    void setFullFrameConfig(Kyv_streamType_e type, std::shared_ptr<const Kyv_fullFrame_config_t> record) {
        std::lock_guard<std::mutex> lock(mLock);
        mFullFrame[type] = std::move(record);
    }
    void setAlgorithmMode(Kyv_algorithms_e id, Kyv_Mode_e mode) {
        std::lock_guard<std::mutex> lock(mLock);
        mAlgorithmModes[id] = mode;
    }
    void setBestShotVideoMode(Kyv_Mode_e mode) { mBestShotVideo.store(mode); }
    void setCds(bool enabled, int32_t skipFrames) {
        mCdsEnabled.store(enabled);
        mCdsSkip.store(skipFrames);
    }
    void setCharacteristics(std::shared_ptr<KyvCameraMetadata> characteristics) {
        std::lock_guard<std::mutex> lock(mLock);
        mCharacteristics = std::move(characteristics);
    }
    void setDeviceOrientation(int32_t orientation) { mOrientation.store(orientation); }
    // The frame history whose dual counter isDualActive consults.
    void setFrameHist(std::weak_ptr<KyvFrameHist> hist) {
        std::lock_guard<std::mutex> lock(mLock);
        mHist = std::move(hist);
    }
    // Returns a copy, so a test can go through the listeners without holding the lock that
    // addConfigChangeListener needs.
    std::vector<sp<KyvMessage>> listeners() {
        std::lock_guard<std::mutex> lock(mLock);
        return mListeners;
    }

    std::string getKeyStream() override {
        std::lock_guard<std::mutex> lock(mLock);
        return keyStreamLocked();
    }
    // Picks the first aux id, provided a colour stream exists as well. With "0" colour and "2" aux
    // the key is "0" and the alternate "2"; with "2" alone both are "2"; with no stream both are
    // empty.
    std::string getAlternateStream() override {
        std::lock_guard<std::mutex> lock(mLock);
        std::string color, aux;
        for (const auto& s : mStreams) {
            if (s.second.type == KYV_STREAM_TYPE_COLOR && color.empty()) color = s.first;
            if (s.second.type == KYV_STREAM_TYPE_AUX && aux.empty()) aux = s.first;
        }
        // The fallback uses the Locked helper because mLock is already held and is not recursive;
        // calling getKeyStream here would lock it twice.
        return (!color.empty() && !aux.empty()) ? aux : keyStreamLocked();
    }
    Kyv_streamType_e getStreamTypeFromId(const std::string& cameraId) override {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mStreams.find(cameraId);
        return it == mStreams.end() ? KYV_STREAM_TYPE_NONE : it->second.type;
    }
    bool isZSLStreamMode() override {
        std::lock_guard<std::mutex> lock(mLock);
        return allZslLocked();
    }
    // Needs a colour and an aux stream, and then either a history that reports dual use or every
    // stream in ZSL mode. Since addStream defaults to ZSL, two default streams are dual active at
    // once; to see the history's counter decide, register at least one stream as NON_ZSL.
    bool isDualActive() override {
        std::shared_ptr<KyvFrameHist> hist;
        bool both = false;
        bool allZsl = true;
        {
            // The lock covers just the scan of the registry and ends before the history is called,
            // so the history is free to ask this configuration for something in turn.
            std::lock_guard<std::mutex> lock(mLock);
            bool color = false, aux = false;
            for (const auto& s : mStreams) {
                color |= s.second.type == KYV_STREAM_TYPE_COLOR;
                aux |= s.second.type == KYV_STREAM_TYPE_AUX;
            }
            both = color && aux;
            allZsl = allZslLocked();
            // Promoting the weak pointer keeps the history alive for the call made after the lock
            // is released; it is null when the history is gone or was not set.
            hist = mHist.lock();
        }
        if (!both) return false;
        return (hist && hist->isDualActive()) || allZsl;
    }
    // The four mode getters ignore the camera id and share one record, so the returned record does
    // not show which of them the code under test chose.
    std::shared_ptr<const Kyv_Mode_config_t> getNormalModeConfig(const std::string&) override { return mode(); }
    std::shared_ptr<const Kyv_Mode_config_t> getDualModeConfig(const std::string&) override { return mode(); }
    std::shared_ptr<const Kyv_Mode_config_t> getDepthDualModeConfig(const std::string&) override { return mode(); }
    std::shared_ptr<const Kyv_Mode_config_t> getZslDepthDualModeConfig(const std::string&) override { return mode(); }
    std::shared_ptr<const Kyv_fullFrame_config_t> getFullFrameConfig(Kyv_streamType_e type) override {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mFullFrame.find(type);
        return it == mFullFrame.end() ? nullptr : it->second;
    }
    bool isCdsSupportEnabled() override { return mCdsEnabled.load(); }
    int32_t getCdsSkipFrames() override { return mCdsSkip.load(); }
    // An algorithm with no mode set reads as off, so tests need to name just those they switch on.
    Kyv_Mode_e getAlgorithmMode(Kyv_algorithms_e id) override {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mAlgorithmModes.find(id);
        return it == mAlgorithmModes.end() ? KYV_MODE_OFF : it->second;
    }
    Kyv_Mode_e getBestShotVideoMode() override { return mBestShotVideo.load(); }
    std::vector<std::string> getMLrnGroundTruths() override { return {"indoor"}; }
    Kyv_Location_t getLocation() override { return Kyv_Location_t{}; }
    std::shared_ptr<KyvCameraMetadata> getSessionCameraCharacteristics() override {
        std::lock_guard<std::mutex> lock(mLock);
        return mCharacteristics;
    }
    int32_t getDeviceOrientation() override { return mOrientation.load(); }
    void addConfigChangeListener(const sp<KyvMessage>& message) override {
        std::lock_guard<std::mutex> lock(mLock);
        mListeners.push_back(message);
    }

private:
    // Caller holds mLock. A colour stream wins as soon as it is met, even after an aux one: with
    // "0" aux and "1" colour the result is "1". Without colour it is the first aux id, or empty if
    // there is none.
    std::string keyStreamLocked() const {
        std::string aux;
        for (const auto& s : mStreams) {
            if (s.second.type == KYV_STREAM_TYPE_COLOR) return s.first;
            if (s.second.type == KYV_STREAM_TYPE_AUX && aux.empty()) aux = s.first;
        }
        return aux;
    }
    // Caller holds mLock. An empty registry counts as all ZSL, so isZSLStreamMode is true before
    // any stream is added.
    bool allZslLocked() const {
        for (const auto& s : mStreams) {
            if (s.second.mode == KYV_STREAM_MODE_NON_ZSL) return false;
        }
        return true;
    }
    // Takes mLock itself, so it must not be called from code that already holds it.
    std::shared_ptr<const Kyv_Mode_config_t> mode() {
        std::lock_guard<std::mutex> lock(mLock);
        return mModeConfig;
    }

    // Guards the maps, the pointers and the listener list. The atomics below are read and written
    // without it.
    std::mutex mLock;
    std::map<std::string, Stream> mStreams;
    std::shared_ptr<const Kyv_Mode_config_t> mModeConfig;
    std::map<int32_t, std::shared_ptr<const Kyv_fullFrame_config_t>> mFullFrame;
    std::map<int32_t, Kyv_Mode_e> mAlgorithmModes;
    std::shared_ptr<KyvCameraMetadata> mCharacteristics;
    // Weak, so this configuration does not keep the history alive once the engine and the tests
    // have let go of it.
    std::weak_ptr<KyvFrameHist> mHist;
    std::vector<sp<KyvMessage>> mListeners;
    std::atomic<Kyv_Mode_e> mBestShotVideo{KYV_MODE_OFF};
    std::atomic<bool> mCdsEnabled{false};
    std::atomic<int32_t> mCdsSkip{0};
    std::atomic<int32_t> mOrientation{0};
};

// An engine that owns a real frame history, forwards completed records to
// the ring under test and records every call it receives. Any thread.
class FakeEngine : public KyvRingBufferEngineIntf {
public:
    // Snapshot taken at the time of the post, since the record's timestamp and event bits can
    // change afterwards. The raw pointer serves to compare identity; it does not keep the record
    // alive, so do not dereference it unless the test holds its own reference.
    struct Post {
        const KyvFrameData* record;
        int64_t keyTs;
        uint32_t events;
    };
    struct HostConfig {
        std::string cameraId;
        Kyv_skipPattern_e skipPattern;
        Kyv_CaptureRequest_t request;
    };
    // jobId and instance are both -1 when the request came without an identifier. The requests are
    // a copy, unaffected by later changes to the caller's vector.
    struct HostRequest {
        std::string cameraId;
        int32_t jobId;
        int32_t instance;
        Kyv_skipPattern_e skipPattern;
        std::vector<Kyv_CaptureRequest_t> requests;
    };
    // One frame collection the ring reported complete ('fccp').
    struct Completion {
        sp<KyvStateMachineBase> sm;
        bool forceComplete;
    };

    // The history receives this while the engine is still being built. mLock, mConfig and
    // mConfigVisible are declared before mHist and so are already initialised by then; keep that
    // order. The body then links the history to the configuration, so that isDualActive can
    // consult it.
    FakeEngine() : mConfig(std::make_shared<FakeConfig>()), mHist(std::make_shared<KyvFrameHist>(this)) {
        mConfig->setFrameHist(mHist);
    }

    // Still works after dropConfig, which hides the configuration from getCollectionConfig but
    // does not destroy it.
    FakeConfig& config() { return *mConfig; }
    std::shared_ptr<KyvFrameHist> hist() { return mHist; }
    // Releases the engine's own reference, after which getFrameHist returns null. A test that
    // still holds a pointer from hist keeps the history alive, and the configuration's weak
    // pointer then still finds it.
    void dropHist() {
        std::lock_guard<std::mutex> lock(mLock);
        mHist.reset();
    }
    void dropConfig() {
        std::lock_guard<std::mutex> lock(mLock);
        mConfigVisible = false;
    }
    // The engine holds a strong reference, so the ring lives at least until it is replaced, set to
    // null or the engine is destroyed.
    void setRing(const sp<KyvRingBufferThread>& ring) {
        std::lock_guard<std::mutex> lock(mLock);
        mRing = ring;
    }
    // With false, posts are refused and not recorded. That differs from having no ring set, where
    // posts are recorded and accepted but go nowhere.
    void setHasRing(bool hasRing) { mHasRing.store(hasRing); }
    void setFgAnalysis(bool present) { mHasFg.store(present); }
    void setHasLtQueue(bool present) { mHasLtQueue.store(present); }
    // The two values are independent: abortSequences returns abortFinds whatever the count is, and
    // leaves the count as it was.
    void setSequences(size_t count, bool abortFinds) {
        mSequences.store(count);
        mAbortFinds.store(abortFinds);
    }
    void setPreviewHandlerState(int32_t state) { mPreviewState.store(state); }
    // Called for every 'pref' (with the ring's stream mutex held).
    void setOnPreviewAnalysis(std::function<void(int64_t)> hook) {
        std::lock_guard<std::mutex> lock(mLock);
        mOnPref = std::move(hook);
    }
    void setPreviewFaces(std::shared_ptr<std::vector<camera_face_t>> faces) {
        std::lock_guard<std::mutex> lock(mLock);
        mFaces = std::move(faces);
    }

    std::vector<Post> posts() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPosts;
    }
    void clearPosts() {
        std::lock_guard<std::mutex> lock(mLock);
        mPosts.clear();
    }
    std::vector<HostConfig> hostConfigs() {
        std::lock_guard<std::mutex> lock(mLock);
        return mHostConfigs;
    }
    std::vector<HostRequest> hostRequests() {
        std::lock_guard<std::mutex> lock(mLock);
        return mHostRequests;
    }
    std::vector<Completion> completions() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCompletions;
    }
    // Empties the reprocess list together with the frame completions, so read both before
    // clearing.
    void clearCompletions() {
        std::lock_guard<std::mutex> lock(mLock);
        mCompletions.clear();
        mReprocessCompletions.clear();
    }
    // The state machines reported ('rccp') as done with reprocessed frames, in order.
    std::vector<sp<KyvStateMachineBase>> reprocessCompletions() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReprocessCompletions;
    }
    // Called for every 'fccp' on the ring thread (with the stream mutex held,
    // so it may only post), e.g. to play the capture manager.
    void setOnCompletion(std::function<void(const Completion&)> hook) {
        std::lock_guard<std::mutex> lock(mLock);
        mOnCompletion = std::move(hook);
    }
    // Called for every host full-frame request on the ring thread.
    void setOnHostRequest(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(mLock);
        mOnHostRequest = std::move(hook);
    }
    std::vector<int64_t> classified() {
        std::lock_guard<std::mutex> lock(mLock);
        return mClassified;
    }
    std::vector<KyvAnalysisData_t> analysisData() {
        std::lock_guard<std::mutex> lock(mLock);
        return mAnalysisData;
    }
    int ltStatsNodes() const { return mLtNodes.load(); }
    // Whether the engine has a data collector (it has one by default).
    void setDataCollector(bool present) { mHasCollector.store(present); }
    int abortCalls() const { return mAbortCalls.load(); }

    std::shared_ptr<KyvCollectionConfigIntf> getCollectionConfig() override {
        std::lock_guard<std::mutex> lock(mLock);
        return mConfigVisible ? mConfig : nullptr;
    }
    std::shared_ptr<KyvFrameHist> getFrameHist() override {
        std::lock_guard<std::mutex> lock(mLock);
        return mHist;
    }
    // The frame must not be null unless the ring is switched off, because its data is read for the
    // snapshot. The result is true even when no ring is set, as the post itself was accepted.
    bool postFrameDataToRingBuffer(const sp<KyvFrameData>& frame) override {
        if (!mHasRing.load()) return false;
        sp<KyvRingBufferThread> ring;
        {
            // Holds the lock just to record the post and copy the ring reference. The copy keeps
            // the ring alive for newFrameData, which runs unlocked so that it can call back into
            // the engine without a deadlock.
            std::lock_guard<std::mutex> lock(mLock);
            mPosts.push_back(Post{frame.get(), frame->getData()->mTimestamp.load(), frame->getProcessedEvents()});
            ring = mRing;
        }
        if (ring) ring->newFrameData(frame);
        return true;
    }
    bool hasFgAnalysis() override { return mHasFg.load(); }
    // A refused timestamp is not recorded, so classified lists just those accepted while
    // foreground analysis was switched on.
    bool postUpdateSceneClassifier(int64_t keyTimestamp) override {
        if (!mHasFg.load()) return false;
        std::lock_guard<std::mutex> lock(mLock);
        mClassified.push_back(keyTimestamp);
        return true;
    }
    // Counts the accepted nodes but keeps neither the camera id nor the frame.
    bool insertLtStatsNode(const std::string&, const sp<KyvFrameData>&) override {
        if (!mHasLtQueue.load()) return false;
        ++mLtNodes;
        return true;
    }
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> getAllModelResults() override { return {}; }
    bool getSensorOrientation(Kyv_orientation_t&) override { return false; }
    // Ignores the metadata and hands out the same shared vector on each call until setPreviewFaces
    // replaces it; null before the first set. A change made through the pointer shows up for every
    // holder.
    std::shared_ptr<std::vector<camera_face_t>> getPreviewFrameFaces(
            const std::shared_ptr<const KyvCameraMetadata>&) override {
        std::lock_guard<std::mutex> lock(mLock);
        return mFaces;
    }
    bool onFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                           const Kyv_CaptureRequest_t& request) override {
        std::lock_guard<std::mutex> lock(mLock);
        mHostConfigs.push_back(HostConfig{cameraId, skipPattern, request});
        return true;
    }
    // The request is recorded first and the hook runs after the lock is released, so a hook can
    // call hostRequests and already find this request there.
    bool onFullFrameRequest(const std::string& cameraId, const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                            Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mHostRequests.push_back(HostRequest{cameraId, identifier ? identifier->getJobId() : -1,
                                                identifier ? identifier->getInstance() : -1, skipPattern, requests});
            hook = mOnHostRequest;
        }
        if (hook) hook();
        return true;
    }
    bool postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) override {
        std::function<void(const Completion&)> hook;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mCompletions.push_back(Completion{sm, forceComplete});
            hook = mOnCompletion;
        }
        // The hook gets its own Completion rather than a reference into mCompletions, which
        // another thread could grow or clear while the hook runs.
        if (hook) hook(Completion{sm, forceComplete});
        return true;
    }
    bool postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        mReprocessCompletions.push_back(sm);
        return true;
    }
    size_t getNumSequences() override { return mSequences.load(); }
    // Counts each call, including those that report nothing found.
    bool abortSequences() override {
        ++mAbortCalls;
        return mAbortFinds.load();
    }
    int32_t getPreviewHandlerState() override { return mPreviewState.load(); }
    // Success means that a hook is installed; the flag set by setFgAnalysis is not consulted.
    // Without a hook the post is reported as failed.
    bool postFrameToFgAnalysis(int64_t timestamp) override {
        std::function<void(int64_t)> hook;
        {
            std::lock_guard<std::mutex> lock(mLock);
            hook = mOnPref;
        }
        if (hook) hook(timestamp);
        return static_cast<bool>(hook);
    }
    bool hasDataCollector() override { return mHasCollector.load(); }
    bool addNewAnalysisData(const KyvAnalysisData_t& data) override {
        // Without a collector the data is refused and left out of the recorded list.
        if (!mHasCollector.load()) return false;
        std::lock_guard<std::mutex> lock(mLock);
        mAnalysisData.push_back(data);
        return true;
    }

private:
    // Guards the recorded lists, the hooks and the shared pointers. Hooks and the ring are called
    // after it is released; keep it so, since the accessors that hooks may use lock it again.
    std::mutex mLock;
    std::shared_ptr<FakeConfig> mConfig;
    bool mConfigVisible = true;
    std::shared_ptr<KyvFrameHist> mHist;
    sp<KyvRingBufferThread> mRing;
    std::function<void(int64_t)> mOnPref;
    std::shared_ptr<std::vector<camera_face_t>> mFaces;
    std::vector<Post> mPosts;
    std::vector<HostConfig> mHostConfigs;
    std::vector<HostRequest> mHostRequests;
    std::vector<Completion> mCompletions;
    std::vector<sp<KyvStateMachineBase>> mReprocessCompletions;
    std::function<void(const Completion&)> mOnCompletion;
    std::function<void()> mOnHostRequest;
    std::vector<int64_t> mClassified;
    std::atomic<bool> mHasCollector{true};
    std::vector<KyvAnalysisData_t> mAnalysisData;
    // True from the start, so posts are recorded even in tests that never call setRing.
    std::atomic<bool> mHasRing{true};
    std::atomic<bool> mHasFg{false};
    std::atomic<bool> mHasLtQueue{false};
    std::atomic<size_t> mSequences{0};
    std::atomic<bool> mAbortFinds{false};
    std::atomic<int32_t> mPreviewState{0};
    std::atomic<int> mLtNodes{0};
    std::atomic<int> mAbortCalls{0};
};

// A small NV12 frame; cameraId empty leaves it out of the live-frame count.
inline sp<KyvPixelFrameData> makeFrame(const std::string& cameraId, int64_t ts, int64_t frameNumber,
                                       Kyv_streamType_e type, int64_t elapsedRealtimeNs = 0) {
    sp<KyvPixelFrameData> frame =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, frameNumber, 32, 16, 32);
    frame->setTimestamp(ts);
    frame->setStreamType(type);
    frame->setElapsedRealtimeNs(elapsedRealtimeNs);
    if (!cameraId.empty()) frame->setCameraId(cameraId);
    return frame;
}

// The default exposure is 10 ms in nanoseconds, so a result at 9000 ms ends its exposure at 9010
// ms, which matters where frames are paired by exposure end. Pass the same tag here and to
// makeRequest when a test pairs by tag.
inline std::shared_ptr<KyvCameraMetadata> makeResult(int64_t ts, int64_t exposure = 10000000, int64_t frameNumber = 1,
                                                     int32_t tag = -1) {
    auto meta = std::make_shared<KyvCameraMetadata>();
    // The explicit int64_t fixes the element type, as these tags hold 64-bit values; a plain int
    // literal in the braces would otherwise suggest a narrower one.
    meta->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {ts});
    meta->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {exposure});
    meta->update<int64_t>(ANDROID_SYNC_FRAME_NUMBER, {frameNumber});
    meta->setRequestTag(tag);
    return meta;
}

// Carries just the tag and the reprocess flag. It has no sensor timestamp, so a record holding
// nothing but this request offers no capture time to match.
inline std::shared_ptr<KyvCameraMetadata> makeRequest(int32_t tag = -1, bool reprocess = false) {
    auto meta = std::make_shared<KyvCameraMetadata>();
    meta->setRequestTag(tag);
    meta->setReprocess(reprocess);
    return meta;
}

}  // namespace test
}  // namespace kyv
