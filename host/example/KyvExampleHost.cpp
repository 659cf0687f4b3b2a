// kyv-example-host: runs one camera session of the engine on a product configuration and prints what it reported.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvConfig.h"
#include "KyvDeviceLibraryPath.h"
#include "KyvDigitCard.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvMlModelParametersBase.h"
#include "KyvScenePropertyBase.h"
#include "KyvSimulatedHost.h"
#include "KyvVendorDataReader.h"
#include "KyvSimulatedSensors.h"
#include "kyv_android/LogHook.h"
#include "rapidjson/document.h"

namespace {

struct Arguments {
    std::string config;            // empty: the product document (its colour/mono variant with --mono)
    std::string platform = "kestrel";
    std::string jpeg;
    double seconds = 10.0;
    std::string snapshotScene;  // empty: no snapshot
    bool nonZsl = false;        // the key camera streams full frames non-ZSL before the shot
    std::string outDir;         // empty: the picture stays in the host's directory
    bool wideRange = false;     // upper half of the scene 4x brighter, lower half 6x darker
    float lux = 250.0f;         // scene brightness
    std::string stereo;         // "synthetic" or "motorcycle": a second camera with the pair's right view
    double roll = 0.0;          // degrees the phone is turned about its screen normal
    std::string events;         // an app event batch sent after start; empty: none
    bool bgService = false;     // the snapshot goes to the background service (the host plays it)
    std::string scene;          // "static" or "moving": the textured square; empty: the sweeping white square
    std::string motion = "still";  // the phone: "still", "pan" or "shake"
    bool smile = false;         // the face smiles from frame 30 on
    bool redEye = false;        // eyes at the face's landmarks, red under the flash
    bool blink = false;         // the face blinks until shortly after the snapshot
    double zoom = 1.0;          // the app's zoom: the snapshot's "zoomRatio" and the camera's crop region
    int faces = 1;              // 0: the capture results report no face (a scene without people)
    kyv::Kyv_Rect_t face{};     // --face: the reported face held there (full-frame pixels)
    bool mono = false;          // the second camera is a monochrome one (colour/mono product)
    std::string modelsDir;      // the four model folders: loaded after start, configured On at 200 ms
    int card = -1;              // a held-out digit held before the camera; -1: none
    bool cardWhole = false;     // the card fills the frame instead of the classifier's window
};

// The model folders under --models, by the name the model events use.
const std::pair<const char*, const char*> kModelFolders[] = {
        {"Inception", "inception-v3"},
        {"Ssdmobilenet", "ssd-mobilenet-v1"},
        {"Handsssd", "ssdlite-mobilenet-v2-hands"},
        {"Gesture_mv1", "gesture-mv1"},
};
// The app orientation the example sets, which the card is drawn upright for.
constexpr int32_t kAppOrientation = 90;

// The job id of the app's snapshot.
constexpr uint32_t kSnapshotJobId = 0x70000;

// How long the app waits for the snapshot's picture after streaming.
constexpr double kPictureWaitSeconds = 5.0;
// How long the app waits for the background service's job after streaming.
constexpr double kBgJobWaitSeconds = 60.0;

// A scene name as the app sends it ("NORMAL", "DEPTH_RENDER"): capitals,
// digits and underscores only, so that it goes into the event text as is.
bool isSceneName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// A zoom as the event text carries it ("2.5").
std::string zoomText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3g", zoom);
    return text;
}

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--config FILE] [--platform NAME] [--seconds S] [--jpeg FILE] [--snapshot SCENE]\n"
                 "          [--non-zsl] [--out DIR] [--wide-range] [--lux L] [--stereo synthetic|motorcycle]\n"
                 "          [--roll DEG] [--events BATCH] [--bg-service] [--zoom Z] [--faces 0|1] [--face X,Y,W,H]\n"
                 "          [--scene static|moving] [--motion still|pan|shake] [--smile] [--red-eye] [--blink]\n"
                 "          [--mono] [--models DIR] [--card D[:full]]\n"
                 "  streams a simulated camera (a moving test chart, or frames made from FILE)\n"
                 "  through one engine session and prints what the engine reported; with\n"
                 "  --snapshot, the app takes one snapshot of scene SCENE (NORMAL, HDR, ...) a\n"
                 "  second in and each capture response is printed as it arrives; with\n"
                 "  --non-zsl, the app sets the camera's full-frame streaming mode to non-ZSL\n"
                 "  before the shot, so that the state machines ask the camera for new frames;\n"
                 "  every final picture of the run is printed as \"jpeg: PATH\"; with --out it is\n"
                 "  first copied into DIR and the copy printed, then each ASCII maker note of the\n"
                 "  picture as \"makernote job=0x70000 id=0xTAG text=TEXT\"; --wide-range makes the\n"
                 "  upper half of the scene 4x brighter and the lower half 6x darker than the\n"
                 "  picture, --lux L sets the scene's brightness (0.1 to 100000 lux, default 250);\n"
                 "  --stereo adds a second camera and shows both cameras a stereo pair (a synthetic\n"
                 "  scene, or the motorcycle pair of python3-skimage); each auxiliary item the\n"
                 "  engine hands over is printed as \"auxiliary-data ...\", and with --out a depth\n"
                 "  map is kept there as well; --mono makes the second camera a monochrome one\n"
                 "  (the pair's right view in grey, a stereo pair of its own when --stereo is not\n"
                 "  given) and reads the colour/mono product document unless --config names one;\n"
                 "  each final picture request's vendor data is printed as \"vendor-blocks\n"
                 "  job=0x70000 ids=0xID,...\" (its metadata block ids); --roll DEG turns the still phone of the simulated\n"
                 "  motion sensors by DEG degrees about its screen normal (0: portrait); with --events, the app sends the event\n"
                 "  batch BATCH (the JSON text setEvents takes, {\"params\":[...]}) after start,\n"
                 "  before any snapshot; with --bg-service the snapshot is handed to the\n"
                 "  background service, which the host plays with a background engine of its own\n"
                 "  (the app sets its JPEG size to the camera's full frame first):\n"
                 "  the app waits (at most 60 s) for the job and prints \"bg-job job=0x70000\n"
                 "  status=S jpegs=N jpeg=PATH size=WxH\" (with --out the picture is copied there);\n"
                 "  --scene static|moving shows a textured square a quarter of\n"
                 "  the frame high that stands still or moves right 4 preview pixels a frame across\n"
                 "  the central quarter (the face follows it), --motion still|pan|shake holds the\n"
                 "  phone still, pans it at 0.5 rad/s or shakes it, --smile makes the face smile\n"
                 "  from frame 30 on, --red-eye draws eyes at the face's landmarks and takes the\n"
                 "  flash shot's frame (--snapshot FLASH) brighter with red pupils, --blink makes\n"
                 "  the face blink (blink flag, degree 100) until 150 ms after the snapshot; at the end the foreground analysis of the frames is printed as\n"
                 "  \"fg-analysis analysed=N stats-valid=K subject-motion=S cam-motion=0:a,1:b,2:c\";\n"
                 "  --zoom Z (1 to 10) zooms the app in: the snapshot's\n"
                 "  \"zoomRatio\" is Z, the camera streams with the ZSL crop and reports the\n"
                 "  centred 1/Z of its active array as the snapshot crop region, and a hand\n"
                 "  moves the zoomed picture by sub-pixel steps; --face X,Y,W,H holds the face of\n"
                 "  the capture results at that box of the full frame (pixels); --faces 0 takes the face out of\n"
                 "  the capture results; at the end the last scene mode and the last scene\n"
                 "  property of each kind are printed (\"scene-mode last=N sent=K\",\n"
                 "  \"scene-property type=5 scene=S confidence=C hits=H samples=N\", \"type=1\n"
                 "  format=F text=T\", \"type=6 flat=B\");\n"
                 "  --models DIR loads the models of DIR's four folders (inception-v3,\n"
                 "  ssd-mobilenet-v1, ssdlite-mobilenet-v2-hands, gesture-mv1) after start and\n"
                 "  switches them On at 200 ms; each load and each run is printed as\n"
                 "  \"model-load model=M version=V status=S\" and \"model-results model=M status=S\n"
                 "  ts=T n=N top=LABEL:SCORE\"; --card D[:full] holds a held-out handwritten\n"
                 "  digit D (dark on white) before the camera, upright for the example's\n"
                 "  orientation, over the classifier's window or, with :full, the whole frame\n",
                 program);
}

