// kyv-example-host: runs one camera session of the engine on a product configuration and prints what it reported.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <turbojpeg.h>

#include "KyvAutoCaptureParameters.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvBGAnalysisThread.h"
#include "KyvBgAnalysis.h"
#include "KyvBgFaceAnalysis.h"
#include "Kyv_AgeGenderResults_t.h"
#include "KyvBufferTypes.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvConfig.h"
#include "KyvDeviceLibraryPath.h"
#include "KyvDigitCard.h"
#include "KyvEngine.h"
#include "KyvEventHandlerThread.h"
#include "KyvEvents.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvFrameSource.h"
#include "KyvInputFile.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvJsonUtils.h"
#include "KyvMetadataOverride.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"
#include "Kyv_StateMachine_config_t.h"
#include "KyvMlModelParametersBase.h"
#include "KyvSceneModelFile.h"
#include "KyvScenePropertyBase.h"
#include "KyvSimulatedHost.h"
#include "KyvVendorDataReader.h"
#include "KyvSimulatedSensors.h"
#include "kyv_android/LogHook.h"
#include "rapidjson/document.h"
#include "rapidjson/error/en.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace {

struct Arguments {
    std::string config;            // empty: the product document (its colour/mono variant with --mono)
    std::string platform = "kestrel";
    std::string jpeg;
    double seconds = 10.0;
    bool secondsGiven = false;  // false: the camera streams until the asked-for jobs ended
    std::string snapshotScene;  // empty: no snapshot
    bool autoCapture = false;   // the snapshot answers the engine's first auto-capture callback
    kyv::Kyv_Rect_t touch{};    // --touch: the touch region sent before the snapshot (size 0: none)
    bool nonZsl = false;        // the key camera streams full frames non-ZSL before the shot
    std::string outDir;         // empty: a new folder that stays, made when a snapshot is asked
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
    std::vector<kyv::Kyv_Rect_t> moreFaces;  // --face given again: the faces reported after it
    bool mono = false;          // the second camera is a monochrome one (colour/mono product)
    std::string modelsDir;      // the four model folders: loaded after start, configured On at 200 ms
    int card = -1;              // a held-out digit held before the camera; -1: none
    bool cardWhole = false;     // the card fills the frame instead of the classifier's window
    bool saveBgJob = false;     // keep the background job's description and frames in the pictures folder
    bool noModelFiles = false;  // the app hands over no relighting or scene model at start
    std::string logLevel;       // --log-level; empty: KYV_LOG_LEVEL, or info
    int droppedRequests = 0;    // the camera drops the frames of the first this many capture requests
    // --result, --characteristic, --calibration: values the camera reports in place of its own.
    std::vector<kyv::KyvMetadataOverride> resultValues;
    std::vector<kyv::KyvMetadataOverride> characteristicValues;
    std::vector<kyv::KyvCalibrationOverride> calibrationValues;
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

// The frames the camera streams before the app's snapshot, at the least
// (a second of them).
constexpr size_t kFramesBeforeSnapshot = 30;
// How long the camera streams without --seconds: until the jobs asked for
// ended, at most this long (this long when none was asked for).
constexpr double kDefaultSeconds = 10.0;
// How long the app waits, at most, after streaming, for the snapshot's job to
// end with its pictures: the job's last steps (a depth map, a merge) may run
// on the background snapshot-process thread, at the background priority,
// which a busy machine starves for seconds on end.
constexpr double kPictureWaitSeconds = 60.0;
// How long the camera streams, at most, for the frames before the snapshot,
// after the time asked for: a busy machine streams them slowly.
constexpr double kFramesWaitSeconds = 60.0;
// How long the camera streams on, at most, after the time asked for, until
// every model's load has reported its end and each loaded model its first
// results: the models load and run on workers at the background priority,
// which a busy machine starves for seconds on end.
constexpr double kModelWaitSeconds = 120.0;
// How long the camera streams on, at most, after the time asked for, until
// the app's first auto-capture callback, with --smile and the smile auto
// capture On: the smile is found by the background face analysis, which a
// busy machine runs late.
constexpr double kAutoCaptureWaitSeconds = 60.0;
// The most capture requests --drop-requests drops: beyond every retry of a
// shot.
constexpr int kMaxDroppedRequests = 1000;
// The largest configuration document read (the engine's own limit on one
// document).
constexpr size_t kMaxConfigBytes = 4u * 1024u * 1024u;
// The models of --models.
constexpr size_t kModelCount = std::size(kModelFolders);
// How long the app waits for the background service's job after streaming.
constexpr double kBgJobWaitSeconds = 60.0;

// A zoom as the event text carries it ("2.5").
std::string zoomText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3g", zoom);
    return text;
}

// One option of the command line: its name, the value it takes (empty for a
// switch) and one line of help.
struct OptionSpec {
    const char* name;
    const char* value;
    const char* help;
};

constexpr OptionSpec kOptions[] = {
        {"--help", "", "print this list and exit"},
        {"--config", "FILE", "the product configuration (default config/kyv-product.json; --mono: its colour/mono variant)"},
        {"--platform", "NAME", "the platform name given to init (default kestrel)"},
        {"--seconds", "S", "stream S seconds, at most 3600 (default: until the jobs asked for ended, at most 10)"},
        {"--snapshot", "SCENE", "the app takes one snapshot of SCENE a second in (the scenes: below)"},
        {"--auto-capture", "", "with --snapshot: the snapshot answers the first auto-capture callback, its type and frame"},
        {"--touch", "X,Y,W,H", "with --snapshot: the app's touch at X,Y of a WxH view (TouchROI), stream locked, then the shot"},
        {"--out", "DIR", "copy the pictures into DIR (default: a new folder that stays, printed at the start)"},
        {"--jpeg", "FILE", "the camera sees the picture of FILE, centre-cropped to its frames (default: a test chart)"},
        {"--non-zsl", "", "full frames streamed non-ZSL before the shot, so that the shot asks for new frames"},
        {"--wide-range", "", "the upper half of the scene 4x brighter, the lower half 6x darker"},
        {"--lux", "L", "the scene's brightness, 0.1 to 100000 lux (default 250)"},
        {"--stereo", "PAIR", "a second camera; both see a stereo pair: synthetic or motorcycle"},
        {"--mono", "", "the second camera is a monochrome one (colour/mono product document), seeing --jpeg too"},
        {"--roll", "DEG", "the still phone turned by DEG degrees about its screen normal"},
        {"--events", "BATCH", "the app sends the event batch BATCH ({\"params\":[...]}) after start"},
        {"--bg-service", "", "the snapshot goes to the background service the host plays"},
        {"--save-bg-job", "", "with --bg-service: keep the job description and its frames for kyv-backproc-run"},
        {"--no-model-files", "", "the app hands over no relighting or scene model at start (the document's paths stand)"},
        {"--zoom", "Z", "the app zooms in, 1 to 10 (crop region, ZSL crop, a hand's sub-pixel shifts)"},
        {"--faces", "0|1", "0: the capture results report no face"},
        {"--face", "X,Y,W,H", "the reported face held at that box of the full frame (pixels; repeatable: up to 10 faces)"},
        {"--scene", "KIND", "a textured square that stands still (static) or moves (moving)"},
        {"--motion", "KIND", "the phone held still, panned or shaken: still, pan or shake"},
        {"--smile", "", "the face smiles from frame 30 on"},
        {"--red-eye", "", "eyes drawn at the face's landmarks, red pupils in the flash shot's frame"},
        {"--blink", "", "the face blinks until 150 ms after the snapshot"},
        {"--models", "DIR", "load the four model folders of DIR after start and switch them On; a snapshot waits for results"},
        {"--card", "D[:full]", "the held-out digit D held before the camera (:full over the whole frame)"},
        {"--drop-requests", "N", "the camera drops the frames of the engine's first N capture requests (0 to 1000)"},
        {"--log-level", "N", "lowest log priority on stderr, 2 verbose to 7 fatal: 3 debug, 4 info (default), 5 warning"},
        {"--result", "KEY=VALUE",
         "every capture result carries VALUE at KEY, NAME[:TYPE][[INDEX]]; empty: INDEX values (repeatable)"},
        {"--characteristic", "KEY=VALUE", "every camera's characteristics carry VALUE at KEY, as --result (repeatable)"},
        {"--calibration", "KEY=VALUE", "the stereo calibration line KEY reads VALUE (repeatable; --stereo or --mono)"},
};

