// Tests of the four models over a fake runtime: model files and load statuses, one run from the newest preview frame with the boxes mapped back, the gesture model's face gate and attached image.
#include "KyvMlModelGestureMV1.h"
#include "KyvMlModelHandsSsd.h"
#include "KyvMlModelInception.h"
#include "KyvMlModelSsdMobilenet.h"

#include <atomic>
#include <cfloat>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvMlLog.h"
#include "KyvMlFramework.h"
#include "KyvMlNnApiSnpe.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedTestDir.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"
#include "KyvTestFrames.h"
#include "android/log.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

using test::LogCollector;

// Binding version under which the fake is registered and which paramsWith asks for by default. A
// model that asks for another version, such as 1.40, finds no binding.
constexpr const char* kFakeVersion = "fake-runtime";

// What the fake runtime was given and answers: one valid box at the exec
// window's origin, 10 x 20 pixels.
struct FakeModelRuntime {
    // The runtime is reached through a table of plain function pointers, so its state is static
    // and shared by the tests of this file; SetUp puts the switches and counters back through
    // reset.
    static inline bool loadFails = false;
    static inline int32_t executeStatus = 0;
    static inline int loads = 0;
    static inline int executes = 0;
    static inline std::string type, model, priors;
    static inline std::vector<std::string> layers, tensors;
    static inline std::vector<unsigned long> dims;
    static inline bool flag = false;
    static inline int window[5] = {};  // width, height, left, top, stride
    static inline float score = 0.9f;   // of the one result

    // The texts are copied, so a test can compare them after the caller's strings are gone. They
    // are assigned to std::string and must not be null: a model without priors hands over an empty
    // text.
    static void* load(const char* m, const char*, const char* p, const char* t, std::vector<std::string> l,
                      std::vector<unsigned long> d, int, int, bool f, int, bool) {
        ++loads;
        model = m;
        priors = p;
        type = t;
        layers = std::move(l);
        dims = std::move(d);
        flag = f;
        // The handle is a heap int that stands for the loaded network; null tells the caller that
        // the load failed.
        return loadFails ? nullptr : new int(1);
    }
    static void setLogging(void*, bool) {}
    static int32_t execute(void*, std::vector<sp<KyvAdvBuffer>>, std::vector<sp<KyvAdvBuffer>>, int w, int h, int l,
                           int t, int s, const std::vector<std::string>& names, float) {
        // Counted before the hold and before the status is chosen, so a cancelled or failed run
        // counts as one that reached the runtime.
        ++executes;
        int values[5] = {w, h, l, t, s};
        std::copy(values, values + 5, window);
        tensors = names;
        // The hold comes before executeStatus: a held run answers KYV_CANCELED whatever status the
        // test has set.
        if (holdRuns) {
            holdUntilCancelled();
            return KYV_CANCELED;
        }
        return executeStatus;
    }
    static Kyv_Model_Results_t* getResults(void*) {
        // A new record for each call, of which the fake keeps no pointer. The box is relative to
        // the exec window, so mapping it back has to add the window's origin and undo the
        // downscale.
        auto* record = new Kyv_Model_Results_t();
        Kyv_Model_Results_t::Kyv_Model_Result_t entry;
        entry.label = "x";
        entry.score = score;
        entry.boundingValid = true;
        entry.bounding = {0, 0, 10, 20, 10, 20};
        record->results.push_back(entry);
        return record;
    }
    // The cast must name the type that load allocated. Deleting null does nothing, so the handle
    // of a failed load would do no harm.
    static void unload(void* handle) { delete static_cast<int*>(handle); }
    static void reset() {
        // What the last load and execute recorded (type, dims, window and so on) stays, so it is
        // to be read after a new load or run. Call this while no run is held: the gate flags are
        // written here without gateLock.
        loadFails = false;
        executeStatus = 0;
        loads = executes = 0;
        score = 0.9f;
        holdRuns = false;
        running = cancelled = false;
    }

