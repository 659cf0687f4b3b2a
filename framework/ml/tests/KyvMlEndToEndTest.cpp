// End-to-end tests of the models through KyvEngine::setEvents on the simulated host with the network runtime library and its model folders: loads, the classifier naming a held-out digit card, faces on a portrait, hands on a skin patch, gesture captures.
#include <rapidjson/document.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDigitCard.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvJpegMetadataReader.h"
#include "KyvLogCollector.h"
#include "KyvMlFramework.h"
#include "KyvMlFrameworkThread.h"
#include "KyvMlInferenceGeometry.h"
#include "KyvMlNnApiSnpe.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedTestDir.h"
#include "KyvSequence.h"
#include "KyvShotFixture.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"
#include "KyvTestPng.h"
#include "KyvThreadPriorities.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace {

const std::string kModels = KYV_MODELS_DIR;

// The capture manager a snapshot's sequence is built on, reduced to what the
// sequence reads when it starts: the engine (its machine-learning thread)
// and its configuration. Reports go nowhere.
class SequenceManager : public KyvCaptureManagerIntf {
public:
    explicit SequenceManager(KyvEngine* engine) : mEngine(engine) {}
    uint32_t takeStateMachineInstance() override { return 1; }
    std::shared_ptr<KyvConfig> getConfig() override { return mEngine->getConfig(); }
    KyvEngine* getEngine() override { return mEngine; }
    void postSequenceMsg(Kyv_captureMgrEvents_e, const sp<KyvSequence>&) override {}
    void PostCaptureResponse(Kyv_captureMgrEvents_e, const sp<KyvStateMachineBase>&) override {}
    void postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>&) override {}
    void postCancelSnapshot(uint32_t) override {}

private:
    KyvEngine* mEngine;
};

// How far the 8 x 8 area means of frame's luma lie from a card's grey cells
// (sum of absolute differences).
int64_t cardDistance(const sp<KyvPixelFrameData>& frame, const KyvDigitCard& card) {
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return INT64_MAX;
    const int32_t w = frame->getWidth(), h = frame->getHeight(), stride = frame->getStride();
    const uint8_t* luma = frame->getLumaBuffer()->getData();
    int64_t distance = 0;
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t column = 0; column < 8; ++column) {
            int64_t sum = 0, count = 0;
            for (int32_t y = row * h / 8; y < (row + 1) * h / 8; ++y) {
                for (int32_t x = column * w / 8; x < (column + 1) * w / 8; ++x, ++count) {
                    sum += luma[size_t(y) * size_t(stride) + size_t(x)];
                }
            }
            const int64_t mean = count > 0 ? sum / count : 0;
            distance += std::abs(mean - int64_t(card.greys()[size_t(row * 8 + column)]));
        }
    }
    return distance;
}

// A box of a model's results in frame pixels: left, top, right, bottom.
struct Box {
    std::string label;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ModelRun {
    int32_t status = 0;
    std::vector<Box> boxes;
};

double iou(const Box& a, const Box& b) {
    const int64_t w = std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left));
    const int64_t h = std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
    const auto area = [](const Box& x) { return int64_t(x.right - x.left) * int64_t(x.bottom - x.top); };
    const int64_t overlap = w * h;
    const int64_t either = area(a) + area(b) - overlap;
    return either > 0 ? double(overlap) / double(either) : 0.0;
}

