// Tests of KyvConfig::loadConfiguration: the product document, document errors, copies and device-wide ids.
#include "KyvConfig.h"

#include <climits>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/error/error.h>

#include "KyvAlgParametersBase.h"
#include "KyvCapabilities.h"
#include "KyvConfigTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvRunOnStack.h"
#include "KyvJsonUtils.h"
#include "KyvMlModelParametersBase.h"
#include "KyvUtils.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "Kyv_DepthParams_t.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_FNBeautyShotConfig_t.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_Morpho_Refiner_t.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using test::LoadedConfig;
using test::LogCollector;
using test::ProductDocument;

// What a load left behind, imager by imager (reached through a session on
// each camera id), for comparing two loads.
std::string describe(KyvConfig& config, int imagers) {
    // The device-wide values come first and are written once; the rest repeats for each imager.
    std::ostringstream out;
    out << "rt=" << config.getRTBokehAlgorithmId() << " depth=" << config.getDepthRenderAlgorithmId()
        << " grv=" << config.useGameRotationVector() << " passive=" << config.isPassiveFocusedGranted();
    // The camera id is the imager's index as text, so the caller's count has to match the number
    // of imagers in the document.
    for (int i = 0; i < imagers; ++i) {
        const std::string cameraId = std::to_string(i);
        // The session result goes into the text and is not asserted, so a session that fails to
        // start shows up as a difference between two descriptions.
        const int session = config.startSession(cameraId, test::cameraCharacteristics(""), "0", test::sensorInfo({}));
        out << "\n[" << cameraId << " session=" << session << " name=" << config.getSensorName()
            << " type=" << config.getCameraTypeInfo(cameraId) << "]";
        // A missing record writes nothing, so its absence changes the description just as a
        // different value would.
        for (int id = 0; id < KYV_ALGO_COUNT; ++id) {
            const auto record = config.getAlgConfig(static_cast<Kyv_algorithms_e>(id));
            if (record) out << " a" << id << "=" << record->toString();
        }
        // Walks the enum by number, which relies on the kinds between these two ends being
        // contiguous. The model loop below relies on the same for its ids.
        for (int kind = KYV_PARAMETERS_FLASH; kind <= KYV_PARAMETERS_AUTO_CAPTURE; ++kind) {
            const auto parameters = config.getParametersSettingMode(static_cast<Kyv_parameters_e>(kind));
            if (parameters) out << " p" << kind << "=" << parameters->toString();
        }
        for (int id = KYV_ALGO_ML_INCEPTION; id <= KYV_ALGO_ML_GESTURE; ++id) {
            const auto model = config.getModelParams(static_cast<Kyv_algorithms_e>(id));
            if (model) out << " m" << id << "=" << model->toString();
        }
        // For these sections only presence is recorded, so two loads that differ in their contents
        // alone would still compare equal here.
        out << " sm=" << (config.getStateMachineConfig() != nullptr)
            << " sc=" << (config.getSceneClassifierConfig() != nullptr)
            << " ff2=" << (config.getFullFrameConfig(KYV_STREAM_TYPE_COLOR) != nullptr)
            << " ff3=" << (config.getFullFrameConfig(KYV_STREAM_TYPE_AUX) != nullptr);
        const auto capabilities = config.getCapabilities(config.getSensorName());
        // A missing capabilities object ends the loop at once. Ids from 80 upwards are not looked
        // at, so a larger id would need a higher bound to be compared.
        for (int id = 0; capabilities && id < 80; ++id) {
            const auto values = capabilities->getIntArrCaps(id);
            if (!values) continue;
            out << " c" << id << "=";
            for (int32_t v : *values) out << v << ",";
        }
        // The session is closed so that the next pass can open the following camera.
        config.stopSession();
    }
    return out.str();
}

// All three platform names lead to the same "kestrel" block, because the product is the text
// before the first underscore. Their loads must therefore give the same description.
TEST(KyvConfigLoaderTest, Load_WhenProductDocumentAndAnyVariantName_ReadsBothImagers) {
    const std::string document = test::productDocument();
    // Without this check a document that could not be found would show up as a puzzling parse
    // error further down.
    ASSERT_FALSE(document.empty()) << "the product document is missing";
    std::string first;
    for (const char* platform : {"kestrel", "kestrel_pro", "kestrel_pro_2"}) {
        SCOPED_TRACE(platform);
        // The configuration keeps a pointer to the engine. Locals are destroyed in reverse order,
        // so declaring the engine first lets it outlive the configuration.
        test::RecordingEngine engine;
        KyvConfig config(&engine);
        // Both collectors have to exist before the load, since they see only what is logged while
        // they are alive.
        LogCollector errors(ANDROID_LOG_ERROR);
        LogCollector timing(ANDROID_LOG_DEBUG, "KyvConfig");
        // The region matters here: without one the load succeeds but a beauty record is missing
        // from the description.
        EXPECT_EQ(config.loadConfiguration(platform, document, [] { return std::string("asia"); }), KYV_OK);
        for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
        EXPECT_EQ(timing.countContaining("loadConfiguration: Profiler time = "), 1u);  // under the loader's tag

        const std::string description = describe(config, 2);
        EXPECT_NE(description.find("[0 session=0 name=main0 type=wide0-main0]"), std::string::npos) << description;
        EXPECT_NE(description.find("[1 session=0 name=tele0 type=tele0-tele0]"), std::string::npos) << description;
        // The first platform's description becomes the reference, so the comparison starts to tell
        // something with the second one.
        if (first.empty()) first = description;
        EXPECT_EQ(description, first);
    }
}

