// The example program from outside: its help, one clear line and a non-zero exit for each bad input, and its ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "KyvScopedTestDir.h"

namespace kyv {
namespace {

struct ExampleRun {
    int status = -1;  // exit status; 128 + N when ended by signal N
    std::string out;
    std::string err;
    double seconds = 0.0;
};

// Lines of text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The example started with arguments; onLine (if set) sees each line of its
// standard output as it comes, with the child's pid.
template <typename OnLine>
ExampleRun runExample(const std::vector<std::string>& arguments, OnLine onLine) {
    ExampleRun run;
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        std::vector<char*> argv;
        std::string program = KYV_EXAMPLE_HOST;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Standard error is drained by a reader of its own, so that neither pipe fills.
    std::string err;
    std::thread errReader([&err, fd = errPipe[0]] {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof(chunk))) > 0) err.append(chunk, static_cast<size_t>(n));
    });
    std::string pending;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(outPipe[0], chunk, sizeof(chunk))) > 0) {
        run.out.append(chunk, static_cast<size_t>(n));
        pending.append(chunk, static_cast<size_t>(n));
        size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            onLine(pending.substr(0, end), child);
            pending.erase(0, end + 1);
        }
    }
    errReader.join();
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    run.err = err;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
}

ExampleRun runExample(const std::vector<std::string>& arguments) {
    return runExample(arguments, [](const std::string&, pid_t) {});
}

// Writes a small JPEG whose frame header claims 16384 x 16384 pixels.
bool writeHugeJpegHeader(const std::string& path) {
    std::vector<uint8_t> rgb(16 * 16 * 3, 100);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded = tjCompress2(handle, rgb.data(), 16, 48, 16, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    std::vector<uint8_t> bytes(jpeg, jpeg + (encoded ? size : 0));
    tjFree(jpeg);
    tjDestroy(handle);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC0) continue;
        bytes[i + 5] = 0x40;  // height 0x4000
        bytes[i + 6] = 0x00;
        bytes[i + 7] = 0x40;  // width 0x4000
        bytes[i + 8] = 0x00;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return false;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        return std::fclose(out) == 0;
    }
    return false;
}

TEST(KyvExampleHostTest, Help_PrintsOneLinePerOptionOnStandardOutputAndSucceeds) {
    const ExampleRun run = runExample({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines.front().rfind("usage: ", 0), 0u) << lines.front();
    // The options, then the scenes --snapshot takes.
    size_t i = 1;
    for (; i < lines.size() && lines[i].rfind("  --", 0) == 0; ++i) EXPECT_LE(lines[i].size(), 120u) << lines[i];
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i].rfind("scenes of --snapshot: DEFAULT NORMAL HDR ", 0), 0u) << lines[i];
    for (; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 100u) << lines[i];
    EXPECT_NE(run.out.find(" SUPER_NIGHT"), std::string::npos);
    EXPECT_NE(run.out.find("\n  --snapshot SCENE "), std::string::npos);
    // The range it states is the one --log-level takes.
    EXPECT_NE(run.out.find("\n  --log-level N        lowest log priority on stderr, 2 verbose to 7 fatal"),
              std::string::npos)
            << run.out;
    for (const char* level : {"2", "7"}) {
        const ExampleRun bounds = runExample({"--log-level", level, "--seconds", "0", "--help"});
        EXPECT_EQ(bounds.status, 2) << level;
        EXPECT_EQ(bounds.err.rfind("bad --seconds 0: ", 0), 0u) << bounds.err;
    }
}

