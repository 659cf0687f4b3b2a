// KyvSimulatedHost: a camera host for end-to-end runs; it implements the host services and plays a camera.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "KyvAbstractServicesIntf.h"
#include "KyvAdvBuffer.h"
#include "KyvCameraMetadata.h"
#include "KyvFrameSource.h"
#include "KyvMetadataOverride.h"
#include "KyvPreviewBufferPool.h"
#include "KyvSimulatedBgService.h"
#include "KyvRect.h"
#include "KyvStereoPairSource.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

class KyvEngine;

// Records every call of the engine (slot, operation, a short detail, order)
// and plays one camera: each frame instant produces a key-stream preview for
// the engine's preview entry point, a full frame for streamProcessImage and a
// capture result (timestamp, frame number, AE/AF modes and states, lens
// state, edge and noise-reduction modes, exposure, ISO, lux, faces) for
// ringBufferPostOnCaptureCompleted; a stereo host's second camera adds its
// own preview (preview channel 2, the alternate stream's, which the engine
// pairs with the key preview by timestamp), full frame and capture result
// at the same instant. Streamed frames are captured with the
// settings of their camera's latest onFullFrameConfig and carry no request tag unless
// setStreamedFrameTag gives them one (tests of frames captured for another
// job). Full-frame requests are queued
// and served, one frame per capture request, by later frame instants on the
// camera's thread, never inside the request; such a frame is captured with
// its request's settings and tagged for the requesting state machine (job id
// bits 16 to 30 as the identifier holds them, instance in bits 0 to 15).
// A frame whose settings turn the focus off at a focus distance (diopters)
// shows the still picture as the four-plane scene of KyvFocusScene seen
// focused at that distance (a focus bracket), in its full frame and in the
// preview of the same instant.
// Timestamps are on the boot-time clock, the source the characteristics
// declare. Reprocess buffers are lent with an image handle of the host's own
// and only those are taken back; a buffer queued back is that camera's next
// reprocess input, and one the engine drops without queueing it (its last
// reference gone) returns to the host without becoming an input: the host
// holds lent buffers by weak reference only. Each reprocess request is answered later on the host's
// reprocess thread, never inside the call: for the application (target APP)
// the input is cropped to the final crop, scaled to the scaler size, encoded
// at the request's quality with the vendor data and written into the
// private directory; for the framework (target KYV) it returns through
// streamProcessImage and ringBufferPostOnCaptureCompleted as a reprocessed
// capture (the capture's timestamp, the request tag of the asking identifier,
// or the capture's tag without one, the request's edge and
// noise-reduction modes). Software JPEGs (onOutputBuffer) are written the
// same way. saveToFile makes
// empty placeholder files with names the host chooses, in its own private
// directory, removed with the host. A host that plays the background
// service hands each job description (onTransferToJMS) to it.
//
// Any thread may call the host services at the same time. stepFrame and the
// session helpers run on the caller's thread (tests drive them directly with
// the process clock); startStreaming runs them on a camera thread in real time.
class KyvSimulatedHost : public KyvAbstractServicesIntf {
public:
    struct Options {
        std::string cameraId = "0";
        int32_t previewWidth = 640;
        int32_t previewHeight = 480;
        int32_t fullWidth = 1280;
        int32_t fullHeight = 960;
        std::string jpegPath;            // empty: the test chart
        std::string region = "us";  // a region of the product document
        int64_t frameIntervalNs = 33333333;
        // The scene (KyvExposureModel): its lux, and whether its upper half
        // is 4x brighter and its lower half 6x darker.
        float lux = 250.0f;
        bool wideRange = false;
        // "synthetic" or "motorcycle": a second camera ("1", the alternate
        // stream) and the pair's views (key camera the left one); empty: one camera.
        std::string stereo;
        // With a second camera: it is a monochrome camera (the right view's
        // luma, chroma 128) with an exposure of its own (it needs half the
        // key camera's sensitivity for the same picture), as the colour/mono
        // fusion captures use it. The sensor information then names the
        // imagers "main0" and "mono0". With a picture (jpegPath) both
        // cameras see the picture instead of the pair, as a colour/mono
        // module of one field of view does: the key camera as it is, the
        // mono camera its luma.
        bool mono = false;
        // Play the application's background service as well: job
        // descriptions go to a background engine of the host's own
        // (KyvSimulatedBgService) working in the private directory.
        bool bgService = false;
        // What moves: empty, a white square sweeping the whole width; "static",
        // a textured square a quarter of the frame high standing still;
        // "moving", that square moving right 4 preview pixels a frame across
        // the central quarter of the width, then starting over. With the
        // textured square the face follows it.
        std::string scene;
        // The face smiles (smile degree 90) from frame 30 on, 10 before;
        // otherwise its smile degree is the frame number modulo 100.
        bool smile = false;
        // The face of the capture results gets eyes at its landmarks; a
        // requested frame asked with high-quality edge and noise reduction
        // (the flash shot's request) is taken with the flash: brighter, its
        // pupils red.
        bool redEye = false;
        // The app's zoom (every frame goes through the image processor's ZSL
        // crop, zoomed or not). Above 1 the capture results carry the snapshot crop
        // region of that zoom (centred) and the active array region, and each
        // full frame is seen shifted by a sub-pixel offset of its own, as a
        // hand holding a zoomed phone moves it (subPixelShiftOf).
        float zoomRatio = 1.0f;
        // The face of the capture results held at one place of the full
        // frame (left, top, width, height in full-frame pixels); a width or
        // height of 0 lets it follow the picture: the textured square of a
        // scene, else on a JPEG the largest face the project's face finder
        // sees in the picture, with the eyes it finds there (no face at all
        // when it finds none), else the chart's sweeping square.
        Kyv_Rect_t face{};
        // The faces reported after that one, each held at its box (left,
        // top, width, height; ids 2, 3, ...), its eyes and mouth placed in it
        // as the first face's are, with the first face's smile, blink and
        // gaze, each scored a point above the face before it (91, 92, ...).
        // At most kMaxFaces faces in all: those past it are not reported.
        std::vector<Kyv_Rect_t> moreFaces;
        // Buffers of the key camera's full-frame stream (the count the
        // stream is opened with). Every full frame is written into one; a
        // buffer is free again once the engine holds nothing that shares
        // its pixels. With none free, the camera has nowhere to write the
        // instant's full frame: it is not streamed (fullFrameStatus
        // KYV_NO_MEMORY), and fullFrameStalls counts it.
        int32_t fullFrameBuffers = kDefaultFullFrameBuffers;
        // The camera drops the frames of the first this many capture
        // requests of the engine's full-frame requests, whichever camera and
        // job asked: each is recorded as received but never captured, as a
        // camera that loses frames does. The requests after them are served.
        int32_t droppedRequests = 0;
        // Values the camera reports in place of its own, each written as
        // KyvMetadataOverride says: into every capture result of either
        // camera (as the engine gets it), into every camera's
        // characteristics, and into the stereo module's calibration lines
        // (its text and its raw block alike). A result value that cannot be
        // written into a frame's result (its entry absent there and no type
        // given) leaves that result as the camera made it.
        std::vector<KyvMetadataOverride> resultValues;
        std::vector<KyvMetadataOverride> characteristicValues;
        std::vector<KyvCalibrationOverride> calibrationValues;
    };
    // The product's ring keeps up to 12 full frames and a snapshot's state
    // machines hold some more while they collect and process: the engine
    // held at most 14 at once in the tests, the frame being written and the
    // engine's output frames of the camera come on top.
    static constexpr int32_t kDefaultFullFrameBuffers = 24;