    // With holdRuns, an execute waits (as a long network would) until cancel
    // is called, then answers KYV_CANCELED; the test waits until it runs.
    static void cancel(void*) {
        std::lock_guard<std::mutex> lock(gateLock);
        // The flag stays set until reset, so a cancel that comes before the wait is not lost: the
        // predicate is true at once.
        cancelled = true;
        gate.notify_all();
    }
    static void holdUntilCancelled() {
        // Setting running wakes waitRunning. The wait then gives up gateLock while it sleeps,
        // which lets cancel take the lock and set its flag.
        std::unique_lock<std::mutex> lock(gateLock);
        running = true;
        gate.notify_all();
        gate.wait(lock, [] { return cancelled; });
    }
    static void waitRunning() {
        std::unique_lock<std::mutex> lock(gateLock);
        // The predicate is tested first, so this returns at once if the run is already held. Both
        // waits share one condition variable, hence notify_all on either side.
        gate.wait(lock, [] { return running; });
    }
    // Atomic because execute reads it without gateLock; running and cancelled are changed under
    // the lock once a run is held.
    static inline std::atomic<bool> holdRuns{false};
    static inline std::mutex gateLock;
    static inline std::condition_variable gate;
    static inline bool running = false;
    static inline bool cancelled = false;
};

// The entries are matched by position, so their order must follow the table's declaration. The
// bindings are given a pointer to it, and at namespace scope it outlives the models of the tests.
const KyvMlNnApiSnpeWrapperFuncTable_t kModelRuntimeTable{
        &FakeModelRuntime::load,       &FakeModelRuntime::setLogging, &FakeModelRuntime::execute,
        &FakeModelRuntime::getResults, &FakeModelRuntime::unload,     &FakeModelRuntime::cancel};

class ModelRuntimeFactory : public KyvMlNnApiFactory {
public:
    // The arguments are ignored: which API and version lead here is settled by the registration in
    // SetUpTestSuite.
    std::unique_ptr<KyvMlNnApiBase> create_unique(KyvMlModelExecApi_e, std::string) override {
        return std::make_unique<KyvMlNnApiSnpe>(&kModelRuntimeTable);
    }
};

// An engine with a configuration, a frame history holding one preview
// record (1280 x 960) and the simulated host for callbacks.
class ModelEngine : public KyvMlEngineIntf {
public:
    // The members are initialised before this body, so the history exists. Eight records are more
    // than any test here adds, and the first one, at 1000, has no face.
    ModelEngine() {
        history->setFrameHistMaxSize(8);
        addPreview(1000, false);
    }
    // The interface asks for a non-const pointer from a const method, hence the cast; host itself
    // is not a const object.
    KyvAbstractServicesIntf* getHost() const override { return const_cast<KyvSimulatedHost*>(&host); }
    std::shared_ptr<KyvConfig> getConfig() const override { return config; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return history; }
    bool getMlPreviewState(int32_t& state) override {
        // A test changes previewState to stop the preview; the answer true says that the state is
        // known.
        state = previewState;
        return true;
    }
    bool getSensorOrientation(Kyv_orientation_t& orientation) override {
        // Just this field is filled. A test sets it to -1 to play a sensor queue that has had no
        // reading yet.
        orientation.cameraOrientation = sensorOrientation;
        return true;
    }
    // A newer preview record (flat grey of value), with a face or none.
    void addPreview(int64_t ts, bool face, uint8_t value = 100) {
        auto record = sp<KyvFrameData>::make("0");
        // Record and frame get the same time, which later shows up as the results' timestamp.
        // Callers pass rising times, so the record added last is also the newest.
        record->getData()->mTimestamp.store(ts);
        sp<KyvPixelFrameData> frame = test::makeFlatFrame(value, 1280, 960);
        frame->setTimestamp(ts);
        record->getData()->setPreviewFrameIfAbsent(frame);
        if (face) {
            camera_face_t f{};
            // The rectangle is left, top, right, bottom: a face of 200 x 200 units. Without a face
            // the list is not touched at all.
            f.rect[0] = 100;
            f.rect[1] = 100;
            f.rect[2] = 300;
            f.rect[3] = 300;
            record->getData()->addPreviewFaces({f});
        }
        // The events are marked before the record enters the history, so it is complete when a
        // model looks for a preview with its metadata.
        record->setProcessedEvents(KyvMlFramework::kMaskPreviewWithMeta);
        history->addFrameData(record);
    }

    KyvSimulatedHost host{KyvSimulatedHost::Options{}};
    std::shared_ptr<KyvConfig> config = std::make_shared<KyvConfig>();
    std::shared_ptr<KyvFrameHist> history = std::make_shared<KyvFrameHist>(nullptr);
    int32_t previewState = KyvMlFramework::kPreviewFlowing;
    int32_t sensorOrientation = 270;
};