TEST(KyvExampleHostTest, BadInput_EachGivesOneLineAndAFailingStatusAtOnce) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string huge = dir.file("huge.jpg");
    ASSERT_TRUE(writeHugeJpegHeader(huge));
    const std::string empty = dir.file("empty.json");
    FILE* out = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    struct Case {
        std::vector<std::string> arguments;
        std::string line;  // the one line on standard error, from its start
    };
    const Case cases[] = {
            {{"--x"}, "unknown option --x"},
            {{"--seconds", "2", "--no-such-option", "1"}, "unknown option --no-such-option"},
            {{"--seconds"}, "missing value of --seconds"},
            {{"--seconds", "0"}, "bad --seconds 0: "},
            {{"--snapshot", "PORTRAIT"}, "bad --snapshot PORTRAIT: the engine's scenes are DEFAULT NORMAL HDR "},
            {{"--snapshot", "normal"}, "bad --snapshot normal: the engine's scenes are "},
            {{"--events", "{\"params\":[{\"HdrMode\":\"On\"}"}, "bad --events batch: Missing a comma or ']' "},
            {{"--events", "{\"param\":[]}"}, "bad --events batch: no \"params\" array"},
            {{"--events", "[1,2]"}, "bad --events batch: no \"params\" array"},
            {{"--jpeg", huge}, "bad --jpeg " + huge + ": 16384x16384 pixels, over the limit of 48000000"},
            {{"--jpeg", dir.file("missing.jpg")}, "bad --jpeg " + dir.file("missing.jpg") + ": cannot be read"},
            {{"--out", dir.file("missing")}, "bad --out " + dir.file("missing") + ": not a directory"},
            {{"--save-bg-job"}, "bad --save-bg-job: only with --bg-service"},
            {{"--auto-capture", "--seconds", "1"}, "bad --auto-capture: only with --snapshot"},
            {{"--touch", "10,20,640,480"}, "bad --touch: only with --snapshot"},
            {{"--snapshot", "NORMAL", "--touch", "10,20,0,480"}, "bad --touch 10,20,0,480: X,Y,W,H with a size above 0"},
            {{"--log-level", "9"}, "bad --log-level 9: "},
            {{"--log-level", "1"}, "bad --log-level 1: 2 to 7"},
            {{"--drop-requests", "1001"}, "bad --drop-requests 1001: 0 to 1000"},
            {{"--drop-requests", "-1"}, "bad --drop-requests -1: 0 to 1000"},
            {{"--drop-requests", "2.5"}, "bad --drop-requests 2.5: 0 to 1000"},
            // Files are checked before anything is read: a folder or a
            // device is no picture or document.
            {{"--jpeg", dir.path()}, "bad --jpeg " + dir.path() + ": not a regular file"},
            {{"--jpeg", "/dev/zero"}, "bad --jpeg /dev/zero: not a regular file"},
            {{"--config", dir.path()}, "bad --config " + dir.path() + ": not a regular file"},
            {{"--config", dir.file("missing.json")}, "bad --config " + dir.file("missing.json") + ": cannot be read"},
            {{"--config", empty}, "bad --config " + empty + ": empty"},
            {{"--models", dir.file("missing")}, "bad --models " + dir.file("missing") + ": not a directory"},
            // An option given twice would silently keep only the last.
            {{"--snapshot", "HDR", "--snapshot", "NORMAL"}, "bad --snapshot: given twice"},
            {{"--mono", "--seconds", "1", "--mono"}, "bad --mono: given twice"},
            // The camera reports at most 10 faces.
            {[] {
                 std::vector<std::string> faces;
                 for (int i = 0; i < 11; ++i) faces.insert(faces.end(), {"--face", std::to_string(100 * i) + ",0,50,50"});
                 return faces;
             }(),
             "bad --face 1000,0,50,50: at most 10 faces"},
    };
    for (const Case& c : cases) {
        const ExampleRun run = runExample(c.arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    }
}