// The options that may be given more than once, each adding a value.
bool isRepeatable(const std::string& name) {
    return name == "--result" || name == "--characteristic" || name == "--calibration" || name == "--face";
}

const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The engine's scene names, space-separated.
std::string sceneList() {
    std::string names;
    for (const std::string& name : kyv::KyvEvents::sceneModeNames()) names += (names.empty() ? "" : " ") + name;
    return names;
}

// The options, one line each, then the scenes --snapshot takes, in lines of
// at most 100 characters.
void printHelp(const char* program) {
    std::printf("usage: %s [OPTION]...\n", program);
    for (const OptionSpec& option : kOptions) {
        const std::string head = std::string(option.name) + (*option.value != '\0' ? " " : "") + option.value;
        std::printf("  %-20s %s\n", head.c_str(), option.help);
    }
    std::string line = "scenes of --snapshot:";
    for (const std::string& name : kyv::KyvEvents::sceneModeNames()) {
        if (line.size() + 1 + name.size() > 100) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += " " + name;
    }
    std::printf("%s\n", line.c_str());
}

// The batch of --events checked as the engine reads it: one JSON object
// (the bounded parse) whose "params" is an array of one-member objects.
// Empty when it is; the reason otherwise.
std::string eventsBatchError(const std::string& batch) {
    rapidjson::Document document;
    kyv::Kyv_jsonParseOptions_t options;
    options.maxDepth = kyv::KyvEvents::kMaxDepth;
    options.validateUtf8 = true;
    kyv::Kyv_jsonParseError_t error;
    if (!kyv::KyvJsonUtils::parseDocument(batch, document, options, error)) {
        if (error.tooDeep) return "nested deeper than " + std::to_string(kyv::KyvEvents::kMaxDepth);
        return std::string(rapidjson::GetParseError_En(static_cast<rapidjson::ParseErrorCode>(error.code))) +
               " at offset " + std::to_string(error.offset);
    }
    if (!document.IsObject() || !document.HasMember("params") || !document["params"].IsArray()) {
        return "no \"params\" array";
    }
    for (const auto& element : document["params"].GetArray()) {
        if (!element.IsObject() || element.MemberCount() != 1) {
            return "each element of \"params\" is one {\"EventName\":...}";
        }
    }
    return {};
}

// The trigger type and the reference timestamp (the frame that triggered
// it) of the first auto-capture callback among callbacks, as the app reads
// them to shoot; false when none is there or none carries both as integers.
bool firstAutoCapture(const std::vector<std::string>& callbacks, int64_t& type, int64_t& refTimestampNs) {
    for (const std::string& text : callbacks) {
        rapidjson::Document document;
        kyv::Kyv_jsonParseOptions_t options;
        options.maxDepth = kyv::KyvEvents::kMaxDepth;
        kyv::Kyv_jsonParseError_t error;
        if (!kyv::KyvJsonUtils::parseDocument(text, document, options, error) || !document.IsObject()) continue;
        const auto kind = document.FindMember("type");
        const auto data = document.FindMember("data");
        if (kind == document.MemberEnd() || !kind->value.IsString() ||
            std::string(kind->value.GetString()) != "AUTO_CAPTURE" || data == document.MemberEnd() ||
            !data->value.IsObject()) {
            continue;
        }
        const auto body = data->value.FindMember("auto-capture");
        if (body == data->value.MemberEnd() || !body->value.IsObject()) continue;
        const auto trigger = body->value.FindMember("type");
        const auto reference = body->value.FindMember("refTimestampNs");
        if (trigger == body->value.MemberEnd() || !trigger->value.IsInt64() ||
            reference == body->value.MemberEnd() || !reference->value.IsInt64()) {
            continue;
        }
        type = trigger->value.GetInt64();
        refTimestampNs = reference->value.GetInt64();
        return true;
    }
    return false;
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
    // The far edges of a box reaching past the int32 range are held at its limit.
    box.right = kyv::kyvInt32Saturated(static_cast<int64_t>(box.left) + box.width);
    box.bottom = kyv::kyvInt32Saturated(static_cast<int64_t>(box.top) + box.height);
    return true;
}

// What the command line asks for.
enum class ParseResult { kRun, kHelp, kError };

// Reads the options into args. kError after one line on stderr naming the
// option and what is wrong with it.
ParseResult parse(int argc, char** argv, Arguments& args) {
    const auto bad = [](const std::string& option, const std::string& value, const char* why = nullptr) {
        std::fprintf(stderr, "bad %s %s%s%s\n", option.c_str(), value.c_str(), why != nullptr ? ": " : "",
                     why != nullptr ? why : "");
        return ParseResult::kError;
    };
    // A decimal number in [low, high], all of the text.
    const auto number = [](const std::string& text, double low, double high, double& out) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || !(value >= low && value <= high)) return false;
        out = value;
        return true;
    };
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        const OptionSpec* option = findOption(key == "-h" ? "--help" : key);
        if (option == nullptr) {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return ParseResult::kError;
        }
        if (key == "--help" || key == "-h") return ParseResult::kHelp;
        // Each option once: a second one would silently win over the first.
        if (!given.insert(option->name).second && !isRepeatable(option->name)) {
            std::fprintf(stderr, "bad %s: given twice\n", option->name);
            return ParseResult::kError;
        }
        if (*option->value == '\0') {
            if (key == "--non-zsl") args.nonZsl = true;
            if (key == "--bg-service") args.bgService = true;
            if (key == "--save-bg-job") args.saveBgJob = true;
            if (key == "--wide-range") args.wideRange = true;
            if (key == "--smile") args.smile = true;
            if (key == "--red-eye") args.redEye = true;
            if (key == "--blink") args.blink = true;
            if (key == "--mono") args.mono = true;
            if (key == "--auto-capture") args.autoCapture = true;
            if (key == "--no-model-files") args.noModelFiles = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value of %s\n", key.c_str());
            return ParseResult::kError;
        }
        const std::string value = argv[++i];
        double parsed = 0.0;
        if (key == "--config") {
            args.config = value;
        } else if (key == "--platform") {
            args.platform = value;
        } else if (key == "--jpeg") {
            args.jpeg = value;
        } else if (key == "--snapshot") {
            const std::vector<std::string> scenes = kyv::KyvEvents::sceneModeNames();
            if (std::find(scenes.begin(), scenes.end(), value) == scenes.end()) {
                std::fprintf(stderr, "bad --snapshot %s: the engine's scenes are %s\n", value.c_str(),
                             sceneList().c_str());
                return ParseResult::kError;
            }
            args.snapshotScene = value;
        } else if (key == "--events") {
            const std::string error = eventsBatchError(value);
            if (!error.empty()) return bad(key, "batch", error.c_str());
            args.events = value;
        } else if (key == "--out") {
            std::error_code error;
            if (!std::filesystem::is_directory(value, error)) return bad(key, value, "not a directory");
            args.outDir = value;
        } else if (key == "--stereo") {
            if (value != "synthetic" && value != "motorcycle") return bad(key, value, "synthetic or motorcycle");
            args.stereo = value;
        } else if (key == "--scene") {
            if (value != "static" && value != "moving") return bad(key, value, "static or moving");
            args.scene = value;
        } else if (key == "--motion") {
            if (value != "still" && value != "pan" && value != "shake") return bad(key, value, "still, pan or shake");
            args.motion = value;
        } else if (key == "--faces") {
            if (value != "0" && value != "1") return bad(key, value, "0 or 1");
            args.faces = value == "1" ? 1 : 0;
        } else if (key == "--face") {
            kyv::Kyv_Rect_t box{};
            if (!parseFaceBox(value, box)) return bad(key, value, "X,Y,W,H with a size above 0");
            if (args.face.width <= 0) {
                args.face = box;
            } else if (args.moreFaces.size() + 1 < kyv::KyvSimulatedHost::kMaxFaces) {
                args.moreFaces.push_back(box);
            } else {
                return bad(key, value, "at most 10 faces");
            }
        } else if (key == "--touch") {
            if (!parseFaceBox(value, args.touch)) return bad(key, value, "X,Y,W,H with a size above 0");
        } else if (key == "--lux") {
            if (!number(value, 0.1, 100000.0, parsed)) return bad(key, value, "0.1 to 100000");
            args.lux = static_cast<float>(parsed);
        } else if (key == "--zoom") {
            if (!number(value, 1.0, 10.0, args.zoom)) return bad(key, value, "1 to 10");
        } else if (key == "--roll") {
            if (!number(value, -360.0, 360.0, args.roll)) return bad(key, value, "-360 to 360");
        } else if (key == "--seconds") {
            if (!number(value, 0.001, 3600.0, args.seconds)) return bad(key, value, "above 0, at most 3600");
            args.secondsGiven = true;
        } else if (key == "--models") {
            if (value.empty()) return bad(key, value, "an empty path");
            std::error_code error;
            if (!std::filesystem::is_directory(value, error)) return bad(key, value, "not a directory");
            args.modelsDir = value;
        } else if (key == "--card") {
            const std::string digit = value.substr(0, value.find(':'));
            const std::string rest = value.size() > digit.size() ? value.substr(digit.size()) : std::string();
            if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9' || (!rest.empty() && rest != ":full")) {
                return bad(key, value, "a digit, then :full or nothing");
            }
            args.card = digit[0] - '0';
            args.cardWhole = !rest.empty();
        } else if (key == "--result" || key == "--characteristic") {
            kyv::KyvMetadataOverride entry;
            std::string why;
            if (!kyv::KyvMetadataOverride::parse(value, entry, why)) return bad(key, value, why.c_str());
            (key == "--result" ? args.resultValues : args.characteristicValues).push_back(std::move(entry));
        } else if (key == "--calibration") {
            kyv::KyvCalibrationOverride entry;
            std::string why;
            if (!kyv::KyvCalibrationOverride::parse(value, entry, why)) return bad(key, value, why.c_str());
            args.calibrationValues.push_back(std::move(entry));
        } else if (key == "--drop-requests") {
            const char* const end = value.data() + value.size();
            const auto [next, ec] = std::from_chars(value.data(), end, args.droppedRequests);
            if (ec != std::errc() || next != end || args.droppedRequests < 0 ||
                args.droppedRequests > kMaxDroppedRequests) {
                return bad(key, value, "0 to 1000");
            }
        } else if (key == "--log-level") {
            if (value.size() != 1 || value[0] < '2' || value[0] > '7') return bad(key, value, "2 to 7");
            args.logLevel = value;
        }
    }
    if (args.saveBgJob && !args.bgService) {
        std::fprintf(stderr, "bad --save-bg-job: only with --bg-service\n");
        return ParseResult::kError;
    }
    for (const char* name : {"--auto-capture", "--touch"}) {
        if (given.count(name) != 0 && args.snapshotScene.empty()) {
            std::fprintf(stderr, "bad %s: only with --snapshot\n", name);
            return ParseResult::kError;
        }
    }
    return ParseResult::kRun;
}