// A folder with the files every model reads, ending with a separator.
struct ModelFolder {
    ModelFolder() {
        // The gesture model loads model_v2.dlc, the other three model.dlc, and the hands model
        // also takes box_priors.dat. One line of content is enough, as the fake runtime opens none
        // of them.
        for (const char* name : {"model.dlc", "model_v2.dlc", "labels.txt", "box_priors.dat"}) {
            std::FILE* f = std::fopen(dir.file(name).c_str(), "w");
            std::fputs("x\n", f);
            std::fclose(f);
        }
    }
    // The separator is needed because the model appends the file name directly: /a/b would give
    // /a/bmodel.dlc.
    std::string path() const { return dir.path() + "/"; }
    test::ScopedTestDir dir;
};

template <typename Params>
std::shared_ptr<const Params> paramsWith(const char* version = kFakeVersion, std::pair<int32_t, int32_t> dim = {300, 300}) {
    auto params = std::make_shared<Params>();
    params->enabled = true;
    params->execHw = KYV_ML_EXEC_HW_CPU;
    params->execApi = KYV_ML_EXEC_API_SNPE;
    params->execVersion = version;
    params->execDim = dim;
    params->threshold = 0.5f;
    // 100000000 ns are 100 ms, the same period that request asks for by default.
    params->periodNs = 100000000;
    // Called last, when the threshold and the period above are already in place.
    params->initDynamicParams();
    return params;
}

Kyv_Model_t request(Kyv_Model_e model, const std::string& parameters, int32_t periodMs = 100) {
    Kyv_Model_t r;
    r.model = model;
    r.mode = 1;
    r.periodMs = periodMs;
    r.priority = 1;
    r.performance = 4;
    // For a load this is the folder of the model files; the tests leave it empty for configure and
    // unload.
    r.parameters = parameters;
    return r;
}

class KyvMlModelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, because the registration keeps a pointer to the factory beyond this function.
        static ModelRuntimeFactory factory;
        KyvMlNnApiBase::registerType(KYV_ML_EXEC_API_SNPE, kFakeVersion, &factory);
    }
    void SetUp() override {
        // The fake's state is static and would otherwise carry over from the test before.
        FakeModelRuntime::reset();
        engine.host.callbacks();
    }
    // Loads and configures a model from the folder.
    template <typename Model>
    void loadAndConfigure(Model& model, Kyv_Model_e id) {
        // Load comes first, with the folder, then configure with empty parameters. ASSERT_EQ
        // returns without a value, so this helper has to be void.
        Kyv_Model_t load = request(id, folder.path());
        ASSERT_EQ(KYV_OK, model.load(load));
        Kyv_Model_t configure = request(id, "");
        ASSERT_EQ(KYV_OK, model.configure(configure));
    }
    // init .. updateResults as the framework runs them; the first status
    // other than 0, or 0.
    static int32_t run(KyvMlModelBase& model) {
        // A phase runs if the one before gave 0. updateResults is called on both paths, so a
        // failed run reports to the client too; its own status is dropped there in favour of the
        // first failure.
        int32_t status = model.init();
        if (status == 0) status = model.prepare();
        if (status == 0) status = model.process();
        if (status == 0) return model.updateResults(KYV_ML_RESULTS_VALID);
        model.updateResults(KYV_ML_RESULTS_INVALID);
        return status;
    }
    std::string lastCallback() {
        const std::vector<std::string> all = engine.host.callbacks();
        // back() on an empty vector is undefined. The empty text makes a find give npos, so a
        // missing callback fails the check.
        return all.empty() ? std::string() : all.back();
    }

    ModelEngine engine;
    // Declared after engine, whose address it takes, so it is built later and destroyed earlier.
    // The order of these members matters.
    KyvMlFramework framework{&engine, nullptr};
    ModelFolder folder;
};

TEST_F(KyvMlModelsTest, Load_StatusByFolderAndRuntime) {
    struct Case {
        const char* what;
        std::string folder;
        bool runtimeFails;
        const char* version;
        int32_t status;
    };
    const std::string dir = folder.path();
    // The length 2 keeps the NUL in the text; without it the literal would end after the slash and
    // the folder would be merely a doubled slash before a good path. As a C string the text would
    // end at that NUL.
    const Case cases[] = {
            {"files present", dir, false, kFakeVersion, KYV_OK},
            {"no trailing separator", dir.substr(0, dir.size() - 1), false, kFakeVersion, KYV_OBJECT_MISSING},
            {"empty folder text", "", false, kFakeVersion, KYV_OBJECT_MISSING},
            {"folder text with a NUL", std::string("/\0", 2) + dir, false, kFakeVersion, KYV_OBJECT_MISSING},
            {"network not loaded by the runtime", dir, true, kFakeVersion, KYV_OBJECT_MISSING},
            {"no binding for the version", dir, false, "1.40", KYV_OBJECT_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCollector logs;
        // Reset comes first, since it would clear the loadFails set on the next line.
        FakeModelRuntime::reset();
        FakeModelRuntime::loadFails = c.runtimeFails;
        // A new model for each case, so isLoaded cannot be left true by the case before.
        auto model = sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>(c.version));
        Kyv_Model_t load = request(KYV_MODEL_IMAGE_CLASSIFICATION, c.folder);
        EXPECT_EQ(c.status, model->load(load));
        EXPECT_EQ(c.status == KYV_OK, model->isLoaded());
    }
}