// The "model-results" callbacks of model ({"type":…,"data":{"model-results":…}}), oldest first.
std::vector<ModelRun> runsOf(const std::vector<std::string>& callbacks, const std::string& model) {
    std::vector<ModelRun> runs;
    for (const std::string& text : callbacks) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("data") || !doc["data"].IsObject() ||
            !doc["data"].HasMember("model-results")) {
            continue;
        }
        const rapidjson::Value& r = doc["data"]["model-results"];
        if (!r.IsObject() || !r.HasMember("model") || model != r["model"].GetString()) continue;
        ModelRun run;
        run.status = r["status"].GetInt();
        for (const rapidjson::Value& item : r["results"].GetArray()) {
            const rapidjson::Value& b = item["bounding"];
            run.boxes.push_back(
                    Box{item["label"].GetString(), b[0].GetInt(), b[1].GetInt(), b[2].GetInt(), b[3].GetInt()});
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Where the detectors' 300 x 300 exec window, centred in the inference image
// of a 640 x 480 preview prepared for an orientation, lies in the frame (the
// preview is below twice the analysis downscale's smallest side: not downscaled).
class ExecWindow {
public:
    static constexpr int32_t kSide = 300;

    explicit ExecWindow(int32_t orientation) : mOrientation(orientation) {
        mValid = mGeometry.compute(640, 480, 640, 480, 640, {kSide, kSide}, orientation);
    }
    bool valid() const { return mValid; }

    // A box of window pixels as frame pixels.
    Box toFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        Kyv_Model_Results_t results;
        Kyv_Model_Results_t::Kyv_Model_Result_t box;
        box.boundingValid = true;
        box.bounding = {left, top, right - left, bottom - top, right, bottom};
        results.results.push_back(box);
        mGeometry.adjustInferenceBoundingBoxes(results, {kSide, kSide}, mOrientation);
        const Kyv_Rect_t& r = results.results[0].bounding;
        return Box{"", r.left, r.top, r.left + r.width, r.top + r.height};
    }

    // Draws rgb (width x height, packed) stretched over the window, upright
    // as the model sees it; with grey, the rest of the frame becomes flat grey.
    void paint(const sp<KyvPixelFrameData>& frame, const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
               bool grey) const {
        if (!mValid || frame == nullptr || frame->checkAndMapBuffers() != 0) return;
        if (frame->getWidth() != 640 || frame->getHeight() != 480) return;
        uint8_t* luma = frame->getLumaBuffer()->getData();
        uint8_t* chroma = frame->getChromaBuffer()->getData();
        const size_t stride = size_t(frame->getStride());
        if (grey) {
            for (size_t y = 0; y < 480; ++y) std::memset(luma + y * stride, 128, 640);
            for (size_t y = 0; y < 240; ++y) std::memset(chroma + y * stride, 128, 640);
        }
        const bool vu = frame->getColorSpace() == KYV_COLOR_SPACE_NV21;
        // Window pixel (0, 0) and the steps of one pixel right and one down, in the frame.
        const Box origin = toFrame(0, 0, 1, 1), right = toFrame(1, 0, 2, 1), down = toFrame(0, 1, 1, 2);
        const int32_t ux = right.left - origin.left, uy = right.top - origin.top;
        const int32_t vx = down.left - origin.left, vy = down.top - origin.top;
        const auto clampByte = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
        for (int32_t wy = 0; wy < kSide; ++wy) {
            for (int32_t wx = 0; wx < kSide; ++wx) {
                const int32_t fx = origin.left + wx * ux + wy * vx, fy = origin.top + wx * uy + wy * vy;
                if (fx < 0 || fy < 0 || fx >= 640 || fy >= 480) continue;
                const uint8_t* p = &rgb[(size_t(wy * height / kSide) * size_t(width) + size_t(wx * width / kSide)) * 3];
                const float r = p[0], g = p[1], b = p[2];
                luma[size_t(fy) * stride + size_t(fx)] = clampByte(0.299f * r + 0.587f * g + 0.114f * b);
                if ((fx | fy) % 2 == 0) {
                    uint8_t* uv = chroma + size_t(fy / 2) * stride + size_t(fx);
                    const uint8_t u = clampByte(128.0f - 0.168736f * r - 0.331264f * g + 0.5f * b);
                    const uint8_t v = clampByte(128.0f + 0.5f * r - 0.418688f * g - 0.081312f * b);
                    uv[0] = vu ? v : u;
                    uv[1] = vu ? u : v;
                }
            }
        }
    }

private:
    KyvMlInferenceGeometry mGeometry;
    int32_t mOrientation = 0;
    bool mValid = false;
};

// The model names of the model events.
constexpr const char* kInception = "Inception";
constexpr const char* kSsdMobilenet = "Ssdmobilenet";
constexpr const char* kHandsSsd = "Handsssd";
constexpr const char* kGesture = "Gesture_mv1";