// The maker notes of a JPEG: the MakerNote entry (0x927C) of the Exif IFD of
// its APP1 block, parsed back; empty when the file has none.
std::vector<kyv::KyvVendorDataReader::Kyv_tiffTag_t> jpegMakerNotes(const std::vector<uint8_t>& jpeg) {
    using Reader = kyv::KyvVendorDataReader;
    std::vector<Reader::Kyv_tiffTag_t> notes;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return notes;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = (static_cast<size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) return notes;
        const size_t body = pos + 4;
        const size_t end = pos + 2 + length;
        pos = end;
        if (jpeg[body - 3] != 0xE1 || end - body < 14) continue;  // APP1 "Exif\0\0" + TIFF
        std::vector<uint8_t> tiff(jpeg.begin() + static_cast<std::ptrdiff_t>(body + 6),
                                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<Reader::Kyv_tiffTag_t> ifd0;
        if (Reader::parseTiff(tiff.data(), tiff.size(), ifd0) != 0) return notes;
        for (const auto& tag : ifd0) {
            if (tag.id != 0x8769 || tag.payload.size() < 4) continue;
            // Read the Exif IFD as if it were the first one.
            for (size_t i = 0; i < 4; ++i) tiff[4 + i] = tag.payload[i];
            std::vector<Reader::Kyv_tiffTag_t> exif;
            if (Reader::parseTiff(tiff.data(), tiff.size(), exif) != 0) return notes;
            for (const auto& entry : exif) {
                if (entry.id == 0x927C) Reader::parseTiff(entry.payload.data(), entry.payload.size(), notes);
            }
        }
        return notes;
    }
    return notes;
}