// A folder's model or labels file that is no regular file is a bad file:
// a FIFO (held open at its other end here, so that a plain open returns
// rather than waits), a directory, a link to a device.
TEST_F(KyvMlModelsTest, Load_WhenAFolderFileIsNoRegularFile_FailsWithTheBadFileLine) {
    struct Case {
        const char* what;
        const char* name;
        const char* kind;
        const char* line;
    };
    const Case cases[] = {
            {"model is a FIFO", "model.dlc", "fifo", "bad model file"},
            {"model is a directory", "model.dlc", "dir", "bad model file"},
            {"model links to a device", "model.dlc", "device", "bad model file"},
            {"labels are a FIFO", "labels.txt", "fifo", "bad label file"},
            {"labels link to a device", "labels.txt", "device", "bad label file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFolder odd;
        const std::string path = odd.dir.file(c.name);
        // ModelFolder has already made a regular file of this name, and mkfifo, mkdir and symlink
        // fail on an existing path.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        int otherEnd = -1;
        if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            // On Linux a FIFO opened for both reading and writing needs no peer, so this returns
            // at once. The descriptor stays open until after the load.
            otherEnd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(otherEnd, 0);
        } else if (std::string(c.kind) == "dir") {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else {
            // The link is resolved to a character device whose content has no end, so a reader
            // that goes on to the end of the file would not finish.
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        }
        LogCollector logs;
        FakeModelRuntime::reset();
        auto model = sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>());
        Kyv_Model_t load = request(KYV_MODEL_IMAGE_CLASSIFICATION, odd.path());
        EXPECT_EQ(KYV_OBJECT_MISSING, model->load(load));
        EXPECT_FALSE(model->isLoaded());
        // The file is refused before the runtime gets its path; 580 then expects exactly one line
        // with the reason and the full path.
        EXPECT_EQ(0, FakeModelRuntime::loads);
        EXPECT_EQ(1u, logs.countContaining(std::string(c.line) + " " + path));
        if (otherEnd >= 0) ::close(otherEnd);
    }
}

TEST_F(KyvMlModelsTest, Load_TwiceLoadsTheNetworkOnce) {
    auto model = sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>());
    Kyv_Model_t load = request(KYV_MODEL_IMAGE_CLASSIFICATION, folder.path());
    ASSERT_EQ(KYV_OK, model->load(load));
    // Created after the first load, so it holds what the second one warns about. The repeated load
    // succeeds without reaching the runtime, and the count stays 1.
    LogCollector warnings(ANDROID_LOG_WARN);
    EXPECT_EQ(KYV_OK, model->load(load));
    EXPECT_EQ(1, FakeModelRuntime::loads);
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"KyvMlModelInception: load: model already loaded Inception V3(48)"});
}

TEST_F(KyvMlModelsTest, Destroy_WhenTheWrapperHoldsABinding_Warns) {
    for (const char* version : {kFakeVersion, "1.40"}) {
        SCOPED_TRACE(version);
        auto model = sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>(version));
        Kyv_Model_t load = request(KYV_MODEL_IMAGE_CLASSIFICATION, folder.path());
        // The statuses are left unchecked because the load fails for 1.40, which is the case
        // without a binding.
        model->load(load);
        model->unload(load);
        // Set up after load and unload, so the lines compared come from the destruction alone.
        LogCollector warnings(ANDROID_LOG_WARN);
        // Dropping the reference destroys the model and its wrapper here, while the collector
        // listens. The unload before it did not release the binding, hence the warning for the
        // fake version.
        model.clear();
        // The std::string makes this a comparison of texts; two const char pointers would be
        // compared by address.
        const bool bound = std::string(version) == kFakeVersion;
        EXPECT_EQ(warnings.lines(), bound ? std::vector<std::string>{"KyvMlModelInceptionWrapper: ~KyvMlModelWrapper: "
                                                                     "warning: NN API was not previously destroyed"}
                                          : std::vector<std::string>{});
    }
}