// The engine on the product document over a 640 x 480 preview, the four
// models of the build's model folders loaded; those a test reads switched On
// (200 ms), the others Off. Each frame waits for the runs it starts (their
// workers run at the machine-learning thread's background priority, which a
// busy machine starves): a model no test reads would only make it wait.
class MlRig {
public:
    MlRig() : mClock(ms2ns(100000)) {
        KyvSimulatedHost::Options options;
        options.previewWidth = 640;
        options.previewHeight = 480;
        options.fullWidth = 640;
        options.fullHeight = 480;
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    ~MlRig() {
        if (mStarted) {
            mHost->setFramePainter(nullptr);
            mHost->closeSession(mEngine.get());
            mEngine->stop();
        }
        mEngine.reset();
        mHost.reset();
    }

    void start(int32_t orientation, const std::vector<std::string>& on,
               const std::string& handsFolder = kModels + "/ssdlite-mobilenet-v2-hands/") {
        const std::string config = test::productConfig();
        ASSERT_EQ(0, mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                                   test::tuningText().c_str(), test::tuningText().size()));
        ASSERT_EQ(0, mEngine->start("0", mHost->makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()));
        mStarted = true;
        mHost->openSession(mEngine.get());
        send("{\"SetOrientation\":{\"orientation\":" + std::to_string(orientation) + "}}");
        // The machine-learning thread, idle now, starts the loads' and runs'
        // workers at its own background priority, which a busy machine
        // starves (a run of a second took minutes beside a hog): they run
        // at the test's priority, where this process may raise them.
        const sp<KyvMlFrameworkThread> ml = mEngine->getMlFrameworkThread();
        ASSERT_NE(ml, nullptr);
        test::raiseThreadsNamed(ml->getName(), androidGetThreadPriority(0));
        const std::string folders[] = {kModels + "/inception-v3/", kModels + "/ssd-mobilenet-v1/", handsFolder,
                                       kModels + "/gesture-mv1/"};
        const char* names[] = {kInception, kSsdMobilenet, kHandsSsd, kGesture};
        std::string loads, configures;
        for (int i = 0; i < 4; ++i) {
            const std::string sep = i == 0 ? "" : ",";
            loads += sep + "{\"model\":\"" + names[i] + "\",\"parameters\":\"" + folders[i] + "\"}";
            const bool isOn = std::find(on.begin(), on.end(), names[i]) != on.end();
            configures += sep + "{\"model\":\"" + names[i] + "\",\"mode\":\"" + (isOn ? "On" : "Off") +
                          "\",\"periodMs\":\"200\",\"priority\":\"-1\",\"performance\":\"-1\"}";
        }
        send("{\"LoadModel\":{\"model-list\":[" + loads + "]}}");
        send("{\"ConfigureModel\":{\"model-list\":[" + configures + "]}}");
    }
    void send(const std::string& event) {
        const std::string batch = "{\"params\":[" + event + "]}";
        ASSERT_EQ(0, mEngine->setEvents(batch.c_str()));
        settle();
    }
    // The worker threads settle: the event, preview, ring, analysis and
    // machine-learning threads idle and no model load or run in flight.
    void settle() {
        const sp<KyvMlFrameworkThread> ml = mEngine->getMlFrameworkThread();
        for (int round = 0; round < 2; ++round) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getPreviewHandlerThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            if (ml == nullptr) continue;
            // A worker posts its completion as its last step; the thread joins it.
            for (;;) {
                ml->waitForIdle();
                if (ml->getFramework()->workerCount() == 0) break;
                ml->getFramework()->waitForNoWorkers();
            }
        }
    }
    // Frame instants until done() holds, at most limit of them.
    bool streamUntil(const std::function<bool()>& done, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            mClock->advanceMs(33);
            mHost->stepFrame(mEngine.get());
            settle();
        }
        return done();
    }
    std::vector<std::string> callbacksWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& callback : mHost->callbacks()) {
            if (callback.find(text) != std::string::npos) out.push_back(callback);
        }
        return out;
    }
    void holdCard(int32_t digit, int32_t orientation, bool whole) {
        KyvDigitCard card;
        ASSERT_TRUE(KyvDigitCard::read(KYV_HELDOUT_DIGITS, digit, card));
        mHost->setFramePainter([card, orientation, whole](const sp<KyvPixelFrameData>& frame) {
            card.paint(frame, {299, 299}, orientation, whole);
        });
    }

    test::ScopedManualClock mClock;  // declared first: goes after the engine's threads
    std::unique_ptr<KyvSimulatedHost> mHost;
    std::unique_ptr<KyvEngine> mEngine;
    bool mStarted = false;
};

TEST(KyvMlEndToEndTest, LoadModel_FourModelsLoadFromTheirFolders) {
    MlRig rig;
    rig.start(90, {});
    const std::vector<std::string> loads = rig.callbacksWith("model-load-complete");
    ASSERT_EQ(4u, loads.size());
    for (const char* model : {"INCEPTION", "SSDMOBILENET", "HANDSSSD", "GESTURE_MV1"}) {
        EXPECT_EQ(1u, rig.callbacksWith(std::string("{\"model\":\"") + model +
                                    "\",\"version\":\"01.00.000\",\"status\":0}")
                              .size())
                << model;
    }
}