// A camera that loses the frames an HDR shot asks for: with none of the
// bracket's frames the HDR shot asks again in a moved window and merges the
// frames that then come; with one of them missing its collection fails. Either
// way the job ends once, with the picture of the shot that had its frames.
TEST(KyvExampleHostTest, DropRequests_WhenTheCameraLosesAShotsFrames_TheShotRetriesOrFailsAndTheJobEndsOnce) {
    struct Case {
        int dropped;
        bool askedAgain;  // the retry asked the camera for frames again
        std::string hdrEnd;    // the HDR state machine's terminal report
        std::string errorLine;
    } cases[] = {
            {4, true, "event=0x8 ",
             "processFrameCollectionComplete: [Hdr State Machine] Best effort retry required ..."},
            {1, false, "event=0x100 ",
             "processRequestFilters: No frames found in request filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        test::ScopedTestDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string dropped = std::to_string(c.dropped);
        const ExampleRun run = runExample({"--snapshot", "HDR", "--wide-range", "--drop-requests", dropped, "--events",
                                           R"({"params":[{"HdrMode":"On"}]})", "--out", dir.path()});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("\ncamera drops the frames of the first " + dropped + " capture requests\n"),
                  std::string::npos)
                << run.out;
        const std::string dropLine = "\ncapture requests dropped: " + dropped + " of ";
        const size_t drops = run.out.find(dropLine);
        ASSERT_NE(drops, std::string::npos) << run.out;
        const int asked = std::atoi(run.out.c_str() + drops + dropLine.size());
        if (c.askedAgain) {
            EXPECT_GT(asked, c.dropped) << run.out;
        } else {
            EXPECT_GE(asked, c.dropped) << run.out;
        }
        EXPECT_NE(run.out.find("\njpeg: " + dir.path() + "/"), std::string::npos) << run.out;
        size_t ends = 0;
        for (const std::string& line : linesOf(run.out)) {
            if (line.rfind("capture-response job=0x70000 event=0x2 ", 0) == 0) ++ends;
        }
        EXPECT_EQ(ends, 1u) << run.out;
        EXPECT_NE(run.out.find("capture-response job=0x70000 " + c.hdrEnd + "scene=2 type=2 "), std::string::npos)
                << run.out;
        EXPECT_NE(run.err.find(c.errorLine), std::string::npos) << run.err;
    }
}

// A face box may reach past the int32 range: it is taken as given, its far
// edges held at the limit, in the capture results and the host's own line.
TEST(KyvExampleHostTest, Face_WhenTheBoxReachesPastTheInt32Range_HoldsItsFarEdgesAtTheLimit) {
    const ExampleRun run = runExample({"--seconds", "1", "--face", "100,100,2147483600,2147483600"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" host-rect=100,100,2147483647,2147483647 "), std::string::npos) << run.out;
}

// --face given again adds a face: the engine's biggest preview face is then
// the second, the first staying the host's own face of the line.
TEST(KyvExampleHostTest, Face_WhenGivenThreeTimes_TheCaptureResultsCarryEachFace) {
    const ExampleRun run = runExample(
            {"--seconds", "1", "--face", "100,100,50,50", "--face", "400,300,300,200", "--face", "900,300,100,100"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" rect=200,150,350,250 host-rect=100,100,150,150 preview=640x480 active=1280x960"),
              std::string::npos)
            << run.out;
}