// What each model hands the runtime at load and at execute.
TEST_F(KyvMlModelsTest, EachModel_GivesTheRuntimeItsNetwork) {
    // The gesture model needs a face on the newest record; the other three run on the same frame.
    engine.addPreview(2000, true);
    struct Case {
        sp<KyvMlModelBase> model;
        Kyv_Model_e id;
        const char* type;
        std::string modelFile;
        std::string priors;
        std::vector<unsigned long> dims;
        bool flag;
        // The number of output tensor names handed over at execute, three for the object detector
        // and one for the others.
        size_t tensors;
    };
    const std::string dir = folder.path();
    const std::vector<unsigned long> three{300, 300, 3};
    // The first two dimensions come from execDim, 300 x 300 by default. The gesture model differs
    // in its file, its 224 x 224 window and a fourth dimension in front.
    Case cases[] = {
            {sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>()),
             KYV_MODEL_IMAGE_CLASSIFICATION, "classifier", "model.dlc", "", three, false, 1},
            {sp<KyvMlModelSsdMobilenet>::make(&framework, paramsWith<KyvMlModelSsdMobilenetParameters>()),
             KYV_MODEL_OBJECT_DETECTION, "ssd-mobilenet-v1", "model.dlc", "", three, true, 3},
            {sp<KyvMlModelHandsSsd>::make(&framework, paramsWith<KyvMlModelHandsSsdParameters>()),
             KYV_MODEL_HAND_DETECTION, "ssdlite-mobilenet-v2-hands", "model.dlc", dir + "box_priors.dat", three,
             true, 1},
            {sp<KyvMlModelGestureMV1>::make(&framework,
                                            paramsWith<KyvMlModelGestureMV1Parameters>(kFakeVersion, {224, 224})),
             KYV_MODEL_GESTURE, "binary", "model_v2.dlc", "", {1, 224, 224, 3}, false, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        Kyv_Model_t load = request(c.id, dir);
        ASSERT_EQ(KYV_OK, c.model->load(load));
        // These records are overwritten by the next load, so they are compared before the loop
        // moves on.
        EXPECT_EQ(FakeModelRuntime::type, c.type);
        EXPECT_EQ(FakeModelRuntime::model, dir + c.modelFile);
        EXPECT_EQ(FakeModelRuntime::priors, c.priors);
        EXPECT_EQ(FakeModelRuntime::dims, c.dims);
        EXPECT_EQ(FakeModelRuntime::flag, c.flag);
        Kyv_Model_t configure = request(c.id, "");
        ASSERT_EQ(KYV_OK, c.model->configure(configure));
        // The tensor names are recorded by execute, so they can be checked after the run and not
        // after the load.
        EXPECT_EQ(KYV_OK, run(*c.model));
        EXPECT_EQ(FakeModelRuntime::tensors.size(), c.tensors);
        EXPECT_NE(lastCallback().find(R"("status":0)"), std::string::npos) << lastCallback();
    }
}

// One run: the runtime reads the centred window with the inference width as
// stride; the box at the window's origin comes back in source pixels.
TEST_F(KyvMlModelsTest, Run_MapsTheWindowAndBoxesToTheSourceFrame) {
    engine.config->setDeviceOrientation(270);
    auto model = sp<KyvMlModelSsdMobilenet>::make(&framework, paramsWith<KyvMlModelSsdMobilenetParameters>());
    loadAndConfigure(*model, KYV_MODEL_OBJECT_DETECTION);
    ASSERT_EQ(KYV_OK, run(*model));
    // 1280 x 960 downscaled to 640 x 480, kept unturned at 270 degrees.
    const int expected[5] = {300, 300, 170, 90, 640};
    EXPECT_TRUE(std::equal(expected, expected + 5, FakeModelRuntime::window));
    const Kyv_Model_Results_t& results = model->getOutParams()->results;
    EXPECT_TRUE(model->getOutParams()->valid);
    EXPECT_EQ(KYV_MODEL_OBJECT_DETECTION, results.model);
    EXPECT_EQ("01.00.000", results.version);
    // The time of the record that the engine's constructor added.
    EXPECT_EQ(1000, results.timestamp);
    ASSERT_EQ(1u, results.results.size());
    // The box at 0, 0 of the window is at 170, 90 of the inference image. The source is twice as
    // large, which gives 340, 180, and 10 x 20 becomes 20 x 40.
    const Kyv_Rect_t box = results.results[0].bounding;
    EXPECT_EQ((std::vector<int32_t>{340, 180, 20, 40}), (std::vector<int32_t>{box.left, box.top, box.width, box.height}));
    EXPECT_EQ(340, results.footprint.left);
    // The whole window in source pixels: 300 x 2 = 600, starting at the same left edge as the box.
    EXPECT_EQ(600, results.footprint.width);
    EXPECT_NE(lastCallback().find(R"("model":"SSDMOBILENET","version":"01.00.000","status":0)"), std::string::npos)
            << lastCallback();
}