    // The second camera of a stereo host.
    static constexpr const char* kAltCameraId = "1";
    // The faces a capture result reports at most: the camera's maximum face
    // count (ANDROID_STATISTICS_INFO_MAX_FACE_COUNT).
    static constexpr size_t kMaxFaces = 10;

    struct Call {
        uint64_t order = 0;
        int32_t slot = 0;
        std::string operation;
        std::string detail;
    };

    // One capture-manager event as the host received it.
    struct CaptureResponse {
        uint32_t jobId = 0;
        uint32_t event = 0;
        int32_t scene = 0;
        int32_t type = 0;      // the identifier's type, -1 for a sequence event
        int32_t instance = 0;  // the identifier's instance, -1 for a sequence event
        bool operator==(const CaptureResponse& other) const {
            return jobId == other.jobId && event == other.event && scene == other.scene && type == other.type &&
                   instance == other.instance;
        }
    };

    // What one frame instant returned from the engine.
    struct FrameResult {
        int64_t timestamp = 0;
        int64_t frameNumber = 0;
        int previewStatus = 0;
        // A stereo host's second preview (channel 2); 0 on a one-camera host.
        int altPreviewStatus = 0;
        bool previewShown = false;          // the engine's display decision for the preview buffer
        int64_t previewShownTimestamp = 0;  // the timestamp of the picture the buffer then held
        int fullFrameStatus = 0;
        int resultStatus = 0;
        int requestedFrames = 0;  // full-frame requests served at this instant
        // How long the instant takes before the camera's next one: the frame
        // interval, or the exposure time of a manual capture that is longer
        // (a dark scene's bracket frames pace the stream by their exposure).
        int64_t durationNs = 0;
    };