TEST(KyvExampleHostTest, Events_WhenTheEngineRefusesTheBatch_PrintsItsReasonAndFails) {
    const ExampleRun run = runExample({"--seconds", "1", "--events", "{\"params\":[{\"NoSuchEvent\":{}}]}"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the engine refused --events: KyvEvents: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("streaming for"), std::string::npos) << run.out;
}

TEST(KyvExampleHostTest, BgService_WhenTheSceneHasNoBackgroundJob_PrintsThePictureAndSaysSoAtOnce) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ExampleRun run = runExample({"--seconds", "2", "--snapshot", "NORMAL", "--bg-service", "--out", dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\njpeg: " + dir.path() + "/"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nno background job for scene NORMAL\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("bg-job"), std::string::npos) << run.out;
    // Far below the 60 s a background job is waited for.
    EXPECT_LT(run.seconds, 40.0);
}

TEST(KyvExampleHostTest, Models_WhenNoModelLoads_SaysSoAndFails) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Without --seconds the run ends once every load reported its end.
    const ExampleRun run = runExample({"--models", dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nmodels: 0 of 4 loaded from " + dir.path() + "\n"), std::string::npos) << run.out;
    EXPECT_LT(run.seconds, 60.0);
}

// Switched on, the relighting reads the models the example hands over as
// the app does (the build's model folder, for the device's that this
// machine lacks): no model goes missing, and the shot is relit.
TEST(KyvExampleHostTest, Relighting_WhenSwitchedOn_LoadsTheModelsHandedOverAndRelightsTheShot) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ExampleRun run =
            runExample({"--seconds", "2", "--snapshot", "RELIGHTING", "--out", dir.path(), "--log-level", "3",
                        "--events", R"({"params":[{"RelightingMode":{"relighting-mode":"On"}}]})"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nRelightingFilesParams "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\njpeg: " + dir.path() + "/"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Process Algorithm: RelightingConfig - result 0"), std::string::npos);
    for (const std::string& line : linesOf(run.err)) {
        EXPECT_NE(line.rfind("E/KYV_QuorinRelighting(", 0), 0u) << line;
    }
}

// Relighting models handed over as FIFOs that no one writes (which an open
// for reading waits on for good) or as a device descriptor with the largest
// sizes, and model folders whose files are FIFOs: each is refused by its key
// or path at once, nothing is allocated for the sizes, and the session stops
// and ends.
TEST(KyvExampleHostTest, Models_WhenTheyAreFifosOrADevice_AreRefusedByNameAndTheSessionEnds) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const char* name : {"capture", "preview", "relight"}) {
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
    }
    // Inherited by the example (no close-on-exec), named by its number.
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    const std::string fd = std::to_string(zero);
    const std::string largest = "2147483647";
    const struct {
        const char* what;
        std::string event;
        std::vector<std::string> refused;
    } cases[] = {
            {"paths",
             R"({"RelightingFilesParams":{"captureModelPath":")" + dir.file("capture") + R"(","previewModelPath":")" +
                     dir.file("preview") + R"(","relightModelPath":")" + dir.file("relight") +
                     R"(","cachePath":")" + dir.path() + R"("}})",
             {"captureModelPath=" + dir.file("capture"), "previewModelPath=" + dir.file("preview"),
              "relightModelPath=" + dir.file("relight")}},
            {"descriptors",
             R"({"RelightingFdsParams":{"captureModelFd":)" + fd + R"(,"captureModelOffset":0,"captureModelSize":)" +
                     largest + R"(,"previewModelFd":)" + fd + R"(,"previewModelOffset":0,"previewModelSize":)" +
                     largest + R"(,"relightModelFd":)" + fd + R"(,"relightModelOffset":0,"relightModelSize":)" +
                     largest + R"(,"cachePath":")" + dir.path() + R"("}})",
             {"captureModelFd=" + fd, "previewModelFd=" + fd, "relightModelFd=" + fd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExampleRun run = runExample(
                {"--seconds", "1", "--snapshot", "RELIGHTING", "--out", dir.path(), "--events",
                 R"({"params":[)" + c.event + R"(,{"RelightingMode":{"relighting-mode":"On"}}]})"});
        EXPECT_NE(run.out.find("\nstop: 0\n"), std::string::npos) << run.out;
        for (const std::string& key : c.refused) {
            EXPECT_NE(run.err.find("loadModel: " + key + " refused: not a regular file"), std::string::npos)
                    << key << "\n" << run.err;
        }
        EXPECT_LT(run.seconds, 60.0);
    }
    ::close(zero);

    const std::string models = dir.file("models");
    for (const char* folder : {"inception-v3", "ssd-mobilenet-v1", "ssdlite-mobilenet-v2-hands", "gesture-mv1"}) {
        const std::string path = models + "/" + folder;
        std::filesystem::create_directories(path);
        for (const char* file : {"model.dlc", "model_v2.dlc", "labels.txt", "box_priors.dat"}) {
            ASSERT_EQ(::mkfifo((path + "/" + file).c_str(), 0600), 0);
        }
    }
    const ExampleRun run = runExample({"--models", models});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nmodels: 0 of 4 loaded from " + models + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nstop: 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("bad model file " + models + "/inception-v3/model.dlc"), std::string::npos) << run.err;
    EXPECT_LT(run.seconds, 60.0);
}