// The document must contain both comment forms, or the two loads would compare the same kind of
// text and prove nothing. Writing the parsed tree back out drops the comments.
TEST(KyvConfigLoaderTest, Load_WhenDocumentHasComments_LoadsLikeTheSameWithout) {
    const std::string withComments = test::productDocument();
    ASSERT_NE(withComments.find("//"), std::string::npos);
    ASSERT_NE(withComments.find("/*"), std::string::npos);
    ProductDocument tree;
    ASSERT_TRUE(tree.valid());
    const std::string withoutComments = tree.text();
    // Also fails if a string value contains two slashes, so such a value cannot be added to the
    // product document without changing this check.
    ASSERT_EQ(withoutComments.find("//"), std::string::npos);

    LoadedConfig a(withComments);
    LoadedConfig b(withoutComments);
    EXPECT_EQ(a.loadResult, KYV_OK);
    EXPECT_EQ(b.loadResult, KYV_OK);
    // Equal results alone would not show that a comment had swallowed a neighbouring key, so the
    // full contents are compared.
    EXPECT_EQ(describe(*a.config, 2), describe(*b.config, 2));
}

// The document is a function, so its text is built when the case runs. Some of these functions
// capture locals of the test by reference, so the cases must not outlive it.
struct FailureCase {
    const char* name;
    std::function<std::string()> document;
    int result;
    std::string message;  // an error line of "KyvConfig"
};

// Starts from a newly parsed product document on each call, so the edits of one case do not reach
// the next.
std::string edited(const std::function<void(ProductDocument&)>& edit) {
    ProductDocument tree;
    edit(tree);
    return tree.text();
}

// Composes the loader's parse error line, with the library's error code as a number and the offset
// counted from the start of the text.
std::string parseErrorLine(rapidjson::ParseErrorCode code, size_t offset) {
    return "KyvConfig: loadConfiguration: failed to parse KYV configuration: err=" +
           std::to_string(static_cast<int>(code)) + " at " + std::to_string(offset);
}