// Distinct warning and error lines of the engine, with their counts.
class LogSummary {
public:
    static constexpr int kWarnPriority = 5;
    static constexpr int kErrorPriority = 6;

    LogSummary() {
        kyv::android::setLogHook([this](int prio, const std::string& tag, const std::string& msg) {
            if (prio < kWarnPriority) return;
            std::lock_guard<std::mutex> lock(mLock);
            ++mLines[(prio == kWarnPriority ? "W " : "E ") + tag + ": " + msg];
            if (mCapturing && prio >= kErrorPriority && isEventsTag(tag)) mCaptured.push_back(tag + ": " + msg);
        });
    }
    ~LogSummary() { kyv::android::setLogHook(nullptr); }
    LogSummary(const LogSummary&) = delete;
    LogSummary& operator=(const LogSummary&) = delete;

    // Between the two calls, the error lines of the engine's event handling
    // (its state check, the event thread, the batch's handlers) are also
    // kept in order: the reasons of a refused event batch. Other threads log
    // meanwhile under tags of their own.
    void startCapture() {
        std::lock_guard<std::mutex> lock(mLock);
        mCapturing = true;
        mCaptured.clear();
    }
    std::vector<std::string> stopCapture() {
        std::lock_guard<std::mutex> lock(mLock);
        mCapturing = false;
        return std::move(mCaptured);
    }

    void print() {
        std::lock_guard<std::mutex> lock(mLock);
        std::printf("\nwarnings and errors the engine logged (%zu distinct):\n", mLines.size());
        for (const auto& [line, count] : mLines) std::printf("  %4d x %s\n", count, line.c_str());
    }

private:
    static bool isEventsTag(const std::string& tag) {
        return tag == "KyvEvents" || tag == "KYV_EVENT_HANDLER_THREAD" || tag == "KyvEngine";
    }

    std::mutex mLock;
    std::map<std::string, int> mLines;
    bool mCapturing = false;
    std::vector<std::string> mCaptured;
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
// property of each kind among those it keeps.
void printSceneProperties(const kyv::KyvSimulatedHost& host) {
    const std::vector<int32_t> modes = host.sceneModes();
    std::printf("scene-mode last=%d sent=%zu\n", modes.empty() ? 0 : modes.back(), host.countCalls("onSceneMode"));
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
            const std::vector<uint8_t> bytes = barcode->getRawBytes();
            const std::string text(bytes.begin(), bytes.end());
            std::printf("scene-property type=%d format=%s text=%s\n", type, barcode->getFormat().c_str(),
                        text.c_str());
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
    double biggestArea = -1.0;
    for (const kyv::camera_face_t& face : derived.faces) {
        // In double precision: the corners are the camera's, anywhere in 32 bits.
        const double area = (static_cast<double>(face.rect[2]) - face.rect[0]) *
                            (static_cast<double>(face.rect[3]) - face.rect[1]);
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

// A grey JPEG turned to the shape of a picture of pictureWidth x
// pictureHeight: a depth map the engine turned by the app's orientation (a
// portrait map beside a landscape picture) is turned back. The bytes as they
// are when the shapes agree or the JPEG cannot be read.
std::vector<uint8_t> depthMapInPictureOrientation(const std::vector<uint8_t>& jpeg, int32_t pictureWidth,
                                                  int32_t pictureHeight, bool& turned) {
    turned = false;
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return jpeg;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    kyv::sp<kyv::KyvPixelFrameData> map;
    if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colorspace) == 0 &&
        static_cast<int64_t>(width) * height <= kyv::KyvFrameSource::kMaxPixels &&
        (width < height) != (pictureWidth < pictureHeight)) {
        map = kyv::KyvPixelFrameData::createInternal(kyv::KYV_BUFFER_TYPE_HEAP, 0, kyv::KYV_COLOR_SPACE_Y8, 0, width,
                                                     height, width);
        if (map != nullptr && (map->checkAndMapBuffers() != 0 ||
                               tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                             map->getLumaBuffer()->getData(), width, width, height, TJPF_GRAY,
                                             0) != 0)) {
            map = nullptr;
        }
    }
    tjDestroy(handle);
    if (map == nullptr) return jpeg;
    // The engine turned it clockwise by the orientation; a turn by the rest
    // of the circle undoes that.
    const kyv::sp<kyv::KyvPixelFrameData> back = kyv::KyvUtils::rotateImageY8(map, 360 - kAppOrientation, {});
    kyv::sp<kyv::KyvAdvBuffer> out;
    int32_t size = 0;
    if (back == nullptr || !kyv::KyvUtils::jpegEncodeToBuffer(back, 95, 0, out, size, true)) return jpeg;
    turned = true;
    return std::vector<uint8_t>(out->getData(), out->getData() + size);
}