    explicit KyvSimulatedHost(Options options);
    ~KyvSimulatedHost() override;
    KyvSimulatedHost(const KyvSimulatedHost&) = delete;
    KyvSimulatedHost& operator=(const KyvSimulatedHost&) = delete;

    // False when the picture source (or the stereo pair asked for) or the
    // private directory could not be made.
    bool isValid() const;
    // Why the JPEG of Options::jpegPath was refused, one line; empty when it
    // was not.
    const std::string& pictureError() const;
    const std::string& getWorkDir() const { return mWorkDir; }
    const Options& getOptions() const { return mOptions; }

    // ---- What a camera session gives the engine.
    std::shared_ptr<KyvCameraMetadata> makeCharacteristics() const;
    // A camera's characteristics; a stereo host's carry each lens's
    // hyperfocal distance.
    std::shared_ptr<KyvCameraMetadata> makeCharacteristics(const std::string& cameraId) const;
    // The characteristics of the session's other cameras by camera id, as
    // the engine's start takes them: a stereo host's other lens; none for a
    // single camera.
    std::map<std::string, std::shared_ptr<KyvCameraMetadata>> makeOtherCameraCharacteristics() const;
    bool isStereo() const { return mStereo != nullptr; }
    const KyvStereoPairSource* getStereoSource() const { return mStereo.get(); }
    // The pair's calibration as the module writes it: "key = value" lines,
    // the format version first.
    static std::string stereoCalibrationText();
    // The raw calibration block handed with the text: its geometry lines.
    static std::string stereoCalibrationBytes();
    // Why a value of Options::resultValues, characteristicValues or
    // calibrationValues cannot be written into what this camera makes (its
    // first frame's result, its characteristics, its calibration lines), one
    // line each starting with the option's text; empty when all can.
    std::vector<std::string> overrideErrors() const;
    static std::string sensorInfoJson();
    // The sensor information of this host's imagers ("tele0" or "mono0" as
    // the second one).
    std::string sensorInfo() const;
    // The capture result of one frame instant: sensor timestamp, frame
    // number, exposure, frame duration, ISO, AE and AF states (searching for
    // the first ten frames, then converged and focused; a frame of a request
    // that locks the exposure reports the lock on, and once the exposure has
    // converged the exposure locked and the focus locked, as a capture after
    // the touch), the lens moving
    // until then, lux and one face that follows the moving square (faceOf),
    // with its landmarks and the codeaurora face vendor tags. AE mode,
    // AF mode, edge and noise-reduction modes are those settings sets (on,
    // continuous picture, fast and fast where it sets none); with AE off its
    // exposure time and sensitivity, where set, replace the camera's; with AF
    // off at a focus distance the result echoes the distance.
    std::shared_ptr<KyvCameraMetadata> makeCaptureResult(int64_t timestamp, int64_t frameNumber, int32_t tag,
                                                         const Kyv_CaptureRequest_t& settings = {}) const;
    // The full frame the key camera takes with settings at frame number,
    // before the exposure model: the picture (the stereo pair's left view),
    // the focus bracket's four-plane scene with AF off at a focus distance,
    // the hand's shift at a zoom. Null when it cannot be made.
    sp<KyvPixelFrameData> renderFullFrame(const Kyv_CaptureRequest_t& settings, int64_t frameNumber) const;
    // The preview of the same instant: the picture with its moving square
    // (the stereo pair's left view), or, with AF off at a focus distance, the
    // four-plane scene at that focus, as the full frame shows it, without
    // the zoomed hand's shift. Null when it cannot be made.
    sp<KyvPixelFrameData> renderPreview(const Kyv_CaptureRequest_t& settings, int64_t frameNumber) const;
    // Takes a free buffer of the full-frame stream for full (counts the
    // buffers the engine still holds first); false when none is free.
    bool takeStreamBuffer(const sp<KyvPixelFrameData>& full);
    // The request metadata of a frame captured with settings: its tag, its
    // modes, the AE lock, exposure, sensitivity, boost and focus distance
    // where set, the image processor's ZSL crop when zslCrop, and the scaler
    // crop (the settings' crop region, else the zoom's: the whole active
    // array unzoomed).
    std::shared_ptr<KyvCameraMetadata> makeRequestMetadata(int32_t tag, const Kyv_CaptureRequest_t& settings,
                                                           bool zslCrop) const;
    // The face the capture result of a frame number reports (active-array
    // pixels): a square a sixth of the frame high, crossing the picture, the
    // textured square of a scene, the face found in a JPEG or Options::face.
    camera_face_t faceOf(int64_t frameNumber) const;
    // Every face the capture result of a frame number reports: faceOf's,
    // then those of Options::moreFaces, at most kMaxFaces.
    std::vector<camera_face_t> facesOf(int64_t frameNumber) const;
    // False when the capture results report no face: a JPEG in which the
    // face finder saw none (and no Options::face).
    bool hasFace() const;
    // The shift (dx, dy) of frame number's full frame at a zoom above 1, at
    // most 1.5 pixels each way: the frame shows the scene at (x + dx, y + dy).
    static std::pair<double, double> subPixelShiftOf(int64_t frameNumber);
    // The snapshot crop region of the zoom: the centred 1/zoom of the active array.
    Kyv_Rect_t zoomCropRegion() const;
    // The request tag of a frame captured for identifier: its job id's bits
    // 16 to 30 as they stand, its instance in bits 0 to 15; -1 without one.
    static int32_t requestTagOf(const KyvInstanceIdentifierBase* identifier);