// A maker-note text on one line: control characters and bytes outside ASCII as escapes.
std::string printable(const std::vector<uint8_t>& payload) {
    std::string out;
    for (uint8_t c : payload) {
        if (c == 0) break;
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// "X,Y,W,H": four decimal numbers, the position not negative, the size above 0.
bool parseFaceBox(const std::string& text, kyv::Kyv_Rect_t& box) {
    int32_t values[4] = {0, 0, 0, 0};
    const char* p = text.c_str();
    const char* const end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, ec] = std::from_chars(p, end, values[i]);
        if (ec != std::errc() || (i < 3 ? (next == end || *next != ',') : next != end)) return false;
        p = next + 1;
    }
    if (values[0] < 0 || values[1] < 0 || values[2] < 1 || values[3] < 1) return false;
    box.left = values[0];
    box.top = values[1];
    box.width = values[2];
    box.height = values[3];
    box.right = box.left + box.width;
    box.bottom = box.top + box.height;
    return true;
}

bool parse(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h") return false;
        if (key == "--non-zsl") {
            args.nonZsl = true;
            continue;
        }
        if (key == "--bg-service") {
            args.bgService = true;
            continue;
        }
        if (key == "--wide-range") {
            args.wideRange = true;
            continue;
        }
        if (key == "--smile") {
            args.smile = true;
            continue;
        }
        if (key == "--red-eye") {
            args.redEye = true;
            continue;
        }
        if (key == "--blink") {
            args.blink = true;
            continue;
        }
        if (key == "--mono") {
            args.mono = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value of %s\n", key.c_str());
            return false;
        }
        const std::string value = argv[++i];
        if (key == "--config") {
            args.config = value;
        } else if (key == "--platform") {
            args.platform = value;
        } else if (key == "--jpeg") {
            args.jpeg = value;
        } else if (key == "--snapshot") {
            if (!isSceneName(value)) {
                std::fprintf(stderr, "bad --snapshot %s\n", value.c_str());
                return false;
            }
            args.snapshotScene = value;
        } else if (key == "--events") {
            if (value.empty()) {
                std::fprintf(stderr, "bad --events: empty batch\n");
                return false;
            }
            args.events = value;
        } else if (key == "--out") {
            std::error_code error;
            if (!std::filesystem::is_directory(value, error)) {
                std::fprintf(stderr, "bad --out %s: not a directory\n", value.c_str());
                return false;
            }
            args.outDir = value;
        } else if (key == "--stereo") {
            if (value != "synthetic" && value != "motorcycle") {
                std::fprintf(stderr, "bad --stereo %s\n", value.c_str());
                return false;
            }
            args.stereo = value;
        } else if (key == "--scene") {
            if (value != "static" && value != "moving") {
                std::fprintf(stderr, "bad --scene %s\n", value.c_str());
                return false;
            }
            args.scene = value;
        } else if (key == "--motion") {
            if (value != "still" && value != "pan" && value != "shake") {
                std::fprintf(stderr, "bad --motion %s\n", value.c_str());
                return false;
            }
            args.motion = value;
        } else if (key == "--faces") {
            if (value != "0" && value != "1") {
                std::fprintf(stderr, "bad --faces %s\n", value.c_str());
                return false;
            }
            args.faces = value == "1" ? 1 : 0;
        } else if (key == "--face") {
            if (!parseFaceBox(value, args.face)) {
                std::fprintf(stderr, "bad --face %s\n", value.c_str());
                return false;
            }
        } else if (key == "--lux") {
            char* end = nullptr;
            const double lux = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(lux >= 0.1 && lux <= 100000.0)) {
                std::fprintf(stderr, "bad --lux %s\n", value.c_str());
                return false;
            }
            args.lux = static_cast<float>(lux);
        } else if (key == "--zoom") {
            char* end = nullptr;
            args.zoom = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(args.zoom >= 1.0 && args.zoom <= 10.0)) {
                std::fprintf(stderr, "bad --zoom %s\n", value.c_str());
                return false;
            }
        } else if (key == "--roll") {
            char* end = nullptr;
            args.roll = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(args.roll >= -360 && args.roll <= 360)) {
                std::fprintf(stderr, "bad --roll %s\n", value.c_str());
                return false;
            }
        } else if (key == "--models") {
            if (value.empty() || value.find('\0') != std::string::npos) {
                std::fprintf(stderr, "bad --models %s\n", value.c_str());
                return false;
            }
            args.modelsDir = value;
        } else if (key == "--card") {
            const std::string digit = value.substr(0, value.find(':'));
            const std::string rest = value.size() > digit.size() ? value.substr(digit.size()) : std::string();
            if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9' || (!rest.empty() && rest != ":full")) {
                std::fprintf(stderr, "bad --card %s\n", value.c_str());
                return false;
            }
            args.card = digit[0] - '0';
            args.cardWhole = !rest.empty();
        } else if (key == "--seconds") {
            char* end = nullptr;
            args.seconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || args.seconds <= 0 || args.seconds > 3600) {
                std::fprintf(stderr, "bad --seconds %s\n", value.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return false;
        }
    }
    return true;
}

// Distinct warning and error lines of the engine, with their counts.
class LogSummary {
public:
    static constexpr int kWarnPriority = 5;