// With --no-model-files the example hands the engine neither the relighting
// models nor the scene model: the document's relighting paths stand (the
// device's, which this machine lacks), so the relighting finds no model.
TEST(KyvExampleHostTest, NoModelFiles_WhenRelightingIsOn_TheDocumentsModelPathsStand) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ExampleRun run = runExample({"--no-model-files", "--seconds", "2", "--snapshot", "RELIGHTING", "--out",
                                       dir.path(), "--log-level", "3", "--events",
                                       R"({"params":[{"RelightingMode":{"relighting-mode":"On"}}]})"});
    EXPECT_NE(run.out.find("\nmodel files: none handed over at start\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nRelightingFilesParams "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nFppAISDModelFD "), std::string::npos) << run.out;
    bool modelMissing = false;
    for (const std::string& line : linesOf(run.err)) {
        modelMissing = modelMissing || (line.rfind("E/KYV_QuorinRelighting(", 0) == 0 &&
                                        line.find("): loadAPI: Relighting model load fail") != std::string::npos);
    }
    EXPECT_TRUE(modelMissing) << run.err;
}

// Switched on, the Face++ scene detection builds its classifier from the
// scene model the example hands over by descriptor as the app does, and
// classifies the preview.
TEST(KyvExampleHostTest, AISceneMode_OnTheFaceppDocument_ClassifiesWithTheSceneModelHandedOver) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ExampleRun run = runExample({"--config", KYV_FACEPP_CONFIG, "--mono", "--seconds", "2", "--out", dir.path(),
                                       "--log-level", "3", "--events", R"({"params":[{"AISceneMode":"On"}]})"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nFppAISDModelFD "), std::string::npos) << run.out;
    bool classified = false;
    for (const std::string& line : linesOf(run.err)) {
        classified = classified || (line.rfind("D/KyvFaceppSceneDetectConfig(", 0) == 0 &&
                                    line.find("): process: Scene: ") != std::string::npos);
        const bool modelMissing = line.rfind("E/KyvFaceppSceneDetectWrapper(", 0) == 0 &&
                                  line.find("not ready to load") != std::string::npos;
        EXPECT_FALSE(modelMissing) << line;
    }
    EXPECT_TRUE(classified) << run.err;
}

// Without --seconds the camera streams until the snapshot's picture is
// there, well before the 10 s it would stream at most; every warning and
// error line written on standard error, the background engine's end
// included, is in the summary printed last.
TEST(KyvExampleHostTest, Snapshot_WithoutSeconds_EndsOnceThePictureIsThereAndSummarisesEveryLine) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ExampleRun run = runExample({"--snapshot", "SUPER_NIGHT", "--bg-service", "--out", dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nstreaming until the jobs asked for ended, at most 10.0 s ...\n"), std::string::npos);
    EXPECT_NE(run.out.find("\nbg-job job=0x70000 status=0 jpegs=1 "), std::string::npos) << run.out;
    const size_t streamed = run.out.find("\nframes streamed: ");
    ASSERT_NE(streamed, std::string::npos);
    // 30 frames a second: the 10 s would be 300.
    EXPECT_LT(std::stoi(run.out.substr(streamed + 18)), 290) << run.out.substr(streamed, 40);
    const size_t summary = run.out.find("\nwarnings and errors the engine logged (");
    ASSERT_NE(summary, std::string::npos);
    const std::string summarised = run.out.substr(summary);
    for (const std::string& line : linesOf(run.err)) {
        // "W/Tag(pid:tid): text" is summarised as "W Tag: text".
        const size_t open = line.find('(');
        const size_t close = line.find("): ");
        if (line.size() < 2 || (line[0] != 'W' && line[0] != 'E') || line[1] != '/' || open == std::string::npos ||
            close == std::string::npos) {
            continue;
        }
        const std::string entry = std::string(1, line[0]) + " " + line.substr(2, open - 2) + ": " + line.substr(close + 3);
        EXPECT_NE(summarised.find(" x " + entry + "\n"), std::string::npos) << entry;
    }
}

// A camera whose lux is no finite number (or lies near the float limit):
// the night shot handed to the background service still gives its picture.
// A lux that is no number is taken as absent, with its warning, and the job
// is never told as transferred before it fails.
TEST(KyvExampleHostTest, BgService_WhenTheCamerasLuxIsNotFinite_TheNightJobStillGivesItsPicture) {
    const struct Case {
        const char* lux;
        bool refused;
    } cases[] = {{"nan", true}, {"inf", true}, {"-inf", true}, {"3e38", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lux);
        test::ScopedTestDir dir;
        ASSERT_FALSE(dir.path().empty());
        const ExampleRun run = runExample({"--snapshot", "SUPER_NIGHT", "--bg-service", "--out", dir.path(),
                                           "--result", std::string("KYV_VENDOR_TAG_LUX=") + c.lux});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("\nbg-job job=0x70000 status=0 jpegs=1 "), std::string::npos) << run.out;
        const std::string warning = std::string("getLux: KYV_VENDOR_TAG_LUX=") + c.lux +
                                    " is not a finite number, taken as absent";
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.refused) << run.err.substr(0, 4000);
        EXPECT_EQ(run.err.find("job description not written"), std::string::npos);
        EXPECT_EQ(run.err.find("job description parse failure"), std::string::npos);
    }
}

// The app switches at run time a mode that leaves the night chain the
// document hands to the service one the background engine cannot run: a
// step it does not run added, or the merge of the burst taken away (the
// refiner alone would get the eight frames). The shot runs in the engine
// instead, and the app gets its picture.
TEST(KyvExampleHostTest, BgService_WhenAModeLeavesAChainTheServiceCannotRun_TheNightShotGivesItsPictureHere) {
    const struct Case {
        const char* event;
        const char* why;
    } cases[] = {
            {R"({"BeautificationParams":{"beauty-mode":"On","beauty-level":7}})",
             "algorithm 5 does not run in the background service"},
            {R"({"SelectiveColorParams":{"selective-color-mode":"On"}})",
             "algorithm 12 does not run in the background service"},
            {R"({"SuperNightMode":"Off"})", "algorithm 19 does not take 8 frames in the background service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        test::ScopedTestDir dir;
        ASSERT_FALSE(dir.path().empty());
        const ExampleRun run = runExample({"--snapshot", "SUPER_NIGHT", "--bg-service", "--out", dir.path(),
                                           "--events", std::string(R"({"params":[)") + c.event + "]}"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("\nbg-job: none: state machine 26 ran in the engine (the background service cannot "
                               "run its chain)\njpeg: " +
                               dir.path() + "/"),
                  std::string::npos)
                << run.out;
        EXPECT_NE(run.out.find("id=0x64D0 text=Super Night State Machine\n"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("W/KyvSequence("), std::string::npos);
        EXPECT_NE(run.err.find(std::string("prepareAction: state machine \"Super Night State Machine\": ") + c.why +
                               ": \"bg-process-target\": \"bg-thread\"\n"),
                  std::string::npos)
                << run.err.substr(0, 4000);
        EXPECT_EQ(run.out.find("bg-job job="), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("no background job for scene"), std::string::npos) << run.out;
    }
}

// The app shoots when the engine tells it to: its snapshot answers the
// smiling face's auto-capture callback with the callback's type and the
// frame that triggered it, and the shot is the auto capture's.
TEST(KyvExampleHostTest, AutoCapture_WhenTheSmileTriggersTheCallback_TheSnapshotAnswersItWithItsTypeAndFrame) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string portrait = (std::filesystem::path(KYV_EXAMPLE_HOST).parent_path() / "portrait.jpg").string();
    const ExampleRun run =
            runExample({"--snapshot", "NORMAL", "--auto-capture", "--smile", "--jpeg", portrait, "--out", dir.path(),
                        "--events", R"({"params":[{"AutoCapture":{"type":1,"mode":"On"}}]})"});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t answered = run.out.find("\nauto-capture callback type=1 refTimestampNs=");
    ASSERT_NE(answered, std::string::npos) << run.out;
    const size_t shot = run.out.find("\nDoSnapshot job=0x70000 scene=NORMAL ");
    ASSERT_NE(shot, std::string::npos) << run.out;
    EXPECT_LT(answered, shot);
    // The engine's callback carried the same frame.
    const std::string reference = run.out.substr(answered + 45, run.out.find('\n', answered + 1) - answered - 45);
    EXPECT_NE(run.out.find("\"type\":1,\"action\":1,\"refTimestampNs\":" + reference + "}"), std::string::npos)
            << reference;
    EXPECT_NE(run.out.find("id=0x64D0 text=Auto-Capture State Machine\n"), std::string::npos) << run.out;
}

// Stopped while the shot still waits for frames the camera dropped: the
// session's close ends the job, and the app hears its end once.
TEST(KyvExampleHostTest, Signal_WhenAShotStillWaitsForItsFrames_ItsJobIsReportedEndedOnce) {
    bool sent = false;
    const ExampleRun run = runExample({"--seconds", "600", "--snapshot", "SUPER_NIGHT", "--drop-requests", "1000"},
                                      [&](const std::string& line, pid_t child) {
                                          if (!sent && line.rfind("capture-response job=0x70000 event=0x10 ", 0) == 0) {
                                              ::kill(child, SIGINT);
                                              sent = true;
                                          }
                                      });
    ASSERT_TRUE(sent) << run.out;
    size_t ends = 0;
    for (const std::string& line : linesOf(run.out)) {
        if (line.rfind("capture-response job=0x70000 event=0x2 ", 0) == 0) ++ends;
    }
    EXPECT_EQ(ends, 1u) << run.out;
    EXPECT_LT(run.seconds, 60.0);
}

TEST(KyvExampleHostTest, Signal_WhenTheSessionIsStopped_RemovesTheFrameFolderAndKeepsThePictures) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::string frames;
        std::string pictures;
        bool sent = false;
        // Stopped once the snapshot's job reported its end (capture event
        // 0x2, its pictures written), long before the 600 s end.
        const ExampleRun run = runExample({"--seconds", "600", "--snapshot", "NORMAL"},
                                   [&](const std::string& line, pid_t child) {
                                       if (line.rfind("frame folder: ", 0) == 0) {
                                           frames = line.substr(14, line.find(" (") - 14);
                                       } else if (line.rfind("pictures: ", 0) == 0) {
                                           pictures = line.substr(10);
                                       } else if (!sent && line.rfind("capture-response job=0x70000 event=0x2 ", 0) == 0) {
                                           ::kill(child, signal);
                                           sent = true;
                                       }
                                   });
        ASSERT_TRUE(sent) << run.out << run.err;
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("stopped by signal " + std::to_string(signal) + ": frame folder removed"),
                  std::string::npos)
                << run.err;
        ASSERT_FALSE(frames.empty());
        ASSERT_FALSE(pictures.empty());
        EXPECT_FALSE(std::filesystem::exists(frames));
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(pictures)) kept.push_back(entry.path());
        EXPECT_FALSE(kept.empty());
        for (const auto& picture : kept) {
            EXPECT_NE(run.out.find("\njpeg: " + picture.string() + "\n"), std::string::npos) << run.out;
        }
        std::filesystem::remove_all(pictures);
        EXPECT_LT(run.seconds, 120.0);
    }
}

}  // namespace
}  // namespace kyv
