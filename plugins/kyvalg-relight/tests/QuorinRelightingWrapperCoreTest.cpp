// Tests of QuorinRelightingWrapperCore over our human-effects library: models, rotation, detection failures, relighting.
#include "QuorinRelightingWrapperCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRelightingThread.h"
#include "KyvScopedTestDir.h"
#include "android/log.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

using Core = QuorinRelightingWrapperCore;
constexpr int32_t kStride = 272;

sp<KyvPixelFrameData> portrait() { return test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kStride); }
sp<KyvPixelFrameData> grey(int32_t side = 256) {
    return test::makeNv12Frame(side, side, side + 16, [](int32_t, int32_t, bool) { return uint8_t{128}; });
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An open file holding junk, then the bytes of model, then junk.
struct ModelInFile {
    int fd = -1;
    int32_t offset = 0, size = 0;
    ModelInFile(const std::string& path, const std::string& model) {
        const std::string junk(37, 'j');
        std::ofstream(path, std::ios::binary) << junk << model << junk;
        fd = open(path.c_str(), O_RDONLY);
        offset = static_cast<int32_t>(junk.size());
        size = static_cast<int32_t>(model.size());
    }
    ~ModelInFile() {
        if (fd >= 0) close(fd);
    }
};

TEST(QuorinRelightingWrapperCoreTest, GetImageRotation_WhenOrientationGiven_GivesTheVendorRotation) {
    const struct {
        int32_t orientation, rotation;
    } cases[] = {{0, 0}, {90, 270}, {180, 180}, {270, 90}, {45, 270}, {-90, 270}, {360, 270}};
    for (const auto& c : cases) EXPECT_EQ(Core::getImageRotation(c.orientation), c.rotation) << c.orientation;
}

// Models come from the application's open files (descriptor, offset, size)
// or, with a descriptor of -1 or a size below 1, from their paths; a missing
// or empty file, and reads that fall short, leave the core not ready.
TEST(QuorinRelightingWrapperCoreTest, Init_WhenModelsGivenByFileOrPath_LoadsWhatTheFilesHold) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string relight = test::writeRelightModel(dir.file("relight.model"));
    const std::string cascadePath = KyvFaceFinder::defaultCascadePath();
    ASSERT_FALSE(cascadePath.empty());
    ModelInFile face(dir.file("face.bin"), fileBytes(cascadePath));
    ModelInFile light(dir.file("light.bin"), fileBytes(relight));
    std::ofstream(dir.file("empty.model")).flush();
    const struct {
        const char* what;
        int32_t faceFd, faceOffset, faceSize;
        std::string facePath;
        int32_t relightFd, relightOffset, relightSize;
        std::string relightPath;
        bool ready;
    } cases[] = {
        {"both from paths", -1, 0, 0, cascadePath, -1, 0, 0, relight, true},
        {"both from open files", face.fd, face.offset, face.size, "", light.fd, light.offset, light.size, "", true},
        {"descriptor with size 0 reads the path", face.fd, face.offset, 0, cascadePath, -1, 0, 0, relight, true},
        {"face model file missing", -1, 0, 0, dir.file("none.xml"), -1, 0, 0, relight, false},
        {"relight model file empty", -1, 0, 0, cascadePath, -1, 0, 0, dir.file("empty.model"), false},
        {"read falls short", face.fd, face.offset, face.size + 1000, "", -1, 0, 0, relight, false},
        {"negative offset", face.fd, -5, face.size, "", -1, 0, 0, relight, false},
        {"relight model does not read", -1, 0, 0, cascadePath, -1, 0, 0, cascadePath, false},
    };
    for (const auto& c : cases) {
        Core core("0", c.faceFd, c.faceOffset, c.faceSize, c.relightFd, c.relightOffset, c.relightSize, c.facePath,
                  c.relightPath, dir.path());
        const int32_t result = core.init(MG_HUM_ABILITY_CAPTURE);
        EXPECT_EQ(result == MG_HUM_OK, c.ready) << c.what;
        EXPECT_EQ(core.isReady(), c.ready) << c.what;
        core.waitUntilInitialized();  // returns at once after an init
    }
}