// The runtime library opens with its five entry points, reported by the
// opening and closing lines alone.
TEST(KyvMlEndToEndTest, RuntimeLibrary_OpensWithItsFiveEntryPointsAndCancel) {
    KyvMlNnApiSnpeWrapperFuncTable_t table;
    test::LogCollector log(ANDROID_LOG_VERBOSE, "KyvMlNnApiSnpeWrapper");
    EXPECT_EQ(KyvMlNnApiSnpeWrapperPrivate::loadLibrary(&table), 0);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"loadLibrary: loading libkyvalg-qcsnpe.so",
                                                        "loadLibrary: load success for libkyvalg-qcsnpe.so"}));
    EXPECT_NE(table.load, nullptr);
    EXPECT_NE(table.setLogging, nullptr);
    EXPECT_NE(table.execute, nullptr);
    EXPECT_NE(table.getResults, nullptr);
    EXPECT_NE(table.unload, nullptr);
    EXPECT_NE(table.cancel, nullptr);
}

// The classifier names the card's digit at every orientation of the app.
TEST(KyvMlEndToEndTest, Classifier_NamesTheCardsDigitAtEachOrientation) {
    struct Case {
        int32_t orientation;
        int32_t digit;
    };
    for (const Case c : {Case{90, 7}, Case{0, 2}, Case{180, 4}, Case{270, 0}}) {
        SCOPED_TRACE(c.orientation);
        MlRig fixture;
        fixture.start(c.orientation, {kInception});
        fixture.holdCard(c.digit, c.orientation, false);
        const std::string expected =
                "\"model\":\"INCEPTION\",\"version\":\"01.00.000\",\"status\":0";
        const std::string label = "\"label\":\"" + std::to_string(c.digit) + "\"";
        ASSERT_TRUE(fixture.streamUntil([&] {
            for (const std::string& run : fixture.callbacksWith(expected)) {
                if (run.find(label) != std::string::npos) return true;
            }
            return false;
        })) << ::testing::PrintToString(fixture.callbacksWith("INCEPTION"));
    }
}

// A picture taken while the models run carries their latest results in its
// searchable maker note.
TEST(KyvMlEndToEndTest, Snapshot_WhileTheModelsRun_CarriesTheirResultsInTheSearchableNote) {
    MlRig fixture;
    fixture.start(90, {kInception});
    ASSERT_EQ(fixture.mEngine->reprocessOpen("0"), KYV_OK);
    fixture.holdCard(7, 90, false);
    ASSERT_TRUE(fixture.streamUntil([&] { return !fixture.callbacksWith("\"label\":\"7\"").empty(); }));

    const int64_t touchUp = fixture.mHost->frameResults().back().timestamp;
    fixture.send("{\"DoSnapshot\":" + test::snapshotRequest(0x70000, touchUp) + "}");
    const auto pictureWritten = [&] {
        for (int round = 0; round < 3; ++round) {
            fixture.mEngine->getSnapshotProcessThread()->waitForIdle();
            fixture.mEngine->getReprocessThread()->waitForIdle();
            fixture.mHost->waitForReprocessIdle();
            fixture.settle();
        }
        return !fixture.mHost->jpegFiles().empty();
    };
    ASSERT_TRUE(fixture.streamUntil(pictureWritten));
    fixture.mEngine->reprocessClose("0");

    std::ifstream in(fixture.mHost->jpegFiles().front(), std::ios::binary);
    const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> notes;
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    std::string error;
    ASSERT_TRUE(KyvJpegMetadataReader::readJpeg(jpeg, notes, blocks, error)) << error;
    const auto searchable = std::find_if(notes.begin(), notes.end(), [](const auto& tag) { return tag.id == 0x7116; });
    ASSERT_NE(searchable, notes.end());
    const std::string text(searchable->payload.begin(),
                           std::find(searchable->payload.begin(), searchable->payload.end(), '\0'));
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    ASSERT_FALSE(doc.HasParseError()) << text;
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("ml-results") && doc["ml-results"].IsArray()) << text;
    bool classified = false;
    for (const rapidjson::Value& run : doc["ml-results"].GetArray()) {
        classified = classified || (run.HasMember("model") && std::string(run["model"].GetString()) == "INCEPTION");
    }
    EXPECT_TRUE(classified) << text;
    fixture.mHost->setFramePainter(nullptr);
}

