// Tests of the model events: the requests they post, the gate of the configuration, refusals and the number conversions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvEvents.h"
#include "KyvEventsTestSupport.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::FakeEventsEngine;
using test::LogCollector;

// The product document with the classifier's node switched off.
std::string withoutInception() {
    std::string document = test::productDocument();
    // Has to match the product document character by character, including the line break and the
    // six spaces, so a new layout of that document breaks the search.
    const std::string node = "\"ml-model-inception-v3\": {\n      \"enabled\": true";
    const size_t at = document.find(node);
    // An EXPECT because the function returns a string and an ASSERT works only in void functions.
    // After a miss, replace throws std::out_of_range, as npos lies past the end.
    EXPECT_NE(at, std::string::npos);
    document.replace(at, node.size(), "\"ml-model-inception-v3\": {\n      \"enabled\": false");
    return document;
}

// One row: posted is compared in full and in order, while errors holds only the beginning of each
// expected line, though their number must match exactly.
struct ModelEventCase {
    const char* what;
    std::string batch;
    std::vector<std::string> posted;
    std::vector<std::string> errors;  // prefixes, in order
    // False loads the document without the classifier's parameters, which is how a row reaches the
    // gate that skips a known model.
    bool inceptionEnabled = true;
};

// The rows separate two kinds of failure. An element that cannot be read, such as an unknown name,
// a missing string or a bare 5, ends the list, and the valid model behind it is not posted. An
// element that reads well but has no enabled parameters is only skipped, and the next one is still
// posted.
TEST(KyvEventsModelsTest, ModelEvents_PostTheirRequestsThroughTheGate) {
    const std::string load = R"({"params":[{"LoadModel":{"model-list":[)";
    const std::string conf = R"({"params":[{"ConfigureModel":{"model-list":[)";
    const std::string unld = R"({"params":[{"UnloadModel":{"model-list":[)";
    const std::string end = "]}}]}";
    // Numbers of the configure event must come as strings and are read from the front: " 500ms"
    // gives 500 and "+3x" gives 3, but "abc" and "+-2" have no digits where they are needed and
    // are refused. 2147483648 is one more than a 32-bit integer can hold. Fields that load and
    // unload do not carry are posted as mode 0 and -1. The expected text with a NUL is joined from
    // pieces, because a string built from a plain literal would end there.
    const std::vector<ModelEventCase> cases = {
        {"two loads in list order",
         load + R"({"model":"Inception","parameters":"/m/inc/"},{"model":"Ssdmobilenet","parameters":"/m/ssd/"})" + end,
         {"load {model=INCEPTION,mode=0,periodMs=-1,priority=-1,performance=-1,parameters=/m/inc/}",
          "load {model=SSDMOBILENET,mode=0,periodMs=-1,priority=-1,performance=-1,parameters=/m/ssd/}"},
         {}},
        {"a model without enabled parameters is skipped, the next still posted",
         load + R"({"model":"Inception","parameters":"/a/"},{"model":"Ssdmobilenet","parameters":"/b/"})" + end,
         {"load {model=SSDMOBILENET,mode=0,periodMs=-1,priority=-1,performance=-1,parameters=/b/}"},
         {"KyvConfig: getModelParams: missing model parameters: 48"},
         false},
        {"an unknown name refuses the rest of the list",
         load + R"({"model":"Resnet","parameters":"/a/"},{"model":"Inception","parameters":"/b/"})" + end,
         {},
         {"KyvEvents: handleLoadModel: Model LUT is undefined: Resnet"}},
        {"a name with a NUL inside is no model",
         load + R"({"model":"Inception\u0000junk","parameters":"/a/"},{"model":"Inception","parameters":"/b/"})" + end,
         {},
         {"KyvEvents: handleLoadModel: Model LUT is undefined: Inception"}},
        {"parameters are taken whole, past a NUL",
         load + R"({"model":"Inception","parameters":"/a/\u0000b/"})" + end,
         {std::string("load {model=INCEPTION,mode=0,periodMs=-1,priority=-1,performance=-1,parameters=/a/") + '\0' +
          "b/}"},
         {}},
        {"Unknown has no parameters: skipped",
         unld + R"({"model":"Unknown"},{"model":"Gesture_mv1"})" + end,
         {"unload {model=GESTURE_MV1,mode=0,periodMs=-1,priority=-1,performance=-1,parameters=}"},
         {"KyvConfig: getModelParams: missing model parameters: 0"}},
        {"load without parameters", load + R"({"model":"Inception"})" + end, {},
         {"KyvEvents: handleLoadModel: missing Parameters string."}},
        {"element not an object", load + R"(5,{"model":"Inception","parameters":"/a/"})" + end, {},
         {"KyvEvents: handleLoadModel: missing Model string."}},
        {"configure with numbers as strings",
         conf + R"({"model":"Inception","mode":"On","periodMs":"500","priority":"1","performance":"2"})" + end,
         {"configure {model=INCEPTION,mode=1,periodMs=500,priority=1,performance=2,parameters=}"},
         {}},
        {"configure: white space, sign and trailing text",
         conf + R"({"model":"Handsssd","mode":"Auto","periodMs":" 500ms","priority":"+3x","performance":"-1"})" + end,
         {"configure {model=HANDSSSD,mode=2,periodMs=500,priority=3,performance=-1,parameters=}"},
         {}},
        {"configure: periodMs as a JSON number",
         conf + R"({"model":"Inception","mode":"On","periodMs":500,"priority":"1","performance":"2"})" + end, {},
         {"KyvEvents: handleConfigureModel: missing PeriodMs string."}},
        {"configure: text that is no number",
         conf + R"({"model":"Inception","mode":"On","periodMs":"abc","priority":"1","performance":"2"})" + end, {},
         {"KyvEvents: handleConfigureModel: periodMs is not a 32-bit decimal integer: abc"}},
        {"configure: a number beyond 32 bits",
         conf + R"({"model":"Inception","mode":"On","periodMs":"1","priority":"2147483648","performance":"2"})" +
                 end,
         {},
         {"KyvEvents: handleConfigureModel: priority is not a 32-bit decimal integer: 2147483648"}},
        {"configure: a sign alone",
         conf + R"({"model":"Inception","mode":"On","periodMs":"1","priority":"1","performance":"+-2"})" + end, {},
         {"KyvEvents: handleConfigureModel: performance is not a 32-bit decimal integer: +-2"}},
        {"configure: mode in the wrong case",
         conf + R"({"model":"Inception","mode":"ON","periodMs":"1","priority":"1","performance":"2"})" + end, {},
         {"KyvEvents: parseModeValue: Invalid mode type (ON)",
          "KyvEvents: handleConfigureModel: Failed to parse mode, rc=-1"}},
        {"configure without performance",
         conf + R"({"model":"Inception","mode":"On","periodMs":"1","priority":"1"})" + end, {},
         {"KyvEvents: handleConfigureModel: missing Performance string."}},
        {"model-list as an object", R"({"params":[{"UnloadModel":{"model-list":{"model":"Inception"}}}]})", {},
         {"KyvEvents: handleUnloadModel: missing Model list array."}},
        {"value not an object", R"({"params":[{"UnloadModel":[]}]})", {},
         {"KyvEvents: handleUnloadModel: Application event received with wrong data type"}},
    };
    for (const ModelEventCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEventsEngine engine(c.inceptionEnabled ? test::productDocument() : withoutInception());
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        // Compared before the ASSERT below, so a row that fails in both respects reports both.
        EXPECT_EQ(engine.models, c.posted);
        // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
        ASSERT_EQ(errors.lines().size(), c.errors.size()) << ::testing::PrintToString(errors.lines());
        for (size_t i = 0; i < c.errors.size(); ++i) {
            // Compares only as many characters as the expected text has. A collected line that is
            // shorter does not match either, because compare then sees two different lengths.
            EXPECT_EQ(errors.lines()[i].compare(0, c.errors[i].size(), c.errors[i]), 0) << errors.lines()[i];
        }
    }
}