    LogSummary() {
        kyv::android::setLogHook([this](int prio, const std::string& tag, const std::string& msg) {
            if (prio < kWarnPriority) return;
            std::lock_guard<std::mutex> lock(mLock);
            ++mLines[(prio == kWarnPriority ? "W " : "E ") + tag + ": " + msg];
        });
    }
    ~LogSummary() { kyv::android::setLogHook(nullptr); }
    LogSummary(const LogSummary&) = delete;
    LogSummary& operator=(const LogSummary&) = delete;

    void print() {
        std::lock_guard<std::mutex> lock(mLock);
        std::printf("\nwarnings and errors the engine logged (%zu distinct):\n", mLines.size());
        for (const auto& [line, count] : mLines) std::printf("  %4d x %s\n", count, line.c_str());
    }

private:
    std::mutex mLock;
    std::map<std::string, int> mLines;
};

// How often the app samples the newest analysed frame record while streaming.
constexpr int kFrameSampleMs = 10;

// The foreground analysis of the frames, sampled while streaming: the
// newest analysed record, counted once each.
class FgAnalysisTally {
public:
    void sample(kyv::KyvEngine& engine) {
        const std::shared_ptr<kyv::KyvFrameHist> hist = engine.getFrameHist();
        const kyv::sp<kyv::KyvFrameData> record =
                hist != nullptr ? hist->findValidRecentFrameData(kyv::KYV_FRAME_EVENT_FG_ANALYSED) : nullptr;
        if (record == nullptr || record->getData() == nullptr) return;
        const int64_t timestamp = record->getData()->mTimestamp.load();
        if (timestamp == mLast) return;
        mLast = timestamp;
        ++mAnalysed;
        const kyv::sp<kyv::Kyv_Analysis_t>& analysis = record->getData()->mAnalysisData;
        if (analysis == nullptr) return;
        if (analysis->getFrameStats().statsValid == 1) ++mStatsValid;
        const kyv::Kyv_motionScores_t motion = analysis->getMotionScores();
        if (motion.valid != 0) {
            mScoreSum += motion.score;
            ++mScores;
        }
        ++mCamMotion[analysis->getCamMotion().camMotionMode];
    }
    void print() const {
        std::printf("fg-analysis analysed=%d stats-valid=%d subject-motion=%.4f cam-motion=0:%d,1:%d,2:%d\n",
                    mAnalysed, mStatsValid, mScores > 0 ? mScoreSum / mScores : 0.0, count(0), count(1), count(2));
    }

private:
    int count(int32_t mode) const {
        const auto found = mCamMotion.find(mode);
        return found == mCamMotion.end() ? 0 : found->second;
    }

    int64_t mLast = 0;
    int mAnalysed = 0;
    int mStatsValid = 0;
    double mScoreSum = 0.0;
    int mScores = 0;
    std::map<int32_t, int> mCamMotion;
};

const char* statusText(int status) {
    switch (status) {
        case 0: return "OK";
        case 7: return "failed";
        case 8: return "object missing";
        case 14: return "full frame not taken";
        case -19: return "not open";
        case -38: return "not started";
        default: return "other";
    }
}

// The last scene mode the host got, how many it got, and the last scene
// property of each kind.
void printSceneProperties(const kyv::KyvSimulatedHost& host) {
    const std::vector<int32_t> modes = host.sceneModes();
    std::printf("scene-mode last=%d sent=%zu\n", modes.empty() ? 0 : modes.back(), modes.size());
    std::map<int32_t, std::shared_ptr<kyv::KyvScenePropertyBase>> last;
    for (const auto& property : host.sceneProperties()) {
        if (property != nullptr) last[property->getType()] = property;
    }
    for (const auto& [type, property] : last) {
        if (const auto* scenes = dynamic_cast<const kyv::KyvScenePropertyScenes*>(property.get())) {
            for (const kyv::KyvScenePropertyScene_t& scene : scenes->getScenes()) {
                std::printf("scene-property type=%d scene=%d confidence=%d hits=%d samples=%d\n", type,
                            scene.sceneMode, scene.confidence, scene.hits, scene.samples);
            }
        } else if (const auto* barcode = dynamic_cast<const kyv::KyvScenePropertyBarcode*>(property.get())) {
            std::printf("scene-property type=%d format=%s text=%s\n", type, barcode->getFormat().c_str(),
                        barcode->getText().c_str());
        } else if (const auto* flat = dynamic_cast<const kyv::KyvScenePropertyFlatScene*>(property.get())) {
            std::printf("scene-property type=%d flat=%d\n", type, flat->isFlat() ? 1 : 0);
        }
    }
}