    // ---- Playing the camera against an engine (not owned; outlives the calls).
    // streamOpen of the key stream and preview initialisation: the two
    // statuses. A stereo host also opens the alternate stream and
    // initialises preview channel 2 (not displayed) at the preview size:
    // the first status that is not KYV_OK of each kind.
    std::pair<int, int> openSession(KyvEngine* engine);
    // Preview de-initialisation and streamClose (a stereo host's channel 2
    // and alternate stream first): the two statuses.
    std::pair<int, int> closeSession(KyvEngine* engine);
    // One frame instant at the process clock's time; the next one is due
    // its durationNs later.
    FrameResult stepFrame(KyvEngine* engine);
    // A camera thread stepping every frame interval (each instant's
    // durationNs) until stopStreaming, paced as nextStreamInstantNs says.
    // beforeEachFrame, when given, runs on that thread in each frame instant
    // once its time is taken, before anything of the frame reaches the
    // engine: what must reach the engine before the frame does, as the
    // phone's motion samples of the frame period do on a device (taken
    // after the time, they reach it however long the thread was held up).
    void startStreaming(KyvEngine* engine, std::function<void()> beforeEachFrame = {});
    void stopStreaming();
    // When the camera thread's next instant is due (ns of one steady clock),
    // after an instant due at dueNs that started at startedNs and lasts
    // durationNs: the next one of the camera's pace, dueNs + durationNs, or,
    // when the thread started more than a tenth of durationNs late,
    // durationNs after it started. A sensor keeps its pace: the instants a
    // late thread missed are lost, not made up back to back (a burst of
    // frames a few milliseconds apart would push the frames before a shot
    // out of the ring).
    static int64_t nextStreamInstantNs(int64_t dueNs, int64_t startedNs, int64_t durationNs);
    // The request tag every later streamed frame carries in its request and
    // capture result; -1 (the default) leaves them untagged.
    void setStreamedFrameTag(int32_t tag);
    // While set, the application's repeating request locks the exposure and
    // the white balance, as an app does from a touch to focus until its
    // capture: later streamed frames of both cameras are captured with AE and
    // AWB lock asked (their results report the lock as makeCaptureResult
    // does). Cleared by default.
    void setStreamedLocks(bool locked);
    // The settings a streamed frame of cameraId is captured with now.
    Kyv_CaptureRequest_t streamedSettings(const std::string& cameraId) const;
    // Any thread. Capture requests dropped so far by Options::droppedRequests.
    int32_t droppedRequests() const;
    // When set, later manual-exposure requests (AE off) are recorded but
    // never captured, as a camera that drops them (tests of retries).
    void setDropManualRequests(bool drop);
    // When cleared, later capture results report face detection off and no
    // face (a scene without people); set by default.
    void setStreamFaces(bool faces);
    // Draws over every later preview and full frame (a card held before the
    // camera) before the engine gets it; empty: nothing is drawn. Any thread;
    // the painter is called on the streaming thread.
    using FramePainter = std::function<void(const sp<KyvPixelFrameData>& frame)>;
    void setFramePainter(FramePainter painter);
    // While set, the face of later capture results blinks (blink flag set,
    // both eyes' degrees 100); cleared by default.
    void setBlinking(bool blinking);
    // Every frame result so far (the camera thread's included).
    std::vector<FrameResult> frameResults() const;
    // Any thread. Full frames not streamed for want of a free stream buffer,
    // and the most stream buffers the engine held at once (counted at each
    // frame instant before the new frame is written).
    int64_t fullFrameStalls() const;
    int32_t peakFullFrameBuffersHeld() const;
    // Any thread. Stream buffers the engine holds now.
    int32_t fullFrameBuffersHeld() const;