// Before the sensor queue's first reading (orientation -1) the boxes are
// mapped back by the orientation the frame was prepared for, not lost.
TEST_F(KyvMlModelsTest, Run_BeforeTheFirstSensorReading_MapsBoxesByTheAppOrientation) {
    // -1 is none of the turns 0, 90, 180 or 270, so the 270 degrees set in the configuration have
    // to serve for the boxes too.
    engine.sensorOrientation = -1;
    engine.config->setDeviceOrientation(270);
    auto model = sp<KyvMlModelSsdMobilenet>::make(&framework, paramsWith<KyvMlModelSsdMobilenetParameters>());
    loadAndConfigure(*model, KYV_MODEL_OBJECT_DETECTION);
    ASSERT_EQ(KYV_OK, run(*model));
    const Kyv_Model_Results_t& results = model->getOutParams()->results;
    ASSERT_EQ(1u, results.results.size());
    // The same numbers as with a sensor reading of 270, since both orientations describe the same
    // turn.
    const Kyv_Rect_t box = results.results[0].bounding;
    EXPECT_EQ((std::vector<int32_t>{340, 180, 20, 40}), (std::vector<int32_t>{box.left, box.top, box.width, box.height}));
    EXPECT_EQ(340, results.footprint.left);
    EXPECT_EQ(600, results.footprint.width);
}

TEST_F(KyvMlModelsTest, Run_FailuresAndTheirStatuses) {
    LogCollector logs;
    auto model = sp<KyvMlModelInception>::make(&framework, paramsWith<KyvMlModelInceptionParameters>());
    EXPECT_EQ(KYV_NOT_READY, model->prepare()) << "not loaded";
    Kyv_Model_t unload = request(KYV_MODEL_IMAGE_CLASSIFICATION, "");
    EXPECT_EQ(KYV_INVALID_OPERATION, model->unload(unload)) << "never loaded";
    loadAndConfigure(*model, KYV_MODEL_IMAGE_CLASSIFICATION);
    // Stays set for the runs below until the next reset.
    FakeModelRuntime::executeStatus = KYV_INVALID_OPERATION;
    EXPECT_EQ(KYV_INVALID_OPERATION, run(*model)) << "the runtime's failure is not reported as success";
    // The client gets -1 for this failure, as it does for a cancelled gesture run.
    EXPECT_NE(lastCallback().find(R"("status":-1)"), std::string::npos) << lastCallback();
    // The runtime is still set to fail with another status, so KYV_FRAMES_MISSING shows that the
    // run ended before reaching it.
    engine.previewState = 1;
    EXPECT_EQ(KYV_FRAMES_MISSING, run(*model)) << "no preview frame while the preview is not flowing";
    EXPECT_EQ(KYV_OK, model->unload(unload));
    // After an unload the model is back to the state before its first load, though the runs in
    // between failed.
    EXPECT_EQ(KYV_NOT_READY, model->prepare());
    // A model can be built without parameters; it is the load that refuses, even with a good
    // folder.
    auto bare = sp<KyvMlModelInception>::make(&framework, nullptr);
    Kyv_Model_t load = request(KYV_MODEL_IMAGE_CLASSIFICATION, folder.path());
    EXPECT_EQ(KYV_OBJECT_MISSING, bare->load(load));
}