// A model is read whole whatever its size, from its path as from an open
// file: no bound of the plug-in's own (the files are sparse, so the test
// writes little). A descriptor's range past the end of its file reads
// nothing.
TEST(QuorinRelightingWrapperCoreTest, LoadModel_WhenTheModelIsAbove64MiB_ReadsItWhole) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    constexpr int32_t kOffset = 4;
    constexpr int32_t kSize = (64 << 20) + 16;
    const std::string path = dir.file("large.model");
    {
        std::ofstream(path) << "HEAD";
        std::filesystem::resize_file(path, kOffset + kSize);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(kOffset + kSize - 4);
        file << "TAIL";
    }
    Core core("0", -1, 0, 0, -1, 0, 0, "", "", dir.path());
    auto endsInTail = [](const sp<KyvAdvBuffer>& model) {
        return std::string(reinterpret_cast<const char*>(model->getData()) + model->getSize() - 4, 4) == "TAIL";
    };

    int32_t size = 0;
    const sp<KyvAdvBuffer> fromPath = core.loadModel(path, &size);
    ASSERT_NE(fromPath, nullptr);
    EXPECT_EQ(size, kOffset + kSize);
    EXPECT_EQ(fromPath->getSize(), static_cast<size_t>(kOffset + kSize));
    EXPECT_TRUE(endsInTail(fromPath));

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const sp<KyvAdvBuffer> fromFile = core.loadModel(fd, kOffset, kSize);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getSize(), static_cast<size_t>(kSize));
    EXPECT_TRUE(endsInTail(fromFile));
    {
        test::LogCollector log;
        EXPECT_EQ(core.loadModel(fd, kOffset, kSize + 1), nullptr);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"KYV_QuorinRelighting: loadModel: Read error"}));
    }
    close(fd);
}

// A model descriptor or path that names no regular file is refused by the
// application's key before anything is allocated or read: a device would
// fill the largest size asked for, a FIFO would hold the load for good (here
// it is held open at its other end, so that a plain open returns).
TEST(QuorinRelightingWrapperCoreTest, Init_WhenAModelIsNoRegularFile_RefusesItByKey) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string relight = test::writeRelightModel(dir.file("relight.model"));
    const std::string cascade = KyvFaceFinder::defaultCascadePath();
    ASSERT_FALSE(cascade.empty());
    const std::string fifo = dir.file("model.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fifoEnd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoEnd, 0);
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    const std::string zeroFd = std::to_string(zero);
    const struct {
        const char* what;
        MGHUMAbility ability;
        int32_t faceFd, faceSize;
        std::string facePath;
        int32_t relightFd, relightSize;
        std::string relightPath;
        std::string line;
    } cases[] = {
            {"capture model a device of the largest size", MG_HUM_ABILITY_CAPTURE, zero, kLargest, "", -1, 0, relight,
             "captureModelFd=" + zeroFd},
            {"preview model a device", MG_HUM_ABILITY_PREVIEW, zero, 64, "", -1, 0, relight,
             "previewModelFd=" + zeroFd},
            {"relight model a device of the largest size", MG_HUM_ABILITY_CAPTURE, -1, 0, cascade, zero, kLargest, "",
             "relightModelFd=" + zeroFd},
            {"capture model path a FIFO", MG_HUM_ABILITY_CAPTURE, -1, 0, fifo, -1, 0, relight,
             "captureModelPath=" + fifo},
            {"preview model path a device", MG_HUM_ABILITY_PREVIEW, -1, 0, "/dev/zero", -1, 0, relight,
             "previewModelPath=/dev/zero"},
            {"relight model path a directory", MG_HUM_ABILITY_CAPTURE, -1, 0, cascade, -1, 0, dir.path(),
             "relightModelPath=" + dir.path()},
    };
    for (const auto& c : cases) {
        Core core("0", c.faceFd, 0, c.faceSize, c.relightFd, 0, c.relightSize, c.facePath, c.relightPath, dir.path());
        test::LogCollector log;
        EXPECT_NE(core.init(c.ability), MG_HUM_OK) << c.what;
        EXPECT_FALSE(core.isReady()) << c.what;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                       "KYV_QuorinRelighting: loadModel: " + c.line + " refused: not a regular file",
                                       "KYV_QuorinRelighting: loadAPI: Relighting model load fail"}))
                << c.what;
    }
    close(zero);
    close(fifoEnd);
}

// A missing model gives the load's one error line under the engine's name, a
// negative model offset the failed seek's line before it;
// the detection thread's lines carry no tag.
TEST(QuorinRelightingWrapperCoreTest, Lines_WhenModelMissingOrThreadHasNoCore_AreTheEnginesOwn) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string relight = test::writeRelightModel(dir.file("relight.model"));
    const int32_t saved = gKyvAlgorithmDebugFlags[30].exchange(1);
    {
        test::LogCollector log;
        Core core("0", -1, 0, 0, -1, 0, 0, dir.file("none.xml"), relight, dir.path());
        EXPECT_NE(core.init(MG_HUM_ABILITY_CAPTURE), MG_HUM_OK);
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{"KYV_QuorinRelighting: loadAPI: Relighting model load fail"}));
    }
    {
        ModelInFile face(dir.file("face.bin"), "model bytes");
        test::LogCollector log;
        Core core("0", face.fd, -5, face.size, -1, 0, 0, "", relight, dir.path());
        EXPECT_NE(core.init(MG_HUM_ABILITY_CAPTURE), MG_HUM_OK);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"KYV_QuorinRelighting: loadModel: Seek error",
                                                         "KYV_QuorinRelighting: loadAPI: Relighting model load fail"}));
    }
    {
        auto thread = sp<KyvRelightingThread>::make(nullptr, 10);
        test::LogCollector log;
        thread->handlePreviewFrame(grey());
        const std::vector<test::LogCollector::Entry> entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(entries[0].tag, "");
        EXPECT_EQ(entries[0].message, "handlePreviewFrame mRelighting object null");
    }
    gKyvAlgorithmDebugFlags[30].store(saved);
}