    // ---- The record. The host keeps the newest kKeptCalls calls, scene
    // modes and scene properties and the newest kKeptAuxiliaryItems auxiliary
    // items and counts the older ones, so that a long session does not grow
    // without end; callCounts and countCalls count every call of the session.
    // Once its storage has filled, recording a call allocates nothing: a
    // streaming engine's callbacks then cost the host no heap.
    static constexpr size_t kKeptCalls = 512;
    static constexpr size_t kKeptAuxiliaryItems = 16;
    std::vector<Call> calls() const;
    size_t droppedCalls() const;
    // Calls per operation, every call of the session.
    std::map<std::string, size_t> callCounts() const;
    std::vector<std::string> callbacks() const;
    // The newest scene modes (slot 5) and scene properties (slot 8) received,
    // at most kKeptCalls of each, oldest first.
    std::vector<int32_t> sceneModes() const;
    std::vector<std::shared_ptr<KyvScenePropertyBase>> sceneProperties() const;
    std::vector<CaptureResponse> captureResponses() const;
    // The newest auxiliary items received (at most kKeptAuxiliaryItems), in
    // order, and how many older ones were let go.
    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> auxiliaryItems() const;
    size_t droppedAuxiliaryItems() const;
    // Called with each capture response as it arrives, on the reporting
    // thread, with no lock of the host held (example program, tests).
    void setCaptureResponseListener(std::function<void(const CaptureResponse&)> listener);
    size_t countCalls(const std::string& operation) const;
    // Each background job description received (onTransferToJMS), in order:
    // the instance identifier's text and the document.
    struct JobDescription {
        std::string instance;
        std::string json;
    };
    std::vector<JobDescription> jobDescriptions() const;
    // The background service (Options::bgService); null when the host does not play it.
    const KyvSimulatedBgService* getBgService() const { return mBgService.get(); }
    // Called with each job description as it arrives, on the transfer
    // thread, with no lock of the host held (tests).
    void setJobDescriptionListener(std::function<void(const JobDescription&)> listener);
    // Any thread. Reprocess buffers lent and neither queued back nor dropped by the engine.
    int32_t lentReprocessBuffers() const;

    // ---- Reprocessing.
    // What the host gave back to the engine for a framework reprocess request.
    struct ReprocessReturn {
        std::string cameraId;
        int64_t timestamp = 0;
        int32_t tag = -1;
        bool reprocessFlag = false;
        int32_t edgeMode = -1;  // -1: not in the request
        int32_t noiseReductionMode = -1;
        int fullFrameStatus = 0;
        int resultStatus = 0;
    };
    // Pictures written (answers for the application and software JPEGs), oldest first.
    std::vector<std::string> jpegFiles() const;
    // The instance identifier a picture of jpegFiles came with (a copy of
    // its reprocess request's, or its software JPEG's): its job, state
    // machine, and the buffer id and timestamp of the frame it was made
    // from; null for a path the host did not write or one that came without.
    std::shared_ptr<const KyvInstanceIdentifierBase> pictureIdentifier(const std::string& path) const;
    // One final picture as asked of the host (reprocess request for the
    // application) or handed over encoded (onOutputBuffer): its job and the
    // ids of the metadata blocks its vendor data carries, in stream order.
    struct FinalRequest {
        uint32_t jobId = 0;
        std::vector<uint32_t> blockIds;
    };
    std::vector<FinalRequest> finalRequests() const;
    std::vector<ReprocessReturn> reprocessReturns() const;
    // The settings of every reprocess request received, oldest first.
    std::vector<Kyv_CaptureRequest_t> reprocessRequestSettings() const;
    // Waits until every reprocess request received so far is answered.
    void waitForReprocessIdle();
    size_t pendingFullFrameRequests() const;
    // The settings of every capture request of every full-frame request
    // received (dropped ones too), oldest first.
    std::vector<Kyv_CaptureRequest_t> fullFrameRequestSettings() const;