TEST(KyvMlEndToEndTest, HandDetector_WithoutBoxPriors_LoadsWithStatusMinusOne) {
    test::ScopedTestDir dir;
    const std::string folder = dir.path() + "/";
    for (const char* name : {"model.dlc", "labels.txt"}) {
        std::ifstream in(kModels + "/ssdlite-mobilenet-v2-hands/" + name, std::ios::binary);
        std::ofstream out(folder + name, std::ios::binary);
        out << in.rdbuf();
    }
    MlRig rig;
    rig.start(90, {}, folder);
    EXPECT_EQ(1u, rig.callbacksWith("{\"model\":\"HANDSSSD\",\"version\":\"01.00.000\",\"status\":-1}").size());
}

// The portrait held over the detectors' window, upright for the app's
// orientation: every face-detector run finds its one face where the picture
// has it; the test chart alone gives no face. Each case a test of its own:
// the detector costs seconds a run under the sanitizers, and the cases run
// as CTest suites of their own (framework/ml/framework.cmake).
struct FaceCase {
    const char* name;
    int32_t orientation;
    bool portrait;
};

class KyvMlFaceDetectorTest : public ::testing::TestWithParam<FaceCase> {};

TEST_P(KyvMlFaceDetectorTest, FaceDetector_FindsThePortraitsFace_NoneOnTheChart) {
    const FaceCase& c = GetParam();
    // The portrait's face, forehead to chin and ear to ear (512 x 512 picture).
    const Box kFace{"", 180, 73, 268, 161};
    const test::RgbPicture portrait = test::readPng(std::string(KYV_SKIMAGE_DATA) + "/astronaut.png");
    ASSERT_EQ(portrait.width, 512) << "python3-skimage's astronaut.png is missing";
    MlRig fixture;
    fixture.start(c.orientation, {kSsdMobilenet});
    const ExecWindow window(c.orientation);
    ASSERT_TRUE(window.valid());
    if (c.portrait) {
        fixture.mHost->setFramePainter([&window, &portrait](const sp<KyvPixelFrameData>& frame) {
            window.paint(frame, portrait.rgb, portrait.width, portrait.height, false);
        });
    }
    const auto finished = [&] {
        std::vector<ModelRun> runs = runsOf(fixture.mHost->callbacks(), "SSDMOBILENET");
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const ModelRun& r) { return r.status != 0; }),
                   runs.end());
        return runs;
    };
    ASSERT_TRUE(fixture.streamUntil([&] { return finished().size() >= 2; }));
    const Box face = window.toFrame(kFace.left * ExecWindow::kSide / 512, kFace.top * ExecWindow::kSide / 512,
                                    kFace.right * ExecWindow::kSide / 512, kFace.bottom * ExecWindow::kSide / 512);
    for (const ModelRun& run : finished()) {
        if (!c.portrait) {
            EXPECT_TRUE(run.boxes.empty());
            continue;
        }
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].label, "face");
        EXPECT_GE(iou(run.boxes[0], face), 0.5)
                << run.boxes[0].left << "," << run.boxes[0].top << "," << run.boxes[0].right << ","
                << run.boxes[0].bottom << " against " << face.left << "," << face.top << "," << face.right << ","
                << face.bottom;
    }
    fixture.mHost->setFramePainter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orientations, KyvMlFaceDetectorTest,
                         ::testing::Values(FaceCase{"Portrait90", 90, true}, FaceCase{"Portrait0", 0, true},
                                           FaceCase{"Portrait180", 180, true}, FaceCase{"Portrait270", 270, true},
                                           FaceCase{"Chart90", 90, false}),
                         [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.name); });