// One line per auxiliary item; a depth map (a JPEG) is written into outDir,
// in the picture's orientation, when given. False when a file could not be
// written.
bool printAuxiliaryItems(const kyv::KyvSimulatedHost& host, const std::string& outDir) {
    const auto& options = host.getOptions();
    bool ok = true;
    int depthMaps = 0;
    for (const auto& item : host.auxiliaryItems()) {
        if (item == nullptr) continue;
        std::vector<uint8_t> bytes;
        if (const auto frame = std::dynamic_pointer_cast<kyv::KyvAuxiliaryFrameData>(item)) bytes = frame->getLuma();
        std::printf("auxiliary-data type=%s format=%s bytes=%d", item->getLabel().c_str(), item->getFormat().c_str(),
                    static_cast<int>(bytes.size()));
        if (const auto render = std::dynamic_pointer_cast<kyv::KyvAuxiliaryDataDepthRender>(item)) {
            if (render->getEffectName().empty() && render->getImageWidth() == 0 && render->getImageHeight() == 0) {
                // The single-frame bokeh's item only names the buffer that holds the rendered picture.
                std::printf(" render=rendered-buffer-only");
            } else {
                std::printf(" effect=%s intensity=%g focus=%d,%d size=%dx%d", render->getEffectName().c_str(),
                            static_cast<double>(render->getIntensity()), render->getFocusX(), render->getFocusY(),
                            render->getImageWidth(), render->getImageHeight());
            }
        }
        if (!outDir.empty() && item->getFormat() == "JPEG" && !bytes.empty()) {
            const std::filesystem::path target =
                    std::filesystem::path(outDir) / ("depthmap-" + std::to_string(++depthMaps) + ".jpg");
            bool turned = false;
            const std::vector<uint8_t> kept =
                    depthMapInPictureOrientation(bytes, options.fullWidth, options.fullHeight, turned);
            std::ofstream out(target, std::ios::binary);
            out.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
            if (out) {
                std::printf(" file=%s%s", target.c_str(), turned ? " (turned back to the picture's orientation)" : "");
            } else {
                std::printf(" file=none (writing %s failed)", target.c_str());
                ok = false;
            }
        }
        std::printf("\n");
    }
    if (host.droppedAuxiliaryItems() != 0) {
        std::printf("auxiliary-data: %zu older items not kept (the host keeps the newest %zu)\n",
                    host.droppedAuxiliaryItems(), kyv::KyvSimulatedHost::kKeptAuxiliaryItems);
    }
    return ok;
}