TEST(KyvEventsModelsTest, ModelEvents_WithoutFrameworkOrConfig_PostNothing) {
    // Unload needs nothing but a known model name, so the missing framework or configuration is
    // the only reason left for posting nothing.
    const std::string batch = R"({"params":[{"UnloadModel":{"model-list":[{"model":"Inception"}]}}]})";
    FakeEventsEngine noFramework;
    // The same switch that takes away the background analysis and the orientation store in the
    // configuration tests; for model events it means that there is no framework to post to.
    noFramework.hasThreads = false;
    FakeEventsEngine noConfig;
    noConfig.hasConfig = false;
    // Holds pointers to the engines above, so the state checked after the event is that of the
    // very engine the events object worked on.
    const struct {
        FakeEventsEngine* engine;
        const char* line;
    } cases[] = {{&noFramework, "KyvEvents: handleUnloadModel: missing ML framework"},
                 {&noConfig, "KyvEvents: handleUnloadModel: missing config"}};
    for (const auto& c : cases) {
        KyvEvents events(c.engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batch);
        EXPECT_TRUE(c.engine->models.empty());
        // Exactly one line is expected: the handler gives up at the missing part and does not go
        // on to complain about the model.
        EXPECT_EQ(errors.lines(), std::vector<std::string>{c.line});
    }
}

}  // namespace
}  // namespace kyv