    // ---- KyvAbstractServicesIntf.
    void onFullFrameConfig(std::string cameraId, Kyv_skipPattern_e skipPattern,
                           const Kyv_CaptureRequest_t& request) override;
    void onFullFrameRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                            Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests) override;
    void onCaptureResponse(Kyv_captureResponse_t& response) override;
    void onSceneMode(int32_t sceneMode) override;
    void onReprocessRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier, int32_t request,
                            Kyv_reprocess_target_e target, Kyv_shotSlot_e slot,
                            const KyvCameraMetadata* requestMetadata, const Kyv_CaptureRequest_t* captureRequest,
                            std::shared_ptr<KyvVendorData> vendorData) override;
    void onTransferToJMS(std::shared_ptr<KyvInstanceIdentifierBase> identifier, std::string json) override;
    void onSceneProperties(std::vector<std::shared_ptr<KyvScenePropertyBase>>& properties) override;
    void onAuxiliaryData(std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>& items, int32_t count) override;
    void onOutputBuffer(std::shared_ptr<KyvInstanceIdentifierBase> identifier, int32_t outputType, sp<KyvAdvBuffer> jpeg,
                        int64_t size, const KyvCameraMetadata* resultMetadata, int64_t requestValue) override;
    void onCallback(std::string json) override;
    int32_t dequeueReprocessBuffer(const std::string& cameraId, sp<KyvPixelFrameData>* frame) override;
    int32_t queueReprocessBuffer(const std::string& cameraId, KyvPixelFrameData* frame) override;
    std::string getCacheDir() override;
    std::string getRegion() override;
    Kyv_fileInfo_t saveToFile(std::string name, std::string format, const void* data, int32_t size, int32_t width,
                              int32_t height, int32_t stride, int64_t value) override;