// The newest record's biggest preview face beside the face the host sent for
// that frame, and the sizes between which it was mapped.
void printPreviewFace(kyv::KyvEngine& engine, const kyv::KyvSimulatedHost& host) {
    const std::shared_ptr<kyv::KyvFrameHist> hist = engine.getFrameHist();
    const kyv::sp<kyv::KyvFrameData> record =
            hist != nullptr ? hist->findValidRecentFrameData(kyv::KYV_FRAME_EVENT_KEY_RESULT) : nullptr;
    if (record == nullptr) {
        std::printf("preview-face: no frame record\n");
        return;
    }
    const kyv::derived_metadata derived = record->getData()->getDerivedMetadata();
    const kyv::camera_face_t* biggest = nullptr;
    int64_t biggestArea = -1;
    for (const kyv::camera_face_t& face : derived.faces) {
        const int64_t area = static_cast<int64_t>(face.rect[2] - face.rect[0]) * (face.rect[3] - face.rect[1]);
        if (area > biggestArea) {
            biggestArea = area;
            biggest = &face;
        }
    }
    // The host's frame number of the record's timestamp.
    int64_t frame = -1;
    for (const auto& result : host.frameResults()) {
        if (result.timestamp == record->getData()->mTimestamp.load()) frame = result.frameNumber;
    }
    if (!derived.previewFacesValid || biggest == nullptr) {
        std::printf("preview-face frame=%lld: none\n", static_cast<long long>(frame));
        return;
    }
    const kyv::camera_face_t sent = host.faceOf(frame);
    const auto& options = host.getOptions();
    std::printf("preview-face frame=%lld rect=%d,%d,%d,%d host-rect=%d,%d,%d,%d preview=%dx%d active=%dx%d\n",
                static_cast<long long>(frame), biggest->rect[0], biggest->rect[1], biggest->rect[2], biggest->rect[3],
                sent.rect[0], sent.rect[1], sent.rect[2], sent.rect[3], options.previewWidth, options.previewHeight,
                options.fullWidth, options.fullHeight);
}

void printStatusCounts(const char* what, const std::map<int, int>& counts) {
    std::printf("  %s:", what);
    for (const auto& [status, count] : counts) std::printf(" %d x %d (%s)", count, status, statusText(status));
    std::printf("\n");
}

// One line per auxiliary item; a depth map (a JPEG) is written into outDir
// when given. False when a file could not be written.
bool printAuxiliaryItems(const kyv::KyvSimulatedHost& host, const std::string& outDir) {
    bool ok = true;
    int depthMaps = 0;
    for (const auto& item : host.auxiliaryItems()) {
        if (item == nullptr) continue;
        std::vector<uint8_t> bytes;
        if (const auto frame = std::dynamic_pointer_cast<kyv::KyvAuxiliaryFrameData>(item)) bytes = frame->getLuma();
        std::printf("auxiliary-data type=%s format=%s bytes=%d", item->getLabel().c_str(), item->getFormat().c_str(),
                    static_cast<int>(bytes.size()));
        if (const auto render = std::dynamic_pointer_cast<kyv::KyvAuxiliaryDataDepthRender>(item)) {
            std::printf(" effect=%s intensity=%g focus=%d,%d size=%dx%d", render->getEffectName().c_str(),
                        static_cast<double>(render->getIntensity()), render->getFocusX(), render->getFocusY(),
                        render->getImageWidth(), render->getImageHeight());
        }
        if (!outDir.empty() && item->getFormat() == "JPEG" && !bytes.empty()) {
            const std::filesystem::path target =
                    std::filesystem::path(outDir) / ("depthmap-" + std::to_string(++depthMaps) + ".jpg");
            std::ofstream out(target, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (out) {
                std::printf(" file=%s", target.c_str());
            } else {
                std::printf(" file=none (writing %s failed)", target.c_str());
                ok = false;
            }
        }
        std::printf("\n");
    }
    return ok;
}

// One line per job of the background service; its first picture copied
// into outDir when given. False when no job ended or a copy failed.
bool printBgJobs(const kyv::KyvSimulatedHost& host, const std::string& outDir) {
    const kyv::KyvSimulatedBgService* service = host.getBgService();
    const auto results = service != nullptr ? service->results() : std::vector<kyv::KyvSimulatedBgService::Result>{};
    if (results.empty()) {
        std::printf("bg-job: none within %.1f s\n", kBgJobWaitSeconds);
        return false;
    }
    bool ok = true;
    for (const auto& result : results) {
        std::string path = result.jpegPath;
        if (!outDir.empty() && !path.empty()) {
            const std::filesystem::path target = std::filesystem::path(outDir) / std::filesystem::path(path).filename();
            std::error_code error;
            std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, error);
            if (error) {
                std::printf("bg-job: copy to %s failed: %s\n", target.c_str(), error.message().c_str());
                ok = false;
            } else {
                path = target.string();
            }
        }
        std::printf("bg-job job=0x%X status=%d jpegs=%d jpeg=%s size=%dx%d\n", result.jobId, result.status,
                    result.jpegs, path.empty() ? "none" : path.c_str(), result.width, result.height);
        if (result.status != 0) ok = false;
    }
    return ok;
}