// A cancel from another thread reaches the network running now, without the
// model mutex that run holds: the run ends cancelled, not failed, and no
// later run reaches the network.
TEST_F(KyvMlModelsTest, CancelAsync_DuringARun_EndsItCancelledAndNoLaterRunReachesTheNetwork) {
    auto model = sp<KyvMlModelSsdMobilenet>::make(&framework, paramsWith<KyvMlModelSsdMobilenetParameters>());
    loadAndConfigure(*model, KYV_MODEL_OBJECT_DETECTION);
    ASSERT_EQ(KYV_OK, model->init());
    ASSERT_EQ(KYV_OK, model->prepare());
    // Set before the worker starts, so its execute is certain to hold.
    FakeModelRuntime::holdRuns = true;
    LogCollector logs(ANDROID_LOG_WARN);
    // Written by the worker and read after join, which orders the two accesses, so no atomic is
    // needed.
    int32_t status = KYV_OK;
    std::thread worker([&] { status = model->process(); });
    // Without this wait the cancel could come before the network runs, and the test would cover
    // the early refusal instead of a running network.
    FakeModelRuntime::waitRunning();
    model->cancelAsync();
    worker.join();
    EXPECT_EQ(KYV_CANCELED, status);
    EXPECT_EQ(1, FakeModelRuntime::executes);

    // The cancel does not stop a new prepare; process is where the run is refused.
    ASSERT_EQ(KYV_OK, model->prepare());
    EXPECT_EQ(KYV_CANCELED, model->process());
    // The status alone would not tell: the gate is already open, so a run that reached the fake
    // would also answer KYV_CANCELED. The unchanged count is the proof.
    EXPECT_EQ(1, FakeModelRuntime::executes) << "refused before the runtime";
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(KyvMlModelsTest, Gesture_RunsOnlyWithAFaceOnTheNewestFrame) {
    auto model = sp<KyvMlModelGestureMV1>::make(&framework,
                                                paramsWith<KyvMlModelGestureMV1Parameters>(kFakeVersion, {224, 224}));
    loadAndConfigure(*model, KYV_MODEL_GESTURE);
    // The constructor's record has no face, so the run is cancelled before the network, yet a
    // callback is still sent.
    EXPECT_EQ(KYV_CANCELED, run(*model));
    EXPECT_EQ(0, FakeModelRuntime::executes);
    EXPECT_NE(lastCallback().find(R"("model":"GESTURE_MV1")"), std::string::npos);
    EXPECT_NE(lastCallback().find(R"("status":-1)"), std::string::npos);
    engine.addPreview(2000, true, 200);
    EXPECT_EQ(KYV_OK, run(*model));
    EXPECT_EQ(1, FakeModelRuntime::executes);
    // The record with a face at 2000 is still in the history, but it is not searched for: the
    // newer one without a face cancels the run.
    engine.addPreview(3000, false);
    EXPECT_EQ(KYV_CANCELED, run(*model)) << "the newest record decides";
}

// The debug dump of a gesture run names its files by the network's score in
// percent: whatever the runtime answers, a score beyond any integer is held
// at the limit and one that is no number counts as 0.
TEST_F(KyvMlModelsTest, Gesture_DumpOfAScoreBeyondAnyInteger_NamesTheHeldPercent) {
    // The percent is the score times 100: 0.5 gives 50, and 3e9 gives 3e11, far above the int
    // limit 2147483647. Converting such a value, an infinity or a NaN to int is undefined in C++,
    // so the limits have to be applied before the conversion.
    const struct {
        float score;
        const char* percent;
    } cases[] = {
            {0.5f, "50"},
            {3e9f, "2147483647"},
            {-3e9f, "-2147483648"},
            {FLT_MAX, "2147483647"},
            {std::numeric_limits<float>::infinity(), "2147483647"},
            {std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    auto model = sp<KyvMlModelGestureMV1>::make(&framework,
                                                paramsWith<KyvMlModelGestureMV1Parameters>(kFakeVersion, {224, 224}));
    loadAndConfigure(*model, KYV_MODEL_GESTURE);
    engine.addPreview(2000, true, 200);
    test::ScopedDebugMask mask(0, KYV_LOGML_STATE);
    // A property value holds at most 91 characters: a short folder of its own.
    const std::string dumps =
            (std::filesystem::temp_directory_path() / ("kyv-gesture-" + std::to_string(std::random_device{}()))).string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        // True means that the folder was newly made, so it also proves that the case before
        // removed its own and that the files listed below come from this run.
        ASSERT_TRUE(std::filesystem::create_directories(dumps));
        ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", dumps.c_str()), 0);
        ASSERT_EQ(__system_property_set("debug.kyv.gesture.dump", "1"), 0);
        FakeModelRuntime::score = c.score;
        // The status is kept and asserted after the clean-up; an assert here would leave the
        // properties and the folder behind for later tests.
        const int32_t status = run(*model);
        android::resetSystemProperties();
        std::vector<std::string> texts;
        for (const std::string& name : test::listDirectory(dumps)) {
            // The length is tested first: with a shorter name the unsigned subtraction would wrap
            // and compare would throw.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) texts.push_back(name);
        }
        std::filesystem::remove_all(dumps);
        ASSERT_EQ(KYV_OK, status);
        ASSERT_EQ(texts.size(), 1u);
        const std::string ending = "_" + std::string(c.percent) + ".txt";
        // rfind from position 0 tests for a prefix; 2000 is the time of the preview frame. The
        // ending is then _50.txt for the first case and _-2147483648.txt for the third.
        EXPECT_EQ(texts[0].rfind("gesture_2000_", 0), 0u) << texts[0];
        EXPECT_EQ(texts[0].compare(texts[0].size() - ending.size(), ending.size(), ending), 0) << texts[0];
    }
}

// The attached image is the 224 x 224 network input as 4:2:0, a copy that a
// later run does not change.
TEST_F(KyvMlModelsTest, Gesture_AttachesACopyOfItsInputImage) {
    auto model = sp<KyvMlModelGestureMV1>::make(&framework,
                                                paramsWith<KyvMlModelGestureMV1Parameters>(kFakeVersion, {224, 224}));
    loadAndConfigure(*model, KYV_MODEL_GESTURE);
    engine.addPreview(2000, true, 200);
    ASSERT_EQ(KYV_OK, run(*model));
    // The vector and its references are copied, so the first image stays alive when the next run
    // writes new results.
    const std::vector<sp<KyvPixelFrameData>> frames = model->getOutParams()->results.frames;
    ASSERT_EQ(1u, frames.size());
    const sp<KyvPixelFrameData> image = frames[0];
    EXPECT_EQ(224, image->getWidth());
    EXPECT_EQ(224, image->getHeight());
    // The copy carries the time of the preview it was made from.
    EXPECT_EQ(2000, image->getTimestamp());
    EXPECT_NEAR(200, image->getLumaBuffer()->getData()[0], 2);
    engine.addPreview(3000, true, 40);
    ASSERT_EQ(KYV_OK, run(*model));
    // This shows that the second run did overwrite the work buffer. An image that shared its
    // memory would now read 40 instead of 200.
    EXPECT_NEAR(40, model->getWrapper()->getWorkBuffer()->getData()[0], 2);
    EXPECT_NEAR(200, image->getLumaBuffer()->getData()[0], 2) << "the first run's image kept its pixels";
}

// The preparation hands the network its image with U/V chroma pairs
// whatever the preview's order, so the attached copy is an NV12 frame: an
// NV21 preview of V 200 and U 50 gives U 50 first in each pair.
TEST_F(KyvMlModelsTest, Gesture_AttachedImageOfAnNv21Preview_IsNv12) {
    auto model = sp<KyvMlModelGestureMV1>::make(&framework,
                                                paramsWith<KyvMlModelGestureMV1Parameters>(kFakeVersion, {224, 224}));
    loadAndConfigure(*model, KYV_MODEL_GESTURE);
    // Built by hand, since addPreview makes flat frames of a single value. The time 2000 puts it
    // ahead of the constructor's record.
    auto record = sp<KyvFrameData>::make("0");
    record->getData()->mTimestamp.store(2000);
    sp<KyvPixelFrameData> preview =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, 1280, 960, 1280);
    ASSERT_TRUE(preview != nullptr);
    preview->setTimestamp(2000);
    preview->getLumaBuffer()->fillBuffer(100);
    uint8_t* vu = preview->getChromaBuffer()->getData();
    // NV21 stores V before U. The bound i + 1 keeps the second write inside the buffer if its size
    // were odd.
    for (size_t i = 0; i + 1 < preview->getChromaBuffer()->getSize(); i += 2) {
        vu[i] = 200;
        vu[i + 1] = 50;
    }
    record->getData()->setPreviewFrameIfAbsent(preview);
    // Without a face the gesture run would be cancelled and no image attached.
    camera_face_t face{};
    face.rect[0] = 100;
    face.rect[1] = 100;
    face.rect[2] = 300;
    face.rect[3] = 300;
    record->getData()->addPreviewFaces({face});
    record->setProcessedEvents(KyvMlFramework::kMaskPreviewWithMeta);
    engine.history->addFrameData(record);

    ASSERT_EQ(KYV_OK, run(*model));
    const std::vector<sp<KyvPixelFrameData>> frames = model->getOutParams()->results.frames;
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(KYV_COLOR_SPACE_NV12, frames[0]->getColorSpace());
    // The chroma is the same over the whole frame, so the first pair stands for the rest, whatever
    // the turn and scaling did.
    const uint8_t* pairs = frames[0]->getChromaBuffer()->getData();
    // A chroma plane copied in the preview's order would give 200 here and 50 next.
    EXPECT_NEAR(50, pairs[0], 2);
    EXPECT_NEAR(200, pairs[1], 2);
}

}  // namespace
}  // namespace kyv