private:
    // The exposure a capture with settings is taken with: the auto
    // exposure of the scene's lux, or the manual values within the
    // sensor's limits.
    struct Applied {
        int64_t exposureTime = 0;
        int32_t sensitivity = 0;
        int32_t boost = 100;  // post-raw sensitivity boost, percent
        bool manual = false;
    };
    Applied appliedExposure(const Kyv_CaptureRequest_t& settings, int64_t frameNumber) const;
    // A face of id at the box (left, top, width, height), its eyes and mouth
    // inside it, smiling, blinking and gazing as the frame's face does.
    camera_face_t boxFace(int32_t left, int32_t top, int32_t width, int32_t height, int32_t id,
                          int64_t frameNumber) const;

    struct PendingRequest {
        std::string cameraId;
        int32_t tag = -1;
        Kyv_CaptureRequest_t settings;
    };

    // One reprocess request waiting for its answer.
    struct ReprocessJob {
        std::string cameraId;
        Kyv_reprocess_target_e target = KYV_REPROCESS_TARGET_APP;
        sp<KyvPixelFrameData> input;
        Kyv_CaptureRequest_t settings;
        std::shared_ptr<KyvVendorData> vendorData;
        std::shared_ptr<const KyvInstanceIdentifierBase> identifier;  // a copy of the request's
        int64_t timestamp = 0;
        int32_t tag = -1;
    };

    void record(int32_t slot, const char* operation, std::string detail);
    // The metadata block ids of an APP6 rendering, or of a JPEG's APP6 segments.
    static std::vector<uint32_t> blockIdsOfApp6(const std::vector<uint8_t>& app6);
    static std::vector<uint32_t> blockIdsOfJpeg(const uint8_t* jpeg, size_t size);
    // The first pending request of cameraId (of any camera on a one-camera
    // host), removed; false when there is none.
    bool takePending(const std::string& cameraId, PendingRequest& out);
    // Under mLock: the settings a streamed frame of cameraId is captured with.
    Kyv_CaptureRequest_t streamedSettings_locked(const std::string& cameraId) const;
    // Stereo: the lens entries (focal length, aperture, lens position) and
    // the scale/crop/rotation blob of a camera's capture result.
    void addStereoEntries(KyvCameraMetadata& result, const std::string& cameraId) const;
    static std::unique_ptr<KyvStereoPairSource> makeStereoSource(const Options& options);
    static void addStereoVendorTags(KyvVendorTagTable& table);
    // Stereo: a camera's lens characteristics.
    void addStereoCharacteristics(KyvCameraMetadata& characteristics, const std::string& cameraId) const;
    // Stereo: opens the alternate stream and hands the engine the pair's
    // calibration; the stream's status.
    int openStereoSession(KyvEngine* engine);
    // A camera's characteristics as the camera makes them, before
    // Options::characteristicValues (a stereo host's carry each lens's
    // hyperfocal distance).
    std::shared_ptr<KyvCameraMetadata> makeOwnCharacteristics(const std::string& cameraId) const;
    // Options::resultValues written into a capture result as the engine
    // gets it (those that cannot be are left out).
    void applyResultValues(KyvCameraMetadata& result) const;
    // The pair's calibration lines with Options::calibrationValues written in.
    std::string calibrationText() const;
    // The raw block of calibration lines: its geometry lines.
    static std::string calibrationBytesOf(const std::string& text);
    // The still picture (the stereo pair's left view) of width x height
    // seen through the lens focused at focusDiopters (KyvFocusScene::render
    // with pixelScale), as a new frame numbered frameNumber. Each size,
    // distance and scale is rendered once and kept (at most
    // kKeptFocusedRenders, the oldest let go); later frames copy it, so that
    // a focus bracket, which asks several frames at each distance, gets them
    // at the camera's frame rate. Null when it cannot be made.
    sp<KyvPixelFrameData> focusedStill(int32_t width, int32_t height, float focusDiopters, double pixelScale,
                                       int64_t frameNumber) const;
    // One render of focusedStill: what it shows and, once made, the frame.
    struct FocusedRender {
        int32_t width = 0;
        int32_t height = 0;
        float focusDiopters = 0.0f;
        double pixelScale = 1.0;
        std::promise<sp<KyvPixelFrameData>> made;
    };
    // The kept render of focusedStill; when it is not kept yet, a new entry
    // whose render goes to *added (null: rendered here, at once). Any thread.
    std::shared_future<sp<KyvPixelFrameData>> focusedRender(int32_t width, int32_t height, float focusDiopters,
                                                            double pixelScale,
                                                            std::vector<std::shared_ptr<FocusedRender>>* added) const;
    // Makes render's frame and hands it over.
    void makeFocusedRender(FocusedRender& render) const;
    // Starts the renders the frames asked with requests show, full frame and
    // preview, for each focused at a distance, on a thread of their own, in
    // the requests' order: a bracket's requests come at once, and its
    // distances are rendered while the camera streams the frames before them.
    void prepareFocusedRenders(const std::vector<Kyv_CaptureRequest_t>& requests) const;
    // A colour/mono module over the picture of jpegPath (Options::mono).
    bool monoOverPicture() const { return mOptions.mono && !mOptions.jpegPath.empty(); }
    // Stereo: the second camera's view at width x height (the pair's right
    // view; a monochrome camera's luma with neutral chroma). Null when it
    // cannot be made.
    sp<KyvPixelFrameData> renderAltView(int32_t width, int32_t height, int64_t frameNumber) const;
    // Stereo: the alternate camera's preview, frame and result of one
    // instant; the preview's status.
    int stepAltCamera(KyvEngine* engine, int64_t timestamp, int64_t frameNumber);
    void streamLoop(KyvEngine* engine, const std::function<void()>& beforeEachFrame);
    // stepFrame, with beforeFrame (when set) run once the instant's time is taken.
    FrameResult playInstant(KyvEngine* engine, const std::function<void()>& beforeFrame);
    void reprocessLoop();
    void answerForApp(const ReprocessJob& job);
    void answerForFramework(const ReprocessJob& job);
    // Writes a picture that came with identifier (may be null) into the
    // private directory; its path, empty on failure.
    std::string writeJpeg(const uint8_t* data, size_t size, const char* stem,
                          std::shared_ptr<const KyvInstanceIdentifierBase> identifier);

    const Options mOptions;
    const std::unique_ptr<KyvFrameSource> mSource;
    const std::unique_ptr<KyvStereoPairSource> mStereo;  // null on a one-camera host
    KyvPreviewBufferPool mPreviewPool;     // the key channel's preview buffers
    KyvPreviewBufferPool mAltPreviewPool;  // a stereo host's channel 2 buffers
    std::string mWorkDir;  // private directory, removed by the destructor
    std::string mDumpDir;  // the engine's dump folder this host named, below mWorkDir; empty when it named none
    std::unique_ptr<KyvSimulatedBgService> mBgService;  // goes before the directory
    std::shared_ptr<const KyvVendorTagTable> mVendorTags;

    // The face found in a JPEG source (faceOf); mPictureFaceSearched when the
    // source is a JPEG and no Options::face holds the face. Set by the
    // constructor, read only after.
    bool mPictureFaceSearched = false;
    bool mPictureFaceFound = false;
    camera_face_t mPictureFace{};

    // The focused renders of focusedStill, by width, height and the bits of
    // the distance and the scale, oldest first; declared after the sources
    // their threads read, so that they end (a render's last future waits
    // for its thread) before the sources go.
    static constexpr size_t kKeptFocusedRenders = 16;
    using FocusedKey = std::tuple<int32_t, int32_t, uint32_t, uint64_t>;
    mutable std::mutex mFocusedLock;  // leaf lock; guards mFocused and mFocusedWorkers
    mutable std::deque<std::pair<FocusedKey, std::shared_future<sp<KyvPixelFrameData>>>> mFocused;
    // The threads of prepareFocusedRenders (a finished one is let go by the next).
    mutable std::vector<std::future<void>> mFocusedWorkers;

    mutable std::mutex mLock;  // leaf lock over the members below
    // A call as kept: the operation is one of record's literals.
    struct KeptCall {
        uint64_t order = 0;
        int32_t slot = 0;
        const char* operation = "";
        std::string detail;
    };
    // The newest calls in a ring of kKeptCalls, reserved at construction;
    // mFirstCall indexes the oldest once the ring is full.
    std::vector<KeptCall> mCalls;
    size_t mFirstCall = 0;
    size_t mDroppedCalls = 0;
    std::map<std::string, size_t, std::less<>> mCallCounts;
    std::vector<std::string> mCallbacks;
    std::vector<int32_t> mSceneModes;
    std::vector<std::shared_ptr<KyvScenePropertyBase>> mSceneProperties;
    std::vector<CaptureResponse> mCaptureResponses;
    std::deque<std::shared_ptr<KyvAuxiliaryDataBase>> mAuxiliaryItems;
    size_t mDroppedAuxiliaryItems = 0;
    std::function<void(const CaptureResponse&)> mCaptureResponseListener;
    std::vector<JobDescription> mJobDescriptions;
    std::function<void(const JobDescription&)> mJobDescriptionListener;
    std::deque<PendingRequest> mPending;
    std::vector<Kyv_CaptureRequest_t> mFullFrameRequests;  // every one received
    // Per camera id, the settings of its latest onFullFrameConfig.
    std::map<std::string, Kyv_CaptureRequest_t> mStreamSettings;
    int32_t mStreamTag = -1;               // of streamed frames
    bool mStreamLocks = false;             // streamed frames ask AE and AWB lock
    bool mDropManual = false;              // manual-exposure requests are not captured
    int32_t mDroppedRequests = 0;          // of Options::droppedRequests, so far
    std::atomic<bool> mBlinking{false};
    std::mutex mPainterLock;  // leaf lock; guards mPainter
    FramePainter mPainter;
    std::atomic<bool> mStreamFaces{true};  // capture results report the face of faceOf
    std::vector<FrameResult> mFrameResults;
    // Pixels of the full frames streamed; weak, so that a buffer the engine
    // let go of (every frame sharing it gone) counts as free.
    std::vector<wp<KyvAdvBuffer>> mStreamBuffers;
    int64_t mFullFrameStalls = 0;
    int32_t mPeakFullFrameBuffersHeld = 0;
    uint64_t mNextOrder = 1;
    int64_t mNextFileId = 1;
    int64_t mFrameNumber = 0;

    // The engine of the session, for the framework answers; not owned.
    std::atomic<KyvEngine*> mEngine{nullptr};

    // Lock order: mReprocessLock, then mLock.
    mutable std::mutex mReprocessLock;  // guards the members below
    std::condition_variable mReprocessCondition;
    // Lent buffers by image handle; weak, so that a buffer the engine drops
    // goes back to the host (an expired entry no longer counts as lent).
    mutable std::map<uintptr_t, wp<KyvPixelFrameData>> mLent;
    uintptr_t mNextHandle = 0x1000;
    std::map<std::string, std::deque<sp<KyvPixelFrameData>>> mNextInputs;  // queued back, per camera
    std::deque<ReprocessJob> mReprocessJobs;
    bool mReprocessBusy = false;
    bool mReprocessStop = false;
    std::vector<std::string> mJpegFiles;
    std::map<std::string, std::shared_ptr<const KyvInstanceIdentifierBase>> mPictureIdentifiers;  // by path
    std::vector<ReprocessReturn> mReprocessReturns;
    std::vector<Kyv_CaptureRequest_t> mReprocessSettings;
    std::vector<FinalRequest> mFinalRequests;
    std::thread mReprocessThread;

    std::mutex mStreamLock;  // guards the camera thread's start and stop
    std::condition_variable mStreamCondition;
    bool mStreaming = false;  // under mStreamLock
    std::thread mStreamThread;
};

}  // namespace kyv