// The model callbacks of the run, one line each.
void printModelCallbacks(const kyv::KyvSimulatedHost& host) {
    for (const std::string& text : host.callbacks()) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        if (document.HasParseError() || !document.IsObject() || !document.HasMember("data") ||
            !document["data"].IsObject()) {
            continue;
        }
        const rapidjson::Value& data = document["data"];
        if (data.HasMember("model-load-complete") && data["model-load-complete"].IsObject()) {
            const rapidjson::Value& load = data["model-load-complete"];
            if (!load.HasMember("model") || !load.HasMember("version") || !load.HasMember("status")) continue;
            std::printf("model-load model=%s version=%s status=%d\n", load["model"].GetString(),
                        load["version"].GetString(), load["status"].GetInt());
        } else if (data.HasMember("model-results") && data["model-results"].IsObject()) {
            const rapidjson::Value& run = data["model-results"];
            if (!run.HasMember("model") || !run.HasMember("results") || !run["results"].IsArray()) continue;
            const rapidjson::Value& entries = run["results"];
            std::string top = "-";
            if (!entries.Empty() && entries[0].HasMember("label") && entries[0].HasMember("score")) {
                char score[32];
                std::snprintf(score, sizeof(score), "%.3f", entries[0]["score"].GetDouble());
                top = std::string(entries[0]["label"].GetString()) + ":" + score;
            }
            std::printf("model-results model=%s status=%d ts=%lld n=%u top=%s\n", run["model"].GetString(),
                        run["status"].GetInt(), static_cast<long long>(run["timestamp"].GetInt64()),
                        entries.Size(), top.c_str());
        }
    }
}