// The faces of the last successful detection survive 15 failed detections;
// the 16th empties the list, and a success starts the count again.
TEST(QuorinRelightingWrapperCoreTest, DetectPreviewImage_WhenDetectionsKeepFailing_EmptiesTheFaceListAtTheSixteenth) {
    test::ScopedTestDir dir;
    auto core = test::coreFromPaths(test::writeRelightModel(dir.file("relight.model")));
    ASSERT_EQ(core->init(MG_HUM_ABILITY_PREVIEW), MG_HUM_OK);
    const sp<KyvPixelFrameData> face = portrait(), none = grey();
    ASSERT_NE(face, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(core->detectPreviewImage(face), MG_HUM_OK);
        ASSERT_EQ(core->getFaceCount(), 1);
        for (int failure = 1; failure <= 15; ++failure) {
            EXPECT_NE(core->detectPreviewImage(none), MG_HUM_OK);
            EXPECT_EQ(core->getFaceCount(), 1) << "after " << failure << " failures";
        }
        EXPECT_NE(core->detectPreviewImage(none), MG_HUM_OK);
        EXPECT_EQ(core->getFaceCount(), 0) << "after 16 failures";
        MGHUMRect rect{};
        EXPECT_FALSE(core->getLargestDetectedFace(&rect));
    }
}

// Capture: the face the detector finds is lit by the model's gain at its
// centre; pixels beyond the light's reach and all chroma keep their values.
TEST(QuorinRelightingWrapperCoreTest, ProcessCaptureImage_WhenPortrait_LightsTheFaceOnly) {
    test::ScopedTestDir dir;
    auto core = test::coreFromPaths(test::writeRelightModel(dir.file("relight.model")));
    ASSERT_EQ(core->init(MG_HUM_ABILITY_CAPTURE), MG_HUM_OK);
    const sp<KyvPixelFrameData> in = portrait(), out = portrait();
    ASSERT_NE(in, nullptr);
    out->getLumaBuffer()->fillBuffer(0);
    ASSERT_EQ(core->updateConfig(MG_HUM_LIGHT_TYPE_SOFT, in->getWidth(), in->getHeight()), MG_HUM_OK);
    ASSERT_EQ(core->processCaptureImage(in, out), MG_HUM_OK);
    MGHUMRect f{};
    ASSERT_TRUE(core->getLargestDetectedFace(&f));

    const uint8_t* before = in->getLumaBuffer()->getData();
    const uint8_t* after = out->getLumaBuffer()->getData();
    const int32_t cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    const int32_t centre = before[cy * kStride + cx];
    EXPECT_NEAR(after[cy * kStride + cx], std::min(255L, std::lround(centre * test::kSoftGain)), 1);
    const double reach = test::kSoftSpread * std::max(f.width, f.height) + 2;
    for (int32_t y = 0; y < in->getHeight(); ++y) {
        for (int32_t x = 0; x < in->getWidth(); ++x) {
            if (std::hypot(x - cx, y - cy) <= reach) continue;
            ASSERT_EQ(after[y * kStride + x], before[y * kStride + x]) << x << "," << y;
        }
    }
    EXPECT_EQ(test::chromaBytes(out), test::chromaBytes(in));
}

// Preview processing on a core whose models did not load leaves the
// output a copy of the input.
TEST(QuorinRelightingWrapperCoreTest, ProcessPreviewImage_WhenCoreNotReady_OutputIsTheInput) {
    test::ScopedTestDir dir;
    auto core = test::coreFromPaths(test::writeRelightModel(dir.file("relight.model")), dir.file("none.xml"));
    EXPECT_NE(core->init(MG_HUM_ABILITY_PREVIEW), MG_HUM_OK);
    const sp<KyvPixelFrameData> in = portrait(), out = portrait();
    ASSERT_NE(in, nullptr);
    out->getLumaBuffer()->fillBuffer(7);
    EXPECT_NE(core->processPreviewImage(in, out), MG_HUM_OK);
    EXPECT_EQ(test::lumaBytes(out), test::lumaBytes(in));
}

}  // namespace
}  // namespace kyv