TEST(KyvConfigLoaderTest, Load_WhenDocumentIsWrong_FailsWithItsMessage) {
    // The comma is at offset 33 and the closing brace at 34. The reader expects a member name
    // after the comma, so the error is reported at the brace, one past the position that find()
    // gives.
    const std::string trailingComma = R"({"kestrel": {"imagers": ["main0"],}})";
    // The first root ends with the brace at offset 14, followed by a space, and the second root
    // starts at 16; that is the offset the error must carry.
    const std::string secondRoot = R"({"kestrel": {}} {"kestrel": {}})";
    // Appending the NUL as a char keeps it inside the string. A reader that stopped at the NUL
    // would accept the first root and miss the second, so the error is expected at the NUL itself.
    const std::string nulAfterRoot = test::productDocument() + '\0' + R"({"kestrel": {}})";
    // The rows go from text that does not parse, through a wrong root or product block, to
    // sections that are missing or malformed. The message tells at which of these stages the load
    // was refused.
    const std::vector<FailureCase> cases = {
        {"trailing comma", [&] { return trailingComma; }, KYV_CONFIG_FAILURE,
         parseErrorLine(rapidjson::kParseErrorObjectMissName, trailingComma.find(",}") + 1)},
        {"second root value", [&] { return secondRoot; }, KYV_CONFIG_FAILURE,
         parseErrorLine(rapidjson::kParseErrorDocumentRootNotSingular, secondRoot.find("} {") + 2)},
        {"empty text", [] { return std::string(); }, KYV_CONFIG_FAILURE,
         parseErrorLine(rapidjson::kParseErrorDocumentEmpty, 0)},
        {"NUL and a second root after the root", [&] { return nulAfterRoot; }, KYV_CONFIG_FAILURE,
         parseErrorLine(rapidjson::kParseErrorDocumentRootNotSingular, nulAfterRoot.find('\0'))},
        {"root is an array", [] { return std::string("[1, 2]"); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: missing JSON value: kestrel"},
        {"no product block",
         [] { return edited([](ProductDocument& d) { d.document().RemoveMember("kestrel"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: Error: missing JSON value: kestrel"},
        {"product block is an array",
         [] { return edited([](ProductDocument& d) { d.document()["kestrel"].SetArray(); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: Failed to parse KYV configuration: Incorrect device type"},
        {"missing imagers", [] { return edited([](ProductDocument& d) { d.remove("imagers"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: Error: missing JSON value: imagers"},
        {"missing device-wide section",
         [] { return edited([](ProductDocument& d) { d.remove("jpeg-configuration"); }); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: missing JSON value: jpeg-configuration"},
        {"missing per-imager section", [] { return edited([](ProductDocument& d) { d.remove("flash"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: Error: missing JSON value: flash"},
        {"missing algorithm", [] { return edited([](ProductDocument& d) { d.remove("composition"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: Error: missing JSON value: composition"},
        {"missing gesture model",
         [] { return edited([](ProductDocument& d) { d.remove("ml-model-gesture-mv1"); }); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: missing JSON value: ml-model-gesture-mv1"},
        {"section of the wrong type", [] { return edited([](ProductDocument& d) { d.set("state-machine", "[]"); }); },
         KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: parse JSON in "
         "Kyv_StateMachine_config_t::parseJson(device[\"state-machine\"], sensorIndex)"},
        {"face utilities without platform",
         [] { return edited([](ProductDocument& d) { d.set("face-utilities", R"({"instance-type": "x"})"); }); },
         KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: parse JSON in Kyv_FaceUtils_config_t::parseJson(device[\"face-utilities\"])"},
        {"best shot of the wrong type", [] { return edited([](ProductDocument& d) { d.set("bestshot", "5"); }); },
         KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: parse JSON in Kyv_BestShot_config_t::parseJson(device[\"bestshot\"], "
         "sensorIndex)"},
        {"mode section of the wrong type",
         [] { return edited([](ProductDocument& d) { d.set("dual-mode-config", "\"big\""); }); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: Error: parse JSON in Kyv_Mode_config_t::parseJson(device[\"dual-mode-config\"], "
         "sensorIndex)"},
        {"camera-type shorter than imagers",
         [] { return edited([](ProductDocument& d) { d.set("camera-type", R"(["wide"])"); }); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: camera-type holds no string for imager 1 (tele0)"},
        {"camera-type entry not a string",
         [] { return edited([](ProductDocument& d) { d.set("camera-type", R"(["wide", 2])"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: camera-type holds no string for imager 1 (tele0)"},
        {"camera-type not an array",
         [] { return edited([](ProductDocument& d) { d.set("camera-type", R"("wide")"); }); }, KYV_CONFIG_FAILURE,
         "KyvConfig: loadConfiguration: camera-type holds no string for imager 0 (main0)"},
        {"imager name not a string",
         [] { return edited([](ProductDocument& d) { d.set("imagers", R"([3, "main0", "tele0"])"); }); },
         KYV_CONFIG_FAILURE, "KyvConfig: loadConfiguration: imager name is not of type String"},
        {"software JPEG factor not an integer",
         [] {
             return edited([](ProductDocument& d) {
                 // setIn() takes its value as JSON text, so this becomes a number with a fraction
                 // and not a string.
                 d.setIn(d.device()["kyv-utils"], "sw-jpeg-per-pixel-factor-ns", "1.5");
             });
         },
         KYV_CONFIG_FAILURE, "KyvConfig: parseKyvUtilsParams: bad json parse for KyvUtils params."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        KyvConfig config;
        LogCollector errors(ANDROID_LOG_ERROR);
        // The variant name is used on purpose of coverage: the messages still have to name the
        // plain product key.
        EXPECT_EQ(config.loadConfiguration("kestrel_pro", c.document()), c.result);
        // The expected line must appear exactly once, though other error lines may stand beside
        // it, since a nested reader can log its own reason first.
        EXPECT_EQ(errors.count(c.message), 1u) << ::testing::PrintToString(errors.lines());
    }
}

TEST(KyvConfigLoaderTest, Load_WhenNestedAMillionDeep_FailsWithTheParseMessageOnASmallStackToo) {
    // Deep enough that a reader using a stack frame per level would run out of stack, so the depth
    // cap has to take effect during the parse and not after it.
    const size_t depth = 1000000;
    // The two braces opened here use up two levels. With a cap of 10, for example, eight square
    // brackets would be accepted and the ninth, at head.size() + 8, refused. The leading comment
    // counts towards the offset too.
    const std::string head = "// product\n{\"kestrel\": {\"imagers\": ";
    const std::string document = head + std::string(depth, '[') + std::string(depth, ']') + "}}";
    // The product block and "imagers" take two levels; the bracket that goes past the cap is refused.
    const size_t refusedAt = head.size() + KYV_JSON_MAX_DEPTH - 2;
    for (const bool smallStack : {false, true}) {
        SCOPED_TRACE(smallStack ? "1 MB stack" : "test thread");
        KyvConfig config;
        LogCollector errors(ANDROID_LOG_ERROR);
        int result = KYV_OK;
        // The result is written through a reference, so the call has to be complete before the
        // checks below, on either stack.
        auto load = [&] { result = config.loadConfiguration("kestrel", document); };
        if (smallStack) {
            test::runOnStack(test::kSmallThreadStack, load);
        } else {
            load();
        }
        EXPECT_EQ(result, KYV_CONFIG_FAILURE);
        // The whole list is compared, which fixes the order of the two lines and also rules out a
        // third.
        EXPECT_EQ(errors.lines(),
                  (std::vector<std::string>{"KyvConfig: loadConfiguration: JSON nested deeper than " +
                                                std::to_string(KYV_JSON_MAX_DEPTH),
                                            parseErrorLine(rapidjson::kParseErrorTermination, refusedAt)}));
    }
}

// Sizes count entries: a ring or history that would grow with the stream
// fails the load with the key's message instead of loading. Qualities take
// any whole number (the encoder refuses one outside 1..100 itself).
TEST(KyvConfigLoaderTest, Load_WhenSizeOrQualityIsOutOfRange_FailsWithTheKeysMessage) {
    // One key set to one value. The message doubles as the expected outcome, so a row needs no
    // separate result.
    struct RangeCase {
        const char* section;
        const char* key;
        const char* value;
        const char* keyMessage;  // null when the value loads
    };
    // The rows sit on and around the limits. A ring size may be as low as the int32 minimum but
    // not above 64, so 65 is refused and -2147483648 loads. A frame history must lie in 0..256, so
    // both -1 and 257 are refused while 0 loads.
    const std::vector<RangeCase> cases = {
        {"preview-queue", "size", "1", nullptr},
        // The preview frame queue applies its own limits to its size, and the
        // ring buffer refuses a ring of 0 itself.
        {"preview-queue", "size", "0", nullptr},
        {"preview-queue", "size", "-4", nullptr},
        {"normal-mode-config", "ringbuffer-max-size", "1", nullptr},
        {"normal-mode-config", "ringbuffer-max-size", "0", nullptr},
        {"normal-mode-config", "ringbuffer-max-size", "-1", nullptr},
        {"zsl-depth-dual-mode-config", "rb-non-fullframe-entry-size", "0", nullptr},
        {"zsl-depth-dual-mode-config", "rb-non-fullframe-entry-size", "-2147483648", nullptr},
        {"dual-mode-config", "framehist-max-size", "0", nullptr},
        {"dual-mode-config", "framehist-max-size", "-1", "\"framehist-max-size\" is -1, outside 0..256 for imager 0"},
        // A ring or history past its maximum would grow with the stream.
        {"normal-mode-config", "ringbuffer-max-size", "2147483647",
         "\"ringbuffer-max-size\" is 2147483647, outside -2147483648..64 for imager 0"},
        {"zsl-depth-dual-mode-config", "rb-non-fullframe-entry-size", "65",
         "\"rb-non-fullframe-entry-size\" is 65, outside -2147483648..64 for imager 0"},
        {"normal-mode-config", "framehist-max-size", "257",
         "\"framehist-max-size\" is 257, outside 0..256 for imager 0"},
        {"jpeg-configuration", "quality", "1", nullptr},
        {"jpeg-configuration", "quality", "100", nullptr},
        {"jpeg-configuration", "quality", "0", nullptr},
        {"jpeg-configuration", "quality", "-2147483648", nullptr},
        {"jpeg-configuration", "thumbnailQuality", "101", nullptr},
        {"jpeg-configuration", "thumbnailQuality", "2147483647", nullptr},
        // The software-JPEG costs take any whole number of 64 bits.
        {"kyv-utils", "sw-jpeg-per-image-overhead-ns", "1", nullptr},
        {"kyv-utils", "sw-jpeg-per-image-overhead-ns", "0", nullptr},
        {"kyv-utils", "sw-jpeg-per-pixel-factor-ns", "-6", nullptr},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + c.value);
        // A single number replaces whatever the key held, and the refusal is expected for imager
        // 0, the first one to read it.
        const std::string document =
                edited([&](ProductDocument& d) { d.setIn(d.device()[c.section], c.key, c.value); });
        KyvConfig config;
        LogCollector errors(ANDROID_LOG_ERROR);
        const int result = config.loadConfiguration("kestrel", document, [] { return std::string("asia"); });
        // A value in range has to load without a single error line, not merely with a good result.
        if (c.keyMessage == nullptr) {
            EXPECT_EQ(result, KYV_OK);
            for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
        } else {
            EXPECT_EQ(result, KYV_CONFIG_FAILURE);
            // The range message carries the tag of the JSON helper and not the loader's, so it is
            // matched with that prefix.
            EXPECT_EQ(errors.count(std::string("KyvJsonUtils: readInRange: ") + c.keyMessage), 1u)
                    << ::testing::PrintToString(errors.lines());
        }
    }
}

// The frame counts whose sums and requests overflowed or asked for
// gigabytes at the int32 limit: such a document fails to load with the
// key's message; at the section's limit it loads.
TEST(KyvConfigLoaderTest, Load_WhenAFrameCountIsAtOrBeyondItsLimit_LoadsOrFailsWithTheKeysMessage) {
    // Names a state machine, one of its frame-count keys and the value to try; whether it should
    // load follows from the value.
    struct CountCase {
        const char* member;
        const char* key;
        int32_t value;
    };
    constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
    // The limit itself appears as a value that loads, limit + 1 as the nearest one refused, and
    // the int32 maximum as the extreme.
    const std::vector<CountCase> cases = {
        {"zsl-depth-render", "frames-required-pri", kKyvFrameCountMax},
        {"zsl-depth-render", "frames-required-pri", kInt32Max},
        {"zsl-depth-render", "extra-frames-required-pri", kInt32Max},
        {"blink-avoidance", "frames-required-pre", kInt32Max},
        {"blink-avoidance", "frames-required-post", kKyvFrameCountMax + 1},
        {"low-light-frame-stack", "frames-required", kKyvFrameCountMax},
        {"low-light-frame-stack", "frames-required", kInt32Max},
        {"super-resolution", "frames-required", kInt32Max},
        {"bestshot", "frames-required-post", kInt32Max},
        {"zodarize", "frames-to-request", kInt32Max},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.key + " " + std::to_string(c.value));
        const std::string document = edited([&](ProductDocument& d) {
            // The text form of the number is parsed as JSON, so the key receives an integer.
            d.setIn(d.device()["state-machine"][c.member], c.key, std::to_string(c.value));
        });
        KyvConfig config;
        LogCollector errors(ANDROID_LOG_ERROR);
        const int result = config.loadConfiguration("kestrel", document, [] { return std::string("asia"); });
        // The expectation is derived from the same constant that bounds the values, so the rows
        // stay valid if the limit changes.
        if (c.value <= kKyvFrameCountMax) {
            EXPECT_EQ(result, KYV_OK);
            for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
        } else {
            EXPECT_EQ(result, KYV_CONFIG_FAILURE);
            EXPECT_EQ(errors.count(std::string("KyvJsonUtils: readInRange: \"") + c.key + "\" is " +
                                   std::to_string(c.value) + ", outside 0.." + std::to_string(kKyvFrameCountMax) +
                                   " for imager 0"),
                      1u)
                    << ::testing::PrintToString(errors.lines());
        }
    }
}

// A name that is not a string fails the result but does not end the loop over the imagers. The two
// names after the number 3 still get their capabilities, unlike a section that fails inside an
// imager, which stops the load.
TEST(KyvConfigLoaderTest, Load_WhenImagerNameIsNotAString_StillBuildsTheOtherImagers) {
    LoadedConfig loaded(edited([](ProductDocument& d) { d.set("imagers", R"([3, "main0", "tele0"])"); }));
    EXPECT_EQ(loaded.loadResult, KYV_CONFIG_FAILURE);
    EXPECT_NE(loaded.config->getCapabilities("main0"), nullptr);
    EXPECT_NE(loaded.config->getCapabilities("tele0"), nullptr);
}

TEST(KyvConfigLoaderTest, Load_WhenSoftwareJpegFactorIsNotAnInteger_KeepsTheOverheadAndEveryRecord) {
    // These costs are static and outlast a configuration, so values from an earlier test are
    // cleared first. Otherwise the final 0 would not show that the factor was left unwritten.
    KyvUtils::sSwJpegPerImageOverheadNanoSec.store(0);
    KyvUtils::sSwJpegNanoSecPerPixelFactor.store(0);
    LoadedConfig loaded(edited([](ProductDocument& d) {
        d.setIn(d.device()["kyv-utils"], "sw-jpeg-per-image-overhead-ns", "5000000");
        // The quotes make this a JSON string, which is refused even though its text looks like a
        // number.
        d.setIn(d.device()["kyv-utils"], "sw-jpeg-per-pixel-factor-ns", "\"6\"");
    }));
    EXPECT_EQ(loaded.loadResult, KYV_CONFIG_FAILURE);
    // The overhead is read before the factor and stored straight away, so it stays in place when
    // the factor is refused.
    EXPECT_EQ(KyvUtils::sSwJpegPerImageOverheadNanoSec.load(), 5000000);
    EXPECT_EQ(KyvUtils::sSwJpegNanoSecPerPixelFactor.load(), 0);
    // The failure in this section marks the result and does not stop the imagers from being built.
    EXPECT_NE(loaded.config->getCapabilities("tele0"), nullptr);
}

// A software-JPEG cost that is not a whole number of 64 bits is named on a
// line of its own, then reported by the loader's line, at whichever member it
// stops.
TEST(KyvConfigLoaderTest, Load_WhenASoftwareJpegCostIsNotAWholeNumber_NamesItThenWritesTheLoadersLine) {
    // The value is raw JSON text, which lets the rows hold fractions, strings and arrays alike.
    struct CostCase {
        const char* key;
        const char* value;
    };
    // The last value is 2 to the power 63, one more than a signed 64-bit integer can hold; it is a
    // whole number and still has to be refused.
    const CostCase cases[] = {
        {"sw-jpeg-per-image-overhead-ns", "1.5"},
        {"sw-jpeg-per-image-overhead-ns", "\"5\""},
        {"sw-jpeg-per-pixel-factor-ns", "1.5"},
        {"sw-jpeg-per-pixel-factor-ns", "[6, 7]"},
        {"sw-jpeg-per-pixel-factor-ns", "9223372036854775808"},
    };
    for (const CostCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::string document =
            edited([&c](ProductDocument& d) { d.setIn(d.device()["kyv-utils"], c.key, c.value); });
        KyvConfig config;
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(config.loadConfiguration("kestrel", document), KYV_CONFIG_FAILURE);
        const std::string named = std::string("KyvConfig: parseKyvUtilsParams: \"") + c.key +
                                  "\" is not a valid whole number";
        EXPECT_EQ(errors.count(named), 1u) << ::testing::PrintToString(errors.lines());
        // Exactly one line may mention either cost, so the key that was left valid is not reported
        // along with the bad one.
        EXPECT_EQ(errors.countContaining("sw-jpeg"), 1u) << ::testing::PrintToString(errors.lines());
        EXPECT_EQ(errors.count("KyvConfig: parseKyvUtilsParams: bad json parse for KyvUtils params."), 1u);
    }
    // A section that is not an object is named before its first cost.
    const std::string document = edited([](ProductDocument& d) { d.set("kyv-utils", "0"); });
    // No region is supplied here or in the loop above; the failure must come from the utilities
    // section alone.
    KyvConfig config;
    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_EQ(config.loadConfiguration("kestrel", document), KYV_CONFIG_FAILURE);
    EXPECT_EQ(errors.count("KyvConfig: parseKyvUtilsParams: \"kyv-utils\" is not a valid object"), 1u)
        << ::testing::PrintToString(errors.lines());
    EXPECT_EQ(errors.count("KyvConfig: parseKyvUtilsParams: bad json parse for KyvUtils params."), 1u);
}

// The list is indexed by imager: main0 reads 5 and tele0 reads "five", so best shot succeeds for
// the first imager and fails for the second.
TEST(KyvConfigLoaderTest, Load_WhenSecondImagerFailsBestShot_KeepsTheFirstAndStopsAtTheSecond) {
    LoadedConfig loaded(edited([](ProductDocument& d) {
        d.setIn(d.device()["bestshot"], "min-input-frames", R"([5, "five"])");
    }));
    EXPECT_EQ(loaded.loadResult, KYV_CONFIG_FAILURE);
    EXPECT_NE(loaded.config->getCapabilities("main0"), nullptr);
    // The missing capabilities show that the second imager was abandoned part way.
    EXPECT_EQ(loaded.config->getCapabilities("tele0"), nullptr);
    // The second imager keeps what it read before best shot.
    ASSERT_EQ(loaded.open("1"), KYV_OK);
    // Watermark is read before best shot and composition after it, so the two checks enclose the
    // point where the load stopped. Changing the order of the sections in the loader would change
    // what is left behind.
    EXPECT_NE(loaded.config->getAlgConfig(KYV_ALGO_WATERMARK), nullptr);
    EXPECT_EQ(loaded.config->getAlgConfig(KYV_ALGO_COMPOSITION), nullptr);
}

// Removes all the optional keys in one document, so a loader that treats any of them as required
// makes the load fail.
TEST(KyvConfigLoaderTest, Load_WhenOptionalKeysAreAbsent_LoadsWithoutTheirRecords) {
    LoadedConfig loaded(edited([](ProductDocument& d) {
        for (const char* key : {"VNR1-ubifocus", "AR-supernight", "BS-depth-render", "quorin-device-motion",
                                "quorin-subject-motion", "best-shot-video", "ml-model-inception-v3",
                                "ml-model-ssd-mobilenet-v1", "ml-model-ssdlite-mobilenet-v2-hands"}) {
            d.remove(key);
        }
        // This section is emptied and not removed, so it is present but says nothing; the rotation
        // vector setting is then expected to be false.
        d.document()["kestrel"]["sensor-data-type"].SetObject();
    }));
    EXPECT_EQ(loaded.loadResult, KYV_OK);
    EXPECT_FALSE(loaded.config->useGameRotationVector());
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    // An absent key must give an empty pointer, which callers of getAlgConfig() have to expect.
    for (Kyv_algorithms_e id : {KYV_ALGO_ZODARIZE, KYV_ALGO_SUPER_NIGHT, KYV_ALGO_DEVICE_MOTION,
                                KYV_ALGO_SUBJECT_MOTION, KYV_ALGO_BEST_SHOT_VIDEO}) {
        EXPECT_EQ(loaded.config->getAlgConfig(id), nullptr) << id;
    }
    EXPECT_EQ(loaded.config->getModelParams(KYV_ALGO_ML_INCEPTION), nullptr);
    // The gesture model was left in the document, so this shows that dropping the other models
    // does not take it away.
    EXPECT_NE(loaded.config->getModelParams(KYV_ALGO_ML_GESTURE), nullptr);
}

// Some algorithms have no section of their own and receive a copy of another's record. A copy must
// be a separate object, carry its own id and have the full type of its source.
TEST(KyvConfigLoaderTest, Load_WhenBeautyReads_CopiesAreIndependentRecordsWithTheirOwnIds) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.loadResult, KYV_OK);
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    struct Copy {
        Kyv_algorithms_e source;
        std::vector<Kyv_algorithms_e> copies;
    };
    // Pairs each source with the ids copied from it. The first source feeds two ids, a preview and
    // the age and gender detection; the others feed a preview alone.
    for (const Copy& c : {Copy{KYV_ALGO_BEAUTY_ARCSOFT, {KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, KYV_ALGO_AGE_GENDER}},
                          Copy{KYV_ALGO_BEAUTY_FOTONATION, {KYV_ALGO_BEAUTY_FOTONATION_PREVIEW}},
                          Copy{KYV_ALGO_SELECTIVE_COLOR, {KYV_ALGO_SELECTIVE_COLOR_PREVIEW}},
                          Copy{KYV_ALGO_RELIGHTING, {KYV_ALGO_RELIGHTING_PREVIEW}}}) {
        SCOPED_TRACE(c.source);
        const auto source = loaded.config->getAlgConfig(c.source);
        ASSERT_NE(source, nullptr);
        for (Kyv_algorithms_e id : c.copies) {
            const auto copy = loaded.config->getAlgConfig(id);
            ASSERT_NE(copy, nullptr) << id;
            // Compares the pointers, so two ids sharing one record would fail even though their
            // contents are equal.
            EXPECT_NE(copy, source);
            EXPECT_EQ(copy->algorithmId, id);
            // typeid applied to a reference to a polymorphic object gives the type of the object
            // itself, so a copy cut down to the base class would be noticed.
            const KyvAlgParametersBase& copyRecord = *copy;
            const KyvAlgParametersBase& sourceRecord = *source;
            EXPECT_EQ(typeid(copyRecord), typeid(sourceRecord));
            // Source modes start at 0 here. Writing 2 to the copy and still finding 0 in the
            // source shows that the two do not share their switches.
            copy->userMode.store(2);
            EXPECT_EQ(source->userMode.load(), 0);
        }
    }
    const auto arcsoft = std::dynamic_pointer_cast<Kyv_BeautyShotConfig_Vndr3_t>(
        loaded.config->getAlgConfig(KYV_ALGO_BEAUTY_ARCSOFT));
    const auto ageGender = std::dynamic_pointer_cast<Kyv_BeautyShotConfig_Vndr3_t>(
        loaded.config->getAlgConfig(KYV_ALGO_AGE_GENDER));
    ASSERT_TRUE(arcsoft && ageGender);
    // Checks that members of the derived record were copied as well, taking the frame rate limit
    // and one entry of the level table as samples.
    EXPECT_EQ(ageGender->maxFps, arcsoft->maxFps);
    EXPECT_EQ(ageGender->beautyLevelArray[3].skinSoften, arcsoft->beautyLevelArray[3].skinSoften);
}

// A section that is switched off gives an empty record without failing the load. Copying from it
// has to leave the copies empty too and must not dereference the missing source. Two sources are
// disabled, which empties five ids.
TEST(KyvConfigLoaderTest, Load_WhenSourceRecordIsEmpty_EmptiesItsCopies) {
    LoadedConfig loaded(edited([](ProductDocument& d) {
        d.set("selective-color", R"({"enable": false})");
        d.set("beauty-shot", R"({"enable": false})");
    }));
    ASSERT_EQ(loaded.loadResult, KYV_OK);
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW, KYV_ALGO_BEAUTY_ARCSOFT,
                                KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, KYV_ALGO_AGE_GENDER}) {
        EXPECT_EQ(loaded.config->getAlgConfig(id), nullptr) << id;
    }
}

TEST(KyvConfigLoaderTest, Load_WhenMorphoRefinerReads_FillsTheHdrRefinerAndTheStackRefinerFromTheirParts) {
    // States what the two records made from the one refiner section should hold. An input count of
    // 0 stands for a record that must be absent.
    struct RefinerCase {
        const char* name;
        std::function<void(ProductDocument&)> edit;
        int32_t hdrInputs;    // of record 23; 0 when it is empty
        int32_t stackInputs;  // of record 24; 0 when it is empty
    };
    // In the product document the HDR part allows 3 input images and the frame-stack part 6.
    // Disabling one part must empty its own record and leave the other's count unchanged.
    const std::vector<RefinerCase> cases = {
        {"product document", [](ProductDocument&) {}, 3, 6},
        {"frame-stack part disabled",
         [](ProductDocument& d) { d.setIn(d.device()["morpho-image-refiner"]["frame-stack"], "enable", "false"); },
         3, 0},
        {"hdr part disabled",
         [](ProductDocument& d) { d.setIn(d.device()["morpho-image-refiner"]["hdr"], "enable", "false"); }, 0, 6},
    };
    for (const RefinerCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(edited(c.edit));
        ASSERT_EQ(loaded.loadResult, KYV_OK);
        ASSERT_EQ(loaded.open("0"), KYV_OK);
        // Lists both records with the kind and count they should have, so that one loop can check
        // that neither was filled from the other's part.
        const struct {
            Kyv_algorithms_e id;
            bool hdr;
            int32_t inputs;
        } expected[] = {{KYV_ALGO_MORPHO_REFINER_HDR, true, c.hdrInputs},
                        {KYV_ALGO_MORPHO_REFINER_DIS, false, c.stackInputs}};
        for (const auto& e : expected) {
            // Casting an empty pointer gives an empty pointer, so the lookup and the cast need no
            // separate null check.
            const auto refiner = std::dynamic_pointer_cast<Kyv_Morpho_Refiner_t>(loaded.config->getAlgConfig(e.id));
            if (e.inputs == 0) {
                EXPECT_EQ(refiner, nullptr) << e.id;
                continue;
            }
            ASSERT_NE(refiner, nullptr) << e.id;
            EXPECT_EQ(refiner->algorithmId, e.id);
            EXPECT_EQ(refiner->hdr, e.hdr) << e.id;
            EXPECT_EQ(refiner->maxNumInputImages, e.inputs) << e.id;
        }
    }
}

// The two ids are kept once for the device, while the memory figure belongs to a record of one
// imager.
struct DeviceIdCase {
    const char* name;
    std::function<void(ProductDocument&)> edit;
    Kyv_algorithms_e rtBokeh;
    Kyv_algorithms_e depthRender;
    int32_t minRamGb;  // of the depth-render record of main0
};

TEST(KyvConfigLoaderTest, Load_WhenBokehAndDepthRecordsVary_KeepsTheLastNonEmptyIdAndTheZslRule) {
    // With ZSL depth rendering disabled the memory figure becomes INT_MAX in place of 6. With
    // real-time bokeh disabled its id stays KYV_ALGO_NONE. With a second depth-render section the
    // later id replaces KYV_ALGO_DDM, so the device-wide id follows the last record that was not
    // empty.
    const std::vector<DeviceIdCase> cases = {
        {"product document", [](ProductDocument&) {}, KYV_ALGO_RT_BOKEH, KYV_ALGO_DDM, 6},
        {"without ZSL depth rendering",
         [](ProductDocument& d) { d.setIn(d.device()["state-machine"]["zsl-depth-render"], "enable", "false"); },
         KYV_ALGO_RT_BOKEH, KYV_ALGO_DDM, INT_MAX},
        {"no real-time bokeh record",
         [](ProductDocument& d) { d.setIn(d.device()["rt-bokeh"], "enable", "false"); }, KYV_ALGO_NONE,
         KYV_ALGO_DDM, 6},
        {"ArcSoft render as well",
         [](ProductDocument& d) {
             // Passing the allocator makes a deep copy, so adding members to it does not alter the
             // section it came from.
             rapidjson::Value copy(d.device()["VNR1-depth-render"], d.allocator());
             copy.AddMember("sensor-degree", 90, d.allocator());
             copy.AddMember("lib-name", "libarcsoft_refocus.so", d.allocator());
             copy.AddMember("rotate-depthmap", false, d.allocator());
             // Assignment in this library moves the value and leaves the local one null, so it
             // must come after the members are added.
             d.device()["arcsoft-depth-render"] = copy;
         },
         KYV_ALGO_RT_BOKEH, KYV_ALGO_ARCSOFT_REFOCUS, 6},
    };
    for (const DeviceIdCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(edited(c.edit));
        ASSERT_EQ(loaded.loadResult, KYV_OK);
        EXPECT_EQ(loaded.config->getRTBokehAlgorithmId(), c.rtBokeh);
        EXPECT_EQ(loaded.config->getDepthRenderAlgorithmId(), c.depthRender);
        ASSERT_EQ(loaded.open("0"), KYV_OK);
        // The depth record is fetched by its own getter and not by the device-wide id, so the
        // figure is checked even in the case where that id names another algorithm.
        const auto depth = std::dynamic_pointer_cast<Kyv_DepthParams_t>(loaded.config->getAlgDDMConfig());
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->minRamSizeSupportDualStreamDepth, c.minRamGb);
    }
}

TEST(KyvConfigLoaderTest, Load_WhenHostReportsARegion_BeautyReadsThatRegionsTables) {
    // The record member says whether the region has beauty tables at all; the value is compared
    // only when it does.
    struct RegionCase {
        const char* region;
        bool record;
        int32_t value;
    };
    // "eu" stands for a region without tables: the beauty record is then missing, and the load
    // still succeeds.
    for (const RegionCase& c : {RegionCase{"asia", true, Kyv_FNBeautyShotConfig_t::KYV_FN_REGION_ASIA},
                                RegionCase{"us", true, Kyv_FNBeautyShotConfig_t::KYV_FN_REGION_US},
                                RegionCase{"latam", true, Kyv_FNBeautyShotConfig_t::KYV_FN_REGION_LATAM},
                                RegionCase{"eu", false, 0}}) {
        SCOPED_TRACE(c.region);
        // Counts the calls through the reference captured by the callback, so it has to be
        // declared anew for each region.
        int asked = 0;
        KyvConfig config;
        ASSERT_EQ(config.loadConfiguration("kestrel", test::productDocument(),
                                           [&] {
                                               ++asked;
                                               return std::string(c.region);
                                           }),
                  KYV_OK);
        // The region is not cached between imagers. A host callback therefore has to be ready for
        // repeated calls during one load.
        EXPECT_EQ(asked, 2);  // once per imager
        ASSERT_EQ(config.startSession("0", test::cameraCharacteristics(""), "0", test::sensorInfo({})), KYV_OK);
        const auto beauty =
            std::dynamic_pointer_cast<Kyv_FNBeautyShotConfig_t>(config.getAlgConfig(KYV_ALGO_BEAUTY_FOTONATION));
        EXPECT_EQ(beauty != nullptr, c.record);
        if (beauty) {
            EXPECT_EQ(beauty->region, c.value);
        }
    }
    // Without a host the region is empty: the beauty record is missing, the load is not.
    KyvConfig config;
    // The callback is left out here, which must be accepted as an unknown region and not as an
    // error.
    EXPECT_EQ(config.loadConfiguration("kestrel", test::productDocument()), KYV_OK);
}

// The setting is given per imager but kept once for the device, so each imager overwrites the one
// before. Of [true, false] the false of the second imager remains.
TEST(KyvConfigLoaderTest, Load_WhenFocusDiffersByImager_KeepsTheLastImagersReading) {
    LoadedConfig loaded(edited([](ProductDocument& d) {
        d.setIn(d.device()["focus-config"], "passive-focused-granted", "[true, false]");
    }));
    ASSERT_EQ(loaded.loadResult, KYV_OK);
    EXPECT_FALSE(loaded.config->isPassiveFocusedGranted());
}

// An object in place of the array yields no imagers, and this does not count as a failure. A good
// result therefore does not promise that a camera can be opened: the session on "0" fails.
TEST(KyvConfigLoaderTest, Load_WhenImagersIsNotAnArray_ReadsOnlyTheDeviceWideSections) {
    LoadedConfig loaded(edited([](ProductDocument& d) { d.set("imagers", R"({"main0": 0})"); }));
    EXPECT_EQ(loaded.loadResult, KYV_OK);
    EXPECT_NE(loaded.config->getJpegConfig(), nullptr);
    EXPECT_NE(loaded.config->getFaceUtilsConfig(), nullptr);
    EXPECT_EQ(loaded.config->getCapabilities("main0"), nullptr);
    EXPECT_EQ(loaded.open("0"), KYV_FAILED);
}

// The cut is at the first underscore, so "a_b_c" gives "a" and not "a_b". A name without an
// underscore comes back whole, and one that starts with it gives an empty product.
TEST(KyvConfigLoaderTest, StripProductVariant_WhenNamesVary_KeepsTheTextBeforeTheFirstUnderscore) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kestrel_pro_2", "kestrel"}, {"kestrel", "kestrel"}, {"_x", ""}, {"", ""}, {"a_b_c", "a"}};
    for (const auto& [platform, product] : cases) EXPECT_EQ(KyvConfig::stripProductVariant(platform), product);
}

}  // namespace
}  // namespace kyv