// The capture features of the state machines the engine started for the run
// whose "bg-process-target" in the document is "bg-service", in the order of
// their start reports. Without a job description they ran here: the engine
// keeps from the service a shot whose chain, with the app's modes, the
// background engine cannot run (a step it does not run, a step that cannot
// take the shot's frames, no step at all).
std::vector<int32_t> keptFromService(kyv::KyvEngine& engine, const kyv::KyvSimulatedHost& host) {
    const std::shared_ptr<kyv::KyvConfig> config = engine.getConfig();
    const auto section = config != nullptr ? config->getStateMachineConfig() : nullptr;
    std::vector<int32_t> kept;
    if (section == nullptr) return kept;
    for (const auto& response : host.captureResponses()) {
        if (response.event != kyv::KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT) continue;
        const kyv::Kyv_stateMachineSubConfig_t* member =
                section->featureConfig(static_cast<kyv::Kyv_capture_features_e>(response.type));
        if (member != nullptr && member->bgProcessTarget == kyv::KYV_BG_PROCESS_BG_SERVICE) {
            kept.push_back(response.type);
        }
    }
    return kept;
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

// Each callback the host heard whose "data" holds key as an object: that object.
void forEachCallbackObject(const kyv::KyvSimulatedHost& host, const char* key,
                           const std::function<void(const rapidjson::Value&)>& visit) {
    const std::string quoted = std::string("\"") + key + "\"";
    for (const std::string& text : host.callbacks()) {
        if (text.find(quoted) == std::string::npos) continue;
        rapidjson::Document document;
        document.Parse(text.c_str());
        if (document.HasParseError() || !document.IsObject() || !document.HasMember("data") ||
            !document["data"].IsObject() || !document["data"].HasMember(key) || !document["data"][key].IsObject()) {
            continue;
        }
        visit(document["data"][key]);
    }
}

// The status of each model's load the host heard of, by model name.
std::map<std::string, int> modelLoadStatuses(const kyv::KyvSimulatedHost& host) {
    std::map<std::string, int> statuses;
    forEachCallbackObject(host, "model-load-complete", [&statuses](const rapidjson::Value& load) {
        if (load.HasMember("model") && load["model"].IsString() && load.HasMember("status") && load["status"].IsInt()) {
            statuses[load["model"].GetString()] = load["status"].GetInt();
        }
    });
    return statuses;
}

// The models the host heard valid results of (status 0), by model name.
std::set<std::string> modelsWithResults(const kyv::KyvSimulatedHost& host) {
    std::set<std::string> models;
    forEachCallbackObject(host, "model-results", [&models](const rapidjson::Value& run) {
        if (run.HasMember("model") && run["model"].IsString() && run.HasMember("status") && run["status"].IsInt() &&
            run["status"].GetInt() == 0) {
            models.insert(run["model"].GetString());
        }
    });
    return models;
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

// The background analysis' age/gender estimate, sampled while streaming (a
// run that fails as the session closes marks the stored one invalid): the
// last valid one is printed, then each face of the last offline face
// detection, read once the engine stopped (its thread has ended).
class FaceAnalysisTally {
public:
    void sample(kyv::KyvEngine& engine) {
        const kyv::sp<kyv::KyvBGAnalysisThread> thread = engine.getBGAnalysisThread();
        if (thread == nullptr) return;
        thread->readAlgResult(kyv::KYV_ALGO_AGE_GENDER, [this](kyv::KyvAlgResultsBase& stored) {
            const auto* results = dynamic_cast<const kyv::Kyv_AgeGenderResults_t*>(&stored);
            if (results != nullptr && results->mValid) mAgeGender = results->ageGender;
        });
    }
    void print(const kyv::sp<kyv::KyvBGAnalysisThread>& thread) const {
        const int32_t faces = std::clamp(mAgeGender.count, 0, kyv::Kyv_age_gender_t::kMaxFaces);
        std::string ages, genders;
        for (int32_t i = 0; i < faces; ++i) {
            ages += (i == 0 ? "" : ",") + std::to_string(mAgeGender.age[i]);
            genders += (i == 0 ? "" : ",") + std::to_string(mAgeGender.gender[i]);
        }
        std::printf("age-gender faces=%d age=%s gender=%s\n", faces, ages.empty() ? "-" : ages.c_str(),
                    genders.empty() ? "-" : genders.c_str());
        if (thread == nullptr || thread->getAnalysis() == nullptr) return;
        const kyv::sp<kyv::KyvAlgConfigBase> adapter =
                thread->getAnalysis()->getAlgorithm(kyv::KYV_ALGO_BG_FACE_ANALYSIS);
        const auto* analysis = dynamic_cast<const kyv::KyvBgFaceAnalysis*>(adapter.get());
        const kyv::KyvFaceList offline = analysis != nullptr ? analysis->getLastOfflineFaces() : nullptr;
        if (offline == nullptr) return;
        for (const kyv::camera_face_t& face : *offline) {
            std::printf("offline-face id=%d box=%d,%d,%d,%d smile=%d blink=%d mouth=%d,%d\n", face.id, face.rect[0],
                        face.rect[1], face.rect[2] - face.rect[0], face.rect[3] - face.rect[1], face.smile_degree,
                        face.blink_detected, face.mouth[0], face.mouth[1]);
        }
    }

private:
    kyv::Kyv_age_gender_t mAgeGender;
};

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

// The relighting models, as the app hands them over ("RelightingFilesParams"):
// the build's model folder stands in for the device's, which this machine
// lacks. Empty when the build made no models (no face cascade found).
std::string relightingModelsBatch(const std::string& cacheDir) {
    const std::string dir = KYV_RELIGHT_MODELS;
    const std::string capture = dir + "/capture.model";
    const std::string preview = dir + "/preview.model";
    const std::string relight = dir + "/relight.model";
    std::error_code error;
    for (const std::string& model : {capture, preview, relight}) {
        if (!std::filesystem::is_regular_file(model, error)) return std::string();
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    writer.Key("params");
    writer.StartArray();
    writer.StartObject();
    writer.Key("RelightingFilesParams");
    writer.StartObject();
    writer.Key("captureModelPath");
    writer.String(capture.c_str());
    writer.Key("previewModelPath");
    writer.String(preview.c_str());
    writer.Key("relightModelPath");
    writer.String(relight.c_str());
    writer.Key("cachePath");
    writer.String(cacheDir.c_str());
    writer.EndObject();
    writer.EndObject();
    writer.EndArray();
    writer.EndObject();
    return text.GetString();
}

// Set by SIGINT and SIGTERM: the session ends at once, cleans up and keeps
// the pictures made so far. A second signal ends the program.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int signal) {
    gStopSignal = signal;
    std::signal(signal, SIG_DFL);
}

bool stopRequested() {
    return gStopSignal != 0;
}

// Sleeps in short steps for seconds, or until a stop signal or done();
// false when a stop signal came.
template <typename Done>
bool waitUntil(double seconds, Done done) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
    while (!stopRequested() && !done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopRequested();
}

// A new folder under the temporary directory that outlives the program; empty
// when it cannot be made.
std::string makePicturesFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    const std::string pattern = (base / "kyv-pictures-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return std::string(buffer.data());
}

// Which of a depth capture's pictures one is, by what the host received with
// it: the render item ("DDM:DepthRender") of the capture names the buffer of
// its rendered picture, and the picture's identifier the buffer it was made
// from. Empty for a picture of a capture without such an item.
std::string depthPictureKind(const kyv::KyvSimulatedHost& host, const std::string& picture) {
    const std::shared_ptr<const kyv::KyvInstanceIdentifierBase> made = host.pictureIdentifier(picture);
    if (made == nullptr) return {};
    for (const auto& item : host.auxiliaryItems()) {
        if (item == nullptr || item->getLabel() != "DDM:DepthRender") continue;
        const std::shared_ptr<kyv::KyvInstanceIdentifierBase> named = item->getInstance();
        if (named == nullptr || named->getJobId() != made->getJobId() || named->getType() != made->getType() ||
            named->getInstance() != made->getInstance()) {
            continue;
        }
        return named->getSubInstance() == made->getSubInstance() ? "rendered" : "original";
    }
    return {};
}

// Copies each final picture into outDir and prints it with its ASCII maker
// notes, and for a depth capture's pictures which one it is; false when
// there is none or a copy failed.
bool printPictures(const kyv::KyvSimulatedHost& host, const std::string& outDir) {
    const std::vector<std::string> pictures = host.jpegFiles();
    if (pictures.empty()) {
        std::printf("jpeg: none (the job ended without a picture, or none came within %.1f s of the session's end)\n",
                    kPictureWaitSeconds);
        return false;
    }
    bool ok = true;
    // One line for every final picture of the run, oldest first.
    for (const std::string& picture : pictures) {
        const std::filesystem::path target = std::filesystem::path(outDir) / std::filesystem::path(picture).filename();
        std::error_code error;
        std::filesystem::copy_file(picture, target, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::printf("jpeg: copy to %s failed: %s\n", target.c_str(), error.message().c_str());
            ok = false;
            continue;
        }
        std::printf("jpeg: %s\n", target.c_str());
        if (const std::string kind = depthPictureKind(host, picture); !kind.empty()) {
            const auto made = host.pictureIdentifier(picture);
            std::printf("depth-picture job=0x%X buffer=%d kind=%s\n", static_cast<uint32_t>(made->getJobId()),
                        made->getSubInstance(), kind.c_str());
        }
        std::ifstream in(target, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& note : jpegMakerNotes(bytes)) {
            if (note.type != 2) continue;  // ASCII only
            std::printf("makernote job=0x%X id=0x%04X text=%s\n", kSnapshotJobId, note.id,
                        printable(note.payload).c_str());
        }
    }
    return ok;
}

// Each background job description of the run, with the files below the
// host's private directory it names, copied into outDir/bg-job-N with those
// names rewritten, so that kyv-backproc-run can run it again; one line each.
// False when a file could not be copied or written.
bool saveBgJobs(const kyv::KyvSimulatedHost& host, const std::string& outDir) {
    const std::string prefix = host.getWorkDir() + "/";
    bool ok = true;
    int number = 0;
    for (const auto& job : host.jobDescriptions()) {
        const std::filesystem::path folder = std::filesystem::path(outDir) / ("bg-job-" + std::to_string(++number));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        rapidjson::Document document;
        document.Parse(job.json.c_str(), job.json.size());
        if (error || document.HasParseError()) {
            std::printf("bg-job-saved: none (%s)\n", error ? error.message().c_str() : "description not read");
            ok = false;
            continue;
        }
        // Every string naming a file of the private directory, iteratively.
        int files = 0;
        std::vector<rapidjson::Value*> pending{&document};
        while (!pending.empty()) {
            rapidjson::Value* value = pending.back();
            pending.pop_back();
            if (value->IsObject()) {
                for (auto& member : value->GetObject()) pending.push_back(&member.value);
            } else if (value->IsArray()) {
                for (auto& element : value->GetArray()) pending.push_back(&element);
            } else if (value->IsString()) {
                const std::string text(value->GetString(), value->GetStringLength());
                if (text.compare(0, prefix.size(), prefix) != 0) continue;
                const std::filesystem::path target = folder / text.substr(prefix.size());
                std::filesystem::create_directories(target.parent_path(), error);
                if (!error && std::filesystem::is_regular_file(text, error)) {
                    std::filesystem::copy_file(text, target, std::filesystem::copy_options::overwrite_existing, error);
                    ++files;
                }
                if (error) {
                    std::printf("bg-job-saved: copy of %s failed: %s\n", text.c_str(), error.message().c_str());
                    ok = false;
                    error.clear();
                }
                value->SetString(target.string().c_str(), static_cast<rapidjson::SizeType>(target.string().size()),
                                 document.GetAllocator());
            }
        }
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        const std::filesystem::path description = folder / "job.json";
        // A document the writer stops in is not written half.
        const bool written = document.Accept(writer);
        std::ofstream out;
        if (written) {
            out.open(description, std::ios::binary | std::ios::trunc);
            out.write(text.GetString(), static_cast<std::streamsize>(text.GetSize()));
        }
        if (!written || !out) {
            std::printf("bg-job-saved: writing %s failed\n", description.c_str());
            ok = false;
            continue;
        }
        std::printf("bg-job-saved: %s files=%d (kyv-backproc-run --root %s --job %s)\n", folder.c_str(), files,
                    folder.c_str(), description.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine logs at info unless KYV_LOG_LEVEL or --log-level say
    // otherwise; set before anything logs.
    bool levelGiven = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--log-level") {
            setenv("KYV_LOG_LEVEL", argv[i + 1], 1);
            levelGiven = true;
        }
    }
    if (!levelGiven) setenv("KYV_LOG_LEVEL", "4", 0);
    Arguments args;
    switch (parse(argc, argv, args)) {
        case ParseResult::kHelp:
            printHelp(argv[0]);
            return 0;
        case ParseResult::kError:
            return 2;
        case ParseResult::kRun:
            break;
    }
    if (!args.jpeg.empty()) {
        const std::string problem = kyv::KyvFrameSource::checkJpeg(args.jpeg);
        if (!problem.empty()) {
            std::fprintf(stderr, "bad --jpeg %s: %s\n", args.jpeg.c_str(), problem.c_str());
            return 2;
        }
    }
    // The program plays the device, whose loader finds every library opened
    // by file name (a new process when LD_LIBRARY_PATH lacked their folders).
    kyv::KyvDeviceLibraryPath::restartWithFolders(argv, KYV_DEVICE_LIBRARY_FOLDERS);
    if (args.config.empty()) args.config = args.mono ? KYV_MONO_CONFIG : KYV_DEFAULT_CONFIG;
    // The monochrome camera is the second camera of a stereo pair.
    if (args.mono && args.stereo.empty()) args.stereo = "synthetic";
    std::string document;
    const std::string unread = kyv::KyvInputFile::read(args.config, kMaxConfigBytes, document);
    if (!unread.empty()) {
        std::fprintf(stderr, "bad --config %s: %s\n", args.config.c_str(), unread.c_str());
        return 2;
    }
    // Pictures go to --out, or to a folder of their own that stays.
    if (!args.snapshotScene.empty() && args.outDir.empty()) {
        args.outDir = makePicturesFolder();
        if (args.outDir.empty()) {
            std::fprintf(stderr, "cannot make a folder for the pictures under the temporary directory\n");
            return 1;
        }
    }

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
    options.moreFaces = args.moreFaces;
    options.resultValues = args.resultValues;
    options.characteristicValues = args.characteristicValues;
    options.calibrationValues = args.calibrationValues;
    options.droppedRequests = args.droppedRequests;
    // From before the host is made: its background service's engine logs
    // as it starts.
    LogSummary logSummary;
    auto host = std::make_unique<kyv::KyvSimulatedHost>(options);
    host->setStreamFaces(args.faces == 1);
    if (!host->isValid()) {
        std::fprintf(stderr, "the simulated camera could not be set up: %s\n",
                     !host->pictureError().empty() ? host->pictureError().c_str()
                                                   : "stereo pair or private directory (see the log)");
        return 1;
    }
    // A value the camera cannot carry is refused before the session, as a
    // bad option is.
    const std::vector<std::string> overrideErrors = host->overrideErrors();
    for (const std::string& line : overrideErrors) std::fprintf(stderr, "bad %s\n", line.c_str());
    if (!overrideErrors.empty()) return 2;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    std::printf("configuration: %s (platform %s)\n", args.config.c_str(), args.platform.c_str());
    std::printf("picture: %s%s, %.1f lux\n",
                !args.stereo.empty() && !(args.mono && !args.jpeg.empty()) ? (args.stereo + " stereo pair").c_str()
                                     : (args.jpeg.empty() ? "moving test chart" : args.jpeg.c_str()),
                args.wideRange ? " (wide range)" : "", static_cast<double>(args.lux));
    std::printf("frame folder: %s (removed at the end)\n", host->getWorkDir().c_str());
    if (!args.outDir.empty()) std::printf("pictures: %s\n", args.outDir.c_str());
    for (const auto& entry : args.resultValues) std::printf("camera value: --result %s\n", entry.text.c_str());
    for (const auto& entry : args.characteristicValues) {
        std::printf("camera value: --characteristic %s\n", entry.text.c_str());
    }
    for (const auto& entry : args.calibrationValues) {
        std::printf("camera value: --calibration %s=%s\n", entry.key.c_str(), entry.value.c_str());
    }
    if (args.droppedRequests > 0) {
        std::printf("camera drops the frames of the first %d capture requests\n", args.droppedRequests);
    }
    std::fflush(stdout);
    int exitCode = 0;
    bool noBgJob = false;
    // With --bg-service: the state machines the document hands to the
    // service that the engine ran here (no job description came).
    std::vector<int32_t> ranHere;
    // The status of each model's load, as the host heard of it (its record
    // keeps only the newest calls: gathered while streaming).
    std::map<std::string, int> modelLoads;
    // The scene model the app hands over by descriptor: the engine reads it
    // whenever the Face++ scene detection builds its classifier, so it stays
    // open as long as the engine runs.
    kyv::KyvSceneModelFile sceneModel;
    {
        kyv::KyvEngine engine(host.get());
        const std::string tuning(128, 't');
        const int init = engine.init(args.platform.c_str(), reinterpret_cast<const uint8_t*>(document.data()),
                                     document.size(), tuning.c_str(), tuning.size());
        std::printf("init: %d\n", init);
        if (init != 0) return 1;
        const int start = engine.start(options.cameraId, host->makeCharacteristics(), "0", true,
                                       host->sensorInfo(), host->makeOtherCameraCharacteristics());
        std::printf("start: %d, ready: %s\n", start, engine.isReadyState() ? "yes" : "no");
        if (start != 0 || !engine.isReadyState()) exitCode = 1;

        const auto [open, previewInit] = host->openSession(&engine);
        std::printf("streamOpen: %d, PreviewInit: %d\n", open, previewInit);
        std::printf("setEvents: %d\n", engine.setEvents(R"({"params":[{"SetOrientation":{"orientation":90}}]})"));
        const std::string relightingModels =
                args.noModelFiles ? std::string() : relightingModelsBatch(host->getWorkDir());
        if (args.noModelFiles) std::printf("model files: none handed over at start\n");
        if (!relightingModels.empty()) {
            std::printf("RelightingFilesParams %s: %d\n", KYV_RELIGHT_MODELS, engine.setEvents(relightingModels.c_str()));
        }
        if (!args.noModelFiles && sceneModel.open(kyv::KyvSceneModelFile::defaultPath())) {
            const std::string batch = "{\"params\":[" + sceneModel.eventParam() + "]}";
            std::printf("FppAISDModelFD %s: %d\n", kyv::KyvSceneModelFile::defaultPath().c_str(),
                        engine.setEvents(batch.c_str()));
        }
        std::printf("reprocessOpen: %d\n", engine.reprocessOpen(options.cameraId.c_str()));
        {
            // The app's JPEG size, as a camera app sends it before it shoots:
            // the camera's full frame (the scaler's too, but for a background
            // job, whose picture is not scaled).
            const std::string scaler = args.bgService ? "0" : std::to_string(options.fullWidth);
            const std::string scalerHeight = args.bgService ? "0" : std::to_string(options.fullHeight);
            const std::string jpegConfig =
                    "{\"params\":[{\"SetJpegConfig\":{\"quality\":95,\"thumbnailQuality\":70,\"jpegWidth\":" +
                    std::to_string(options.fullWidth) + ",\"jpegHeight\":" + std::to_string(options.fullHeight) +
                    ",\"scalerWidth\":" + scaler + ",\"scalerHeight\":" + scalerHeight +
                    ",\"frontMirrorEnabled\":false}}]}";
            std::printf("SetJpegConfig %dx%d: %d\n", options.fullWidth, options.fullHeight,
                        engine.setEvents(jpegConfig.c_str()));
        }
        bool proceed = exitCode == 0;
        if (proceed && !args.events.empty()) {
            // The batch is handled on the event thread: what it refuses is
            // logged there before the thread is idle again.
            logSummary.startCapture();
            const int status = engine.setEvents(args.events.c_str());
            const kyv::sp<kyv::KyvEventHandlerThread> events = engine.getEventHandlerThread();
            if (events != nullptr) events->waitForIdle();
            const std::vector<std::string> refusals = logSummary.stopCapture();
            std::printf("setEvents BATCH: %d\n", status);
            if (status != 0 || !refusals.empty()) {
                std::fprintf(stderr, "the engine refused --events: %s\n",
                             refusals.empty() ? ("status " + std::to_string(status)).c_str() : refusals.front().c_str());
                exitCode = 1;
                proceed = false;
            }
        }
        if (proceed && !args.modelsDir.empty()) sendModelEvents(engine, args.modelsDir);
        if (proceed && args.card >= 0) {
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
            host->setFramePainter([card, exec, whole](const kyv::sp<kyv::KyvPixelFrameData>& frame) {
                card.paint(frame, exec, kAppOrientation, whole);
            });
            std::printf("card: digit %d%s\n", args.card, whole ? " over the whole frame" : "");
        }
        const float gyro[3] = {0.01f, 0.0f, -0.02f};
        std::printf("newSensorEvent: %d\n", engine.newSensorEvent(4, 0, 3, gyro));

        host->setCaptureResponseListener([](const kyv::KyvSimulatedHost::CaptureResponse& response) {
            std::printf("capture-response job=0x%X event=0x%X scene=%d type=%d instance=%d\n", response.jobId,
                        response.event, response.scene, response.type, response.instance);
            std::fflush(stdout);
        });
        const kyv::KyvSimulatedSensors::Motion motion =
                args.motion == "pan" ? kyv::KyvSimulatedSensors::Motion::kPan
                                     : (args.motion == "shake" ? kyv::KyvSimulatedSensors::Motion::kShake
                                                               : kyv::KyvSimulatedSensors::Motion::kStill);
        kyv::KyvSimulatedSensors sensors(static_cast<float>(args.roll), motion);
        FgAnalysisTally tally;
        FaceAnalysisTally faces;
        const kyv::KyvSimulatedBgService* service = host->getBgService();
        // The snapshot's sequence ended: the capture manager reported it
        // done (a scene without a state machine ends so with no picture).
        const auto sequenceDone = [&] {
            for (const auto& response : host->captureResponses()) {
                if (response.jobId == kSnapshotJobId && response.event == kyv::KYV_CAPTURE_MGR_SEQ_DONE_EVENT) {
                    return true;
                }
            }
            return false;
        };
        // The DoSnapshot batch was taken: its job ends with the sequence's
        // done report.
        bool snapshotPosted = false;
        // The snapshot's pictures are there (or its background job ended, or
        // it ended without a picture): its sequence reported its end, every
        // state machine of it included.
        const auto pictureReady = [&] {
            if (engine.getNumSequences() != 0) return false;
            if (snapshotPosted && !sequenceDone()) return false;
            if (sequenceDone() && host->jobDescriptions().empty() && host->jpegFiles().empty()) return true;
            if (service == nullptr) return !host->jpegFiles().empty();
            return !service->results().empty() || (host->jobDescriptions().empty() && !host->jpegFiles().empty());
        };
        const bool snapshot = !args.snapshotScene.empty();
        const bool models = !args.modelsDir.empty();
        const auto gatherModelLoads = [&] {
            if (!models) return;
            for (const auto& [name, status] : modelLoadStatuses(*host)) modelLoads[name] = status;
        };
        // Every model's load reported its end, and each loaded one gave its
        // first valid results (on a busy machine a model may load seconds
        // after the others have run; a run before the first frames fails).
        const auto modelsDone = [&] {
            if (modelLoads.size() < kModelCount) return false;
            const std::set<std::string> withResults = modelsWithResults(*host);
            return std::all_of(modelLoads.begin(), modelLoads.end(), [&withResults](const auto& load) {
                return load.second != 0 || withResults.count(load.first) != 0;
            });
        };
        // With --smile, the app's smile auto capture is On (its AutoCapture
        // event), and its first auto-capture callback has come.
        const auto smileAutoCaptureOn = [&engine] {
            const std::shared_ptr<kyv::KyvConfig> config = engine.getConfig();
            const auto params = config != nullptr ? config->getAutoCaptureParams() : nullptr;
            return params != nullptr && params->smile.enable && params->smile.userMode.load() != kyv::KYV_MODE_OFF;
        };
        const auto autoCaptured = [&host] {
            const std::vector<std::string> callbacks = host->callbacks();
            return std::any_of(callbacks.begin(), callbacks.end(), [](const std::string& text) {
                return text.find("\"type\":\"AUTO_CAPTURE\"") != std::string::npos;
            });
        };
        // Without --seconds the camera streams until the jobs asked for
        // ended, and for a second of frames at least, however slowly a busy
        // machine streams them (the background analysis makes its first
        // estimates meanwhile); with no job asked for, as long as it may.
        const bool untilDone = !args.secondsGiven && (snapshot || models);
        const auto jobsDone = [&] {
            return untilDone && host->frameResults().size() >= kFramesBeforeSnapshot &&
                   (!snapshot || pictureReady()) && (!models || modelsDone());
        };
        // Streams on for at most seconds, or until done() or a stop signal,
        // sampling the analysis meanwhile; the seconds it took.
        const auto streamFor = [&](double seconds, const auto& done) {
            const auto start = std::chrono::steady_clock::now();
            const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(seconds));
            while (!stopRequested() && !done() && std::chrono::steady_clock::now() < end) {
                tally.sample(engine);
                faces.sample(engine);
                gatherModelLoads();
                std::this_thread::sleep_for(std::chrono::milliseconds(kFrameSampleMs));
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const auto never = [] { return false; };
        double remaining = args.secondsGiven ? args.seconds : kDefaultSeconds;
        if (proceed) {
            if (untilDone) {
                std::printf("streaming until the jobs asked for ended, at most %.1f s ...\n", remaining);
            } else {
                std::printf("streaming for %.1f s ...\n", remaining);
            }
            std::fflush(stdout);
            sensors.start(&engine);
            host->setBlinking(args.blink);
            // Each frame's motion samples reach the engine before the frame,
            // however late the sensor thread runs on a busy machine.
            host->startStreaming(&engine, [&sensors, &engine] { sensors.step(&engine); });
        }
        if (proceed && snapshot) {
            remaining -= streamFor(std::min(remaining, 1.0), never);
            // A second of frames, however slowly a busy machine streams them
            // (also beyond the time asked for, within a bound): the camera's
            // exposure and focus have settled by then, and the ring holds
            // the frames before the shot that its state machines select.
            remaining -= streamFor(std::max(remaining, kFramesWaitSeconds),
                                   [&host] { return host->frameResults().size() >= kFramesBeforeSnapshot; });
            if (models && remaining > 0.0) {
                // The picture carries the models' latest results: the shot
                // waits for their first ones, within the time left.
                remaining -= streamFor(remaining, [&engine] { return !engine.getAllModelResults().empty(); });
            }
            remaining = std::max(remaining, 0.0);
            if (args.nonZsl && !stopRequested()) {
                std::vector<std::string> cameras{options.cameraId};
                if (host->isStereo()) cameras.push_back(kyv::KyvSimulatedHost::kAltCameraId);
                for (const std::string& camera : cameras) {
                    const std::string modeBatch = "{\"params\":[{\"SetFullFrameStreamingMode\":{\"cameraId\":\"" +
                                                  camera + "\",\"mode\":1}}]}";
                    std::printf("SetFullFrameStreamingMode camera=%s mode=1: %d\n", camera.c_str(),
                                engine.setEvents(modeBatch.c_str()));
                }
            }
            // With --auto-capture the app shoots when the engine tells it to:
            // at its first auto-capture callback, with the callback's trigger
            // type and the timestamp of the frame that triggered it.
            std::string autoCaptureMembers;
            if (args.autoCapture && !stopRequested()) {
                remaining -= streamFor(kAutoCaptureWaitSeconds, autoCaptured);
                remaining = std::max(remaining, 0.0);
                int64_t type = 0;
                int64_t refTimestampNs = 0;
                if (firstAutoCapture(host->callbacks(), type, refTimestampNs)) {
                    autoCaptureMembers = ",\"autoCaptureType\":" + std::to_string(type) +
                                         ",\"autoCaptureRefTimestampNs\":" + std::to_string(refTimestampNs);
                    std::printf("auto-capture callback type=%lld refTimestampNs=%lld\n", static_cast<long long>(type),
                                static_cast<long long>(refTimestampNs));
                } else if (!stopRequested()) {
                    std::fprintf(stderr, "no auto-capture callback within %.0f s: no snapshot\n",
                                 kAutoCaptureWaitSeconds);
                    exitCode = 1;
                    proceed = false;
                }
            }
            const auto frames = host->frameResults();
            const int64_t touchUpTime = frames.empty() ? 0 : frames.back().timestamp;
            const std::string scene = args.snapshotScene;
            // With --touch the app's touch region goes first, in the same
            // batch: the engine takes the events of a batch in order. As on
            // a touch to focus, the app's stream locks its exposure and white
            // balance from the touch on (the camera then reports the focus
            // locked too).
            std::string touch;
            if (args.touch.width > 0) {
                host->setStreamedLocks(true);
                touch = "{\"TouchROI\":{\"timeStamp\":" + std::to_string(touchUpTime) +
                        ",\"x\":" + std::to_string(args.touch.left) + ",\"y\":" + std::to_string(args.touch.top) +
                        ",\"xSize\":" + std::to_string(args.touch.width) +
                        ",\"ySize\":" + std::to_string(args.touch.height) + "}},";
            }
            const std::string batch = "{\"params\":[" + touch + "{\"DoSnapshot\":{\"jobId\":" +
                                      std::to_string(kSnapshotJobId) + ",\"touchUpTime\":" +
                                      std::to_string(touchUpTime) + ",\"sceneMode\":\"" + scene +
                                      "\",\"origSceneMode\":\"" + scene +
                                      "\",\"orientation\":90,\"bgServiceEnabled\":" +
                                      (args.bgService ? "true" : "false") + ",\"zoomRatio\":" + zoomText(args.zoom) +
                                      autoCaptureMembers + "}}]}";
            if (proceed && !stopRequested()) {
                const int status = engine.setEvents(batch.c_str());
                snapshotPosted = status == 0;
                if (!touch.empty()) {
                    std::printf("TouchROI x=%d y=%d xSize=%d ySize=%d\n", args.touch.left, args.touch.top,
                                args.touch.width, args.touch.height);
                }
                std::printf("DoSnapshot job=0x70000 scene=%s touchUpTime=%lld: %d\n", scene.c_str(),
                            static_cast<long long>(touchUpTime), status);
                std::fflush(stdout);
            }
            if (args.blink) {
                // The eyes open between the shot's own frame and the frames after it.
                constexpr double kBlinkAfterSnapshot = 0.15;
                remaining -= streamFor(std::min(remaining, kBlinkAfterSnapshot), never);
                remaining = std::max(remaining, 0.0);
                host->setBlinking(false);
            }
        }
        if (proceed) streamFor(remaining, jobsDone);
        // With --seconds, S seconds of frames however slowly a busy machine
        // streams them (its first frames alone may take seconds there): the
        // camera streams on, within a bound, until that many have streamed.
        if (proceed && args.secondsGiven) {
            const double asked = args.seconds * 1e9 / static_cast<double>(options.frameIntervalNs);
            streamFor(kFramesWaitSeconds,
                      [&host, asked] { return static_cast<double>(host->frameResults().size()) >= asked; });
        }
        // The smiling face's auto capture is reported before the session
        // closes, also after --seconds.
        if (proceed && args.smile && smileAutoCaptureOn()) streamFor(kAutoCaptureWaitSeconds, autoCaptured);
        // What the run prints of the models is there before the session
        // closes, also after --seconds: a load that met the stop would be
        // answered -1 and its model would show nothing.
        if (proceed && models) streamFor(kModelWaitSeconds, modelsDone);
        if (proceed && snapshot) {
            // Pictures may still be on their way: wait a bounded while, streaming
            // on, until the jobs are done (the session's close waits for the
            // host's own reprocessing). A scene without a background job ends
            // in a picture of its own, with no description handed over.
            streamFor(kPictureWaitSeconds, pictureReady);
            noBgJob = service != nullptr && !stopRequested() && host->jobDescriptions().empty();
            if (noBgJob) {
                ranHere = keptFromService(engine, *host);
                noBgJob = ranHere.empty();
            }
            // The background job runs apart from the session: the service is waited for on its own.
            if (service != nullptr && !noBgJob && ranHere.empty()) {
                waitUntil(kBgJobWaitSeconds, [service] { return !service->results().empty(); });
            }
        }
        host->stopStreaming();
        sensors.stop();
        gatherModelLoads();
        host->setFramePainter(nullptr);
        if (proceed) {
            printPreviewFace(engine, *host);
            printSceneProperties(*host);
            tally.print();
            kyv::Kyv_orientation_t orientation;
            if (engine.getSensorOrientation(orientation)) {
                std::printf("sensor-orientation azimuth=%.1f pitch=%.1f roll=%.1f device=%d\n",
                            static_cast<double>(orientation.azimuth), static_cast<double>(orientation.pitch),
                            static_cast<double>(orientation.roll), orientation.cameraOrientation);
            }
        }

        const auto [previewDeinit, close] = host->closeSession(&engine);
        std::printf("PreviewDeinit: %d, streamClose: %d\n", previewDeinit, close);
        const kyv::sp<kyv::KyvBGAnalysisThread> bgAnalysis = engine.getBGAnalysisThread();
        std::printf("stop: %d\n", engine.stop());
        // Printed up to here: a job still open when the session closes (a
        // stop signal, a shot still retrying for frames that never came) is
        // ended by the stream's close or by stop, and its last reports are
        // the app's too.
        host->setCaptureResponseListener(nullptr);
        if (proceed) faces.print(bgAnalysis);
        std::printf("deinit: %d\n", engine.deinit());
    }

    if (!args.snapshotScene.empty() && exitCode == 0) {
        if (!ranHere.empty()) {
            // The app's picture came the way of a shot without the service.
            for (const int32_t feature : ranHere) {
                std::printf("bg-job: none: state machine %d ran in the engine (the background service cannot run "
                            "its chain)\n",
                            feature);
            }
            if (!printPictures(*host, args.outDir) && !stopRequested()) exitCode = 1;
        } else if (args.bgService && !noBgJob) {
            if (!printBgJobs(*host, args.outDir) && !stopRequested()) exitCode = 1;
        } else if (!printPictures(*host, args.outDir) && !stopRequested()) {
            exitCode = 1;
        }
        if (noBgJob) {
            std::printf("no background job for scene %s\n", args.snapshotScene.c_str());
            exitCode = 1;
        }
        if (args.saveBgJob && !saveBgJobs(*host, args.outDir)) exitCode = 1;
    }

    // The metadata blocks of each final picture request's vendor data.
    for (const auto& request : host->finalRequests()) {
        std::string ids;
        for (const uint32_t id : request.blockIds) {
            char text[16];
            std::snprintf(text, sizeof(text), "%s0x%X", ids.empty() ? "" : ",", id);
            ids += text;
        }
        std::printf("vendor-blocks job=0x%X ids=%s\n", request.jobId, ids.c_str());
    }
    if (!printAuxiliaryItems(*host, args.outDir)) exitCode = 1;

    const auto frames = host->frameResults();
    std::map<int, int> previewCounts, fullCounts, resultCounts;
    int previewsShown = 0;
    for (const auto& frame : frames) {
        if (frame.previewShown) ++previewsShown;
        ++previewCounts[frame.previewStatus];
        ++fullCounts[frame.fullFrameStatus];
        ++resultCounts[frame.resultStatus];
    }
    std::printf("\nframes streamed: %zu\n", frames.size());
    if (args.droppedRequests > 0) {
        std::printf("capture requests dropped: %d of %zu\n", host->droppedRequests(),
                    host->fullFrameRequestSettings().size());
    }
    printStatusCounts("PreviewFrameAvailable", previewCounts);
    std::printf("preview frames=%zu shown=%d\n", frames.size(), previewsShown);
    printStatusCounts("streamProcessImage", fullCounts);
    printStatusCounts("ringBufferPostOnCaptureCompleted", resultCounts);

    const std::map<std::string, size_t> callCounts = host->callCounts();
    std::printf("\nhost services called by the engine:\n");
    if (callCounts.empty()) std::printf("  none\n");
    for (const auto& [operation, count] : callCounts) std::printf("  %-24s %zu\n", operation.c_str(), count);
    printModelCallbacks(*host);
    if (!args.modelsDir.empty()) {
        // Every model asked for loads, or the run failed (a load may have
        // reported its end while the session closed).
        for (const auto& [name, status] : modelLoadStatuses(*host)) modelLoads[name] = status;
        const size_t loaded = static_cast<size_t>(std::count_if(
                modelLoads.begin(), modelLoads.end(), [](const auto& load) { return load.second == 0; }));
        if (loaded < kModelCount) {
            std::printf("models: %zu of %zu loaded from %s\n", loaded, kModelCount, args.modelsDir.c_str());
            exitCode = 1;
        }
    }
    const std::vector<std::string> callbacks = host->callbacks();
    std::printf("callbacks: %zu\n", callbacks.size());
    for (const auto& text : callbacks) std::printf("  %s\n", text.c_str());
    // The host goes first (its background service's engine, its frame
    // folder), so that what its end logs is in the summary.
    host.reset();
    logSummary.print();
    if (stopRequested()) {
        const int signal = gStopSignal;
        std::fflush(stdout);
        std::fprintf(stderr, "stopped by signal %d: frame folder removed%s%s\n", signal,
                     args.outDir.empty() ? "" : ", pictures kept in ", args.outDir.c_str());
        return 128 + signal;
    }
    return exitCode;
}