// The model events of --models: load the four folders, then switch them On.
void sendModelEvents(kyv::KyvEngine& engine, const std::string& dir) {
    std::string loads;
    std::string configures;
    for (const auto& [model, folder] : kModelFolders) {
        if (!loads.empty()) {
            loads += ",";
            configures += ",";
        }
        loads += std::string("{\"model\":\"") + model + "\",\"parameters\":\"" + dir + "/" + folder + "/\"}";
        configures += std::string("{\"model\":\"") + model +
                      "\",\"mode\":\"On\",\"periodMs\":\"200\",\"priority\":\"-1\",\"performance\":\"-1\"}";
    }
    const std::string load = "{\"params\":[{\"LoadModel\":{\"model-list\":[" + loads + "]}}]}";
    const std::string configure = "{\"params\":[{\"ConfigureModel\":{\"model-list\":[" + configures + "]}}]}";
    std::printf("LoadModel: %d\n", engine.setEvents(load.c_str()));
    std::printf("ConfigureModel: %d\n", engine.setEvents(configure.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse(argc, argv, args)) {
        usage(argv[0]);
        return 2;
    }
    // The program plays the device, whose loader finds every library opened
    // by file name (a new process when LD_LIBRARY_PATH lacked their folders).
    kyv::KyvDeviceLibraryPath::restartWithFolders(argv, KYV_DEVICE_LIBRARY_FOLDERS);
    if (args.config.empty()) args.config = args.mono ? KYV_MONO_CONFIG : KYV_DEFAULT_CONFIG;
    // The monochrome camera is the second camera of a stereo pair.
    if (args.mono && args.stereo.empty()) args.stereo = "synthetic";
    std::ifstream in(args.config, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read configuration %s\n", args.config.c_str());
        return 2;
    }
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    kyv::KyvSimulatedHost::Options options;
    options.jpegPath = args.jpeg;
    options.wideRange = args.wideRange;
    options.lux = args.lux;
    options.stereo = args.stereo;
    options.mono = args.mono;
    options.bgService = args.bgService;
    options.scene = args.scene;
    options.smile = args.smile;
    options.redEye = args.redEye;
    options.zoomRatio = static_cast<float>(args.zoom);
    options.face = args.face;
    kyv::KyvSimulatedHost host(options);
    host.setStreamFaces(args.faces == 1);
    if (!host.isValid()) {
        std::fprintf(stderr,
                     "the simulated camera could not be set up (picture source, stereo pair or private directory)\n");
        return 1;
    }

    std::printf("configuration: %s (platform %s)\n", args.config.c_str(), args.platform.c_str());
    std::printf("picture: %s%s, %.1f lux\n",
                !args.stereo.empty() ? (args.stereo + " stereo pair").c_str()
                                     : (args.jpeg.empty() ? "moving test chart" : args.jpeg.c_str()),
                args.wideRange ? " (wide range)" : "", static_cast<double>(args.lux));
    int exitCode = 0;
    LogSummary logSummary;
    {
        kyv::KyvEngine engine(&host);
        const std::string tuning(128, 't');
        const int init = engine.init(args.platform.c_str(), reinterpret_cast<const uint8_t*>(document.data()),
                                     document.size(), tuning.c_str(), tuning.size());
        std::printf("init: %d\n", init);
        if (init != 0) return 1;
        const int start = engine.start(options.cameraId, host.makeCharacteristics(), "0", true,
                                       host.sensorInfo());
        std::printf("start: %d, ready: %s\n", start, engine.isReadyState() ? "yes" : "no");
        if (start != 0 || !engine.isReadyState()) exitCode = 1;

        const auto [open, previewInit] = host.openSession(&engine);
        std::printf("streamOpen: %d, PreviewInit: %d\n", open, previewInit);
        std::printf("setEvents: %d\n", engine.setEvents(R"({"params":[{"SetOrientation":{"orientation":90}}]})"));
        std::printf("reprocessOpen: %d\n", engine.reprocessOpen(options.cameraId.c_str()));
        if (args.bgService) {
            // The background job's picture takes the app's JPEG size: the camera's full frame.
            const std::string jpegConfig =
                    "{\"params\":[{\"SetJpegConfig\":{\"quality\":95,\"thumbnailQuality\":70,\"jpegWidth\":" +
                    std::to_string(options.fullWidth) + ",\"jpegHeight\":" + std::to_string(options.fullHeight) +
                    ",\"scalerWidth\":0,\"scalerHeight\":0,\"frontMirrorEnabled\":false}}]}";
            std::printf("SetJpegConfig %dx%d: %d\n", options.fullWidth, options.fullHeight,
                        engine.setEvents(jpegConfig.c_str()));
        }
        if (!args.events.empty()) std::printf("setEvents BATCH: %d\n", engine.setEvents(args.events.c_str()));
        if (!args.modelsDir.empty()) sendModelEvents(engine, args.modelsDir);
        if (args.card >= 0) {
            kyv::KyvDigitCard card;
            if (!kyv::KyvDigitCard::read(KYV_HELDOUT_DIGITS, args.card, card)) {
                std::fprintf(stderr, "no held-out digit %d in %s\n", args.card, KYV_HELDOUT_DIGITS);
                return 2;
            }
            // Drawn where the classifier's window sees it.
            std::pair<int32_t, int32_t> exec{299, 299};
            const std::shared_ptr<kyv::KyvConfig> config = engine.getConfig();
            const auto params = config != nullptr ? config->getModelParams(kyv::KYV_ALGO_ML_INCEPTION) : nullptr;
            if (params != nullptr) exec = params->execDim;
            const bool whole = args.cardWhole;
            host.setFramePainter([card, exec, whole](const kyv::sp<kyv::KyvPixelFrameData>& frame) {
                card.paint(frame, exec, kAppOrientation, whole);
            });
            std::printf("card: digit %d%s\n", args.card, whole ? " over the whole frame" : "");
        }
        const float gyro[3] = {0.01f, 0.0f, -0.02f};
        std::printf("newSensorEvent: %d\n", engine.newSensorEvent(4, 0, 3, gyro));

        host.setCaptureResponseListener([](const kyv::KyvSimulatedHost::CaptureResponse& response) {
            std::printf("capture-response job=0x%X event=0x%X scene=%d type=%d instance=%d\n", response.jobId,
                        response.event, response.scene, response.type, response.instance);
            std::fflush(stdout);
        });
        std::printf("streaming for %.1f s ...\n", args.seconds);
        std::fflush(stdout);
        const kyv::KyvSimulatedSensors::Motion motion =
                args.motion == "pan" ? kyv::KyvSimulatedSensors::Motion::kPan
                                     : (args.motion == "shake" ? kyv::KyvSimulatedSensors::Motion::kShake
                                                               : kyv::KyvSimulatedSensors::Motion::kStill);
        kyv::KyvSimulatedSensors sensors(static_cast<float>(args.roll), motion);
        sensors.start(&engine);
        host.setBlinking(args.blink);
        host.startStreaming(&engine);
        double remaining = args.seconds;
        if (!args.snapshotScene.empty()) {
            const double before = remaining < 1.0 ? remaining : 1.0;
            std::this_thread::sleep_for(std::chrono::duration<double>(before));
            remaining -= before;
            if (args.nonZsl) {
                std::vector<std::string> cameras{options.cameraId};
                if (host.isStereo()) cameras.push_back(kyv::KyvSimulatedHost::kAltCameraId);
                for (const std::string& camera : cameras) {
                    const std::string modeBatch = "{\"params\":[{\"SetFullFrameStreamingMode\":{\"cameraId\":\"" +
                                                  camera + "\",\"mode\":1}}]}";
                    std::printf("SetFullFrameStreamingMode camera=%s mode=1: %d\n", camera.c_str(),
                                engine.setEvents(modeBatch.c_str()));
                }
            }
            const auto frames = host.frameResults();
            const int64_t touchUpTime = frames.empty() ? 0 : frames.back().timestamp;
            const std::string scene = args.snapshotScene;
            const std::string batch = "{\"params\":[{\"DoSnapshot\":{\"jobId\":" + std::to_string(kSnapshotJobId) +
                                      ",\"touchUpTime\":" +
                                      std::to_string(touchUpTime) + ",\"sceneMode\":\"" + scene +
                                      "\",\"origSceneMode\":\"" + scene +
                                      "\",\"orientation\":90,\"bgServiceEnabled\":" +
                                      (args.bgService ? "true" : "false") + ",\"zoomRatio\":" + zoomText(args.zoom) +
                                      "}}]}";
            std::printf("DoSnapshot job=0x70000 scene=%s touchUpTime=%lld: %d\n", scene.c_str(),
                        static_cast<long long>(touchUpTime), engine.setEvents(batch.c_str()));
            std::fflush(stdout);
            if (args.blink) {
                // The eyes open between the shot's own frame and the frames after it.
                constexpr double kBlinkAfterSnapshot = 0.15;
                const double blink = remaining < kBlinkAfterSnapshot ? remaining : kBlinkAfterSnapshot;
                std::this_thread::sleep_for(std::chrono::duration<double>(blink));
                remaining -= blink;
                host.setBlinking(false);
            }
        }
        FgAnalysisTally tally;
        const auto streamEnd = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(remaining));
        while (std::chrono::steady_clock::now() < streamEnd) {
            tally.sample(engine);
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameSampleMs));
        }
        if (!args.snapshotScene.empty()) {
            // Pictures may still be on their way: wait a bounded while, streaming
            // on, until the jobs are done (the session's close waits for the
            // host's own reprocessing).
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(kPictureWaitSeconds));
            const kyv::KyvSimulatedBgService* service = host.getBgService();
            const auto pictureReady = [&] {
                return service != nullptr ? !service->results().empty() : !host.jpegFiles().empty();
            };
            while ((!pictureReady() || engine.getNumSequences() != 0) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // The background job runs apart from the session: the service is waited for on its own.
            if (service != nullptr) {
                service->waitForJobs(1, std::chrono::milliseconds(static_cast<int64_t>(kBgJobWaitSeconds * 1000)));
            }
        }
        host.stopStreaming();
        sensors.stop();
        host.setCaptureResponseListener(nullptr);
        host.setFramePainter(nullptr);
        printPreviewFace(engine, host);
        printSceneProperties(host);
        tally.print();
        kyv::Kyv_orientation_t orientation;
        if (engine.getSensorOrientation(orientation)) {
            std::printf("sensor-orientation azimuth=%.1f pitch=%.1f roll=%.1f device=%d\n",
                        static_cast<double>(orientation.azimuth), static_cast<double>(orientation.pitch),
                        static_cast<double>(orientation.roll), orientation.cameraOrientation);
        }

        const auto [previewDeinit, close] = host.closeSession(&engine);
        std::printf("PreviewDeinit: %d, streamClose: %d\n", previewDeinit, close);
        std::printf("stop: %d\n", engine.stop());
        std::printf("deinit: %d\n", engine.deinit());
    }

    if (!args.snapshotScene.empty() && args.bgService) {
        if (!printBgJobs(host, args.outDir)) exitCode = 1;
    } else if (!args.snapshotScene.empty()) {
        const std::vector<std::string> pictures = host.jpegFiles();
        if (pictures.empty()) {
            std::printf("jpeg: none within %.1f s of the session's end\n", kPictureWaitSeconds);
            exitCode = 1;
        }
        // One line for every final picture of the run, oldest first.
        for (const std::string& picture : pictures) {
            if (args.outDir.empty()) {
                std::printf("jpeg: %s\n", picture.c_str());
                continue;
            }
            const std::filesystem::path target =
                    std::filesystem::path(args.outDir) / std::filesystem::path(picture).filename();
            std::error_code error;
            std::filesystem::copy_file(picture, target, std::filesystem::copy_options::overwrite_existing, error);
            if (error) {
                std::printf("jpeg: copy to %s failed: %s\n", target.c_str(), error.message().c_str());
                exitCode = 1;
            } else {
                std::printf("jpeg: %s\n", target.c_str());
                std::ifstream in(target, std::ios::binary);
                const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
                for (const auto& note : jpegMakerNotes(bytes)) {
                    if (note.type != 2) continue;  // ASCII only
                    std::printf("makernote job=0x%X id=0x%04X text=%s\n", kSnapshotJobId, note.id,
                                printable(note.payload).c_str());
                }
            }
        }
    }

    // The metadata blocks of each final picture request's vendor data.
    for (const auto& request : host.finalRequests()) {
        std::string ids;
        for (const uint32_t id : request.blockIds) {
            char text[16];
            std::snprintf(text, sizeof(text), "%s0x%X", ids.empty() ? "" : ",", id);
            ids += text;
        }
        std::printf("vendor-blocks job=0x%X ids=%s\n", request.jobId, ids.c_str());
    }
    if (!printAuxiliaryItems(host, args.outDir)) exitCode = 1;

    const auto frames = host.frameResults();
    std::map<int, int> previewCounts, fullCounts, resultCounts;
    int previewsShown = 0;
    for (const auto& frame : frames) {
        if (frame.previewShown) ++previewsShown;
        ++previewCounts[frame.previewStatus];
        ++fullCounts[frame.fullFrameStatus];
        ++resultCounts[frame.resultStatus];
    }
    std::printf("\nframes streamed: %zu\n", frames.size());
    printStatusCounts("PreviewFrameAvailable", previewCounts);
    std::printf("preview frames=%zu shown=%d\n", frames.size(), previewsShown);
    printStatusCounts("streamProcessImage", fullCounts);
    printStatusCounts("ringBufferPostOnCaptureCompleted", resultCounts);

    std::map<std::string, int> callCounts;
    for (const auto& call : host.calls()) ++callCounts[call.operation];
    std::printf("\nhost services called by the engine:\n");
    if (callCounts.empty()) std::printf("  none\n");
    for (const auto& [operation, count] : callCounts) std::printf("  %-24s %d\n", operation.c_str(), count);
    printModelCallbacks(host);
    std::printf("callbacks: %zu\n", host.callbacks().size());
    for (const auto& text : host.callbacks()) std::printf("  %s\n", text.c_str());
    logSummary.print();
    return exitCode;
}