// A skin-coloured patch on a grey scene: each hand-detector run gives one
// "hand" box around it, mapped back to the frame for the orientation.
TEST(KyvMlEndToEndTest, HandDetector_BoxesTheSkinPatchOnGrey) {
    struct Case {
        int32_t orientation;
        int32_t left, top, right, bottom;  // the patch in window pixels
    };
    for (const Case c : {Case{90, 120, 105, 180, 165}, Case{0, 101, 52, 183, 131}, Case{270, 190, 170, 280, 260}}) {
        SCOPED_TRACE(c.orientation);
        MlRig fixture;
        fixture.start(c.orientation, {kHandsSsd});
        const ExecWindow window(c.orientation);
        ASSERT_TRUE(window.valid());
        std::vector<uint8_t> scene(size_t(ExecWindow::kSide) * ExecWindow::kSide * 3, 128);
        for (int32_t y = c.top; y < c.bottom; ++y) {
            for (int32_t x = c.left; x < c.right; ++x) {
                uint8_t* p = &scene[(size_t(y) * ExecWindow::kSide + size_t(x)) * 3];
                p[0] = 224;
                p[1] = 172;
                p[2] = 140;
            }
        }
        fixture.mHost->setFramePainter([&window, &scene](const sp<KyvPixelFrameData>& frame) {
            window.paint(frame, scene, ExecWindow::kSide, ExecWindow::kSide, true);
        });
        const auto finished = [&] {
            std::vector<ModelRun> runs = runsOf(fixture.mHost->callbacks(), "HANDSSSD");
            runs.erase(std::remove_if(runs.begin(), runs.end(), [](const ModelRun& r) { return r.status != 0; }),
                       runs.end());
            return runs;
        };
        ASSERT_TRUE(fixture.streamUntil([&] { return finished().size() >= 2; }));
        const Box patch = window.toFrame(c.left, c.top, c.right, c.bottom);
        for (const ModelRun& run : finished()) {
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_EQ(run.boxes[0].label, "hand");
            EXPECT_GE(iou(run.boxes[0], patch), 0.5) << ::testing::PrintToString(fixture.callbacksWith("HANDSSSD"));
        }
        fixture.mHost->setFramePainter(nullptr);
    }
}

// With a face in the frames and gesture capture On, the whole-frame 5 fires
// a gesture capture; a 3 fires none.
TEST(KyvMlEndToEndTest, Gesture_FiveCardFiresAGestureCapture) {
    for (const int32_t digit : {5, 3}) {
        SCOPED_TRACE(digit);
        MlRig fixture;
        fixture.start(90, {kGesture});
        fixture.send("{\"AutoCapture\":{\"type\":2,\"mode\":\"On\"}}");
        fixture.holdCard(digit, 90, true);
        const bool fired = fixture.streamUntil(
                [&] { return !fixture.callbacksWith("\"auto-capture\":{\"type\":2").empty(); }, 40);
        EXPECT_EQ(digit == 5, fired) << ::testing::PrintToString(fixture.callbacksWith("GESTURE_MV1"));
        if (digit == 5) {
            EXPECT_FALSE(fixture.callbacksWith("\"label\":\"five\"").empty());
        }
    }
}

// A snapshot taken as a gesture capture (auto-capture type 2) while the
// gesture model names the 5 takes the frame of that run; later runs, which
// see a 3, leave the sequence's frame showing the 5.
TEST(KyvMlEndToEndTest, Gesture_SequenceKeepsTheFivesFrameAfterLaterRuns) {
    KyvDigitCard five, three;
    ASSERT_TRUE(KyvDigitCard::read(KYV_HELDOUT_DIGITS, 5, five));
    ASSERT_TRUE(KyvDigitCard::read(KYV_HELDOUT_DIGITS, 3, three));
    MlRig fixture;
    fixture.start(90, {kGesture});
    fixture.send("{\"AutoCapture\":{\"type\":2,\"mode\":\"On\"}}");
    fixture.holdCard(5, 90, true);
    ASSERT_TRUE(fixture.streamUntil(
            [&] { return !fixture.callbacksWith("\"auto-capture\":{\"type\":2").empty(); }, 40));

    SequenceManager manager(fixture.mEngine.get());
    Kyv_sequenceParams_t params;
    params.jobId = 7;
    params.autoCaptureType = 2;
    const sp<KyvSequence> sequence = sp<KyvSequence>::make(&manager, params, 1);
    ASSERT_EQ(1u, sequence->getMlAutoCaptureFrames().size());

    // Runs that went through the network (status 0) wrote its work image again.
    const auto finished = [&] {
        const std::vector<ModelRun> runs = runsOf(fixture.mHost->callbacks(), "GESTURE_MV1");
        return std::count_if(runs.begin(), runs.end(), [](const ModelRun& r) { return r.status == 0; });
    };
    fixture.holdCard(3, 90, true);
    const auto before = finished();
    ASSERT_TRUE(fixture.streamUntil([&] { return finished() >= before + 2; }));
    const std::vector<sp<KyvPixelFrameData>>& frames = sequence->getMlAutoCaptureFrames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_LT(cardDistance(frames[0], five), cardDistance(frames[0], three));
    fixture.mHost->setFramePainter(nullptr);
}

}  // namespace
}  // namespace kyv
