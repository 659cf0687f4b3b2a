// Tests of the parameter records: "enable"-only parsing, text form, Cpp table lookup, activity test.
#include "KyvAlgParametersBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "AlwaysOnAlgorithm.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Checks how parameter records are created from JSON, printed, copied and judged active. The first
// tests use the plain parse that knows just "enable", where only a real true gives a record: the
// text "true", the number 1 and a node that is no object give null. Later ones use small records
// defined here, one to reach the Cpp table lookup and one to run parseRecord with two keys. Log
// lines are captured and compared as text, so changing a message in the code means changing it
// here too.
TEST(KyvAlgParametersBaseTest, ParseJson_WhenEnableNotTrue_GivesNoRecord) {
    for (const char* json : {R"({"enable": false})", R"({})", R"({"enable": "true"})",
                             R"({"enable": 1})", R"([true])"}) {
        auto doc = test::parseDoc(json);
        EXPECT_EQ(KyvAlgParametersBase::parseJson(KYV_ALGO_SENSOR_DETECT, doc, 0), nullptr) << json;
    }
}

// The record comes back with activeMode 0 and turns to 1 only through initDynamicParams, so a
// caller has to make that call itself after this parse.
TEST(KyvAlgParametersBaseTest, ParseJson_WhenEnabled_GivesAlwaysOnRecordThatTurnsActive) {
    auto doc = test::parseDoc(R"({"enable": true})");
    auto record = KyvAlgParametersBase::parseJson(KYV_ALGO_SENSOR_DETECT, doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(dynamic_cast<AlwaysOnAlgorithm*>(record.get()), nullptr);
    EXPECT_EQ(record->toString(),
              "{algorithmId=47,libName=,activeMode=0,boost=0,base={userMode=1,needCheckUserMode=0}}");
    // algorithmMode and cppTableId are not part of the text form and are checked on their own.
    EXPECT_EQ(record->algorithmMode.load(), 1);
    EXPECT_EQ(record->cppTableId, 0u);
    // True while activeMode is still 0, so the member function does not answer the same question
    // as the free isConfigEnable tested below.
    EXPECT_TRUE(record->isConfigEnable());

    record->initDynamicParams();
    EXPECT_EQ(record->toString(),
              "{algorithmId=47,libName=,activeMode=1,boost=0,base={userMode=1,needCheckUserMode=0}}");
}

// A record that uses Cpp tables.
class CppRecord : public KyvAlgParametersBase {
public:
    CppRecord() : KyvAlgParametersBase(KYV_ALGO_HDR) {}
    void setCppCapability(const std::string& text, uint8_t supported) override {
        // The class name is needed: the override hides the base's overloads, and an unqualified
        // call would not find the one that takes the tables.
        KyvAlgParametersBase::setCppCapability(mTables, text, supported);
    }
    // Maps a library name to the table name that is searched for in the capability text.
    std::map<std::string, std::string> mTables{{"libhdr", "TBL"}};
};

// The id is the number after the first occurrence of the table name, read with C prefixes. In
// "XTBL0x1f,TBL12," the name is first found at position 1, so the id is 0x1f and TBL12 is ignored.
// A comma must follow somewhere, yet the number may end before it, as "TBL12x," shows.
TEST(KyvAlgParametersBaseTest, SetCppCapability_WhenCapabilityTextVaries_FindsIdOrLogsAndKeepsIt) {
    struct Case {
        const char* title;
        const char* libName;
        const char* text;
        uint8_t supported;
        uint64_t id;        // expected id (the record starts with 99)
        const char* log;    // expected log line, null for the debug line only
    } cases[] = {
        {"first occurrence wins", "libhdr", "XTBL0x1f,TBL12,", 1, 0x1f, nullptr},
        {"decimal id", "libhdr", "AA3,TBL12,", 1, 12, nullptr},
        {"octal id", "libhdr", "TBL017,", 1, 15, nullptr},
        {"digits stop at a stranger", "libhdr", "TBL12x,", 1, 12, nullptr},
        {"no digits gives 0", "libhdr", "TBL,", 1, 0, nullptr},
        {"no comma", "libhdr", "TBL7", 1, 99,
         "KyvAlgParametersBase: setCppCapability: cannot find , in TBL7"},
        {"not supported", "libhdr", "TBL7,", 0, 99,
         "KyvAlgParametersBase: setCppCapability: cpp info tables are not supported"},
        {"empty text", "libhdr", "", 1, 99,
         "KyvAlgParametersBase: setCppCapability: cpp info tables are not supported"},
        {"unknown library", "libother", "TBL7,", 1, 99,
         "KyvAlgParametersBase: setCppCapability: cannot find Cpp table name with libother"},
        {"table absent", "libhdr", "ABC7,", 1, 99,
         "KyvAlgParametersBase: setCppCapability: cannot find Cpp table name \"TBL\" in \"ABC7,\""},
    };
    for (const auto& c : cases) {
        CppRecord record;
        record.libName = c.libName;
        // A start value that none of the texts contains, so an untouched id can be told from one
        // set to 0 by "TBL,".
        record.cppTableId = 99;
        // Collects from warning level up, which keeps the debug line of a successful lookup out of
        // the comparison.
        test::LogCollector log(ANDROID_LOG_WARN);
        record.setCppCapability(c.text, c.supported);
        EXPECT_EQ(record.cppTableId, c.id) << c.title;
        if (c.log == nullptr) {
            EXPECT_TRUE(log.lines().empty()) << c.title;
        } else {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.log}) << c.title;
        }
    }
}

// activeMode 0 decides alone. With activeMode 1 the user mode counts only if needCheckUserMode is
// set, and then a value of 1 is enough for HDR while AGE_GENDER needs 2.
TEST(KyvAlgParametersBaseTest, IsConfigEnable_WhenSwitchesVary_FollowsActiveAndUserMode) {
    struct Case {
        Kyv_algorithms_e id;
        int32_t activeMode;
        bool needCheck;
        int32_t userMode;
        bool active;
    } cases[] = {
        {KYV_ALGO_HDR, 0, false, 1, false},
        {KYV_ALGO_HDR, 1, false, 0, true},
        {KYV_ALGO_HDR, 1, true, 0, false},
        {KYV_ALGO_HDR, 1, true, 1, true},
        {KYV_ALGO_HDR, 1, true, 2, true},
        {KYV_ALGO_AGE_GENDER, 1, true, 1, false},
        {KYV_ALGO_AGE_GENDER, 1, true, 2, true},
        {KYV_ALGO_AGE_GENDER, 1, false, 0, true},
    };
    for (const auto& c : cases) {
        // Serves as a concrete record for whichever id the case names.
        auto record = std::make_shared<AlwaysOnAlgorithm>(c.id);
        record->activeMode = c.activeMode;
        record->needCheckUserMode = c.needCheck;
        record->userMode = c.userMode;
        EXPECT_EQ(isConfigEnable(record), c.active)
                << c.id << " active " << c.activeMode << " check " << c.needCheck << " user " << c.userMode;
    }
    // A null record is a permitted argument and counts as inactive.
    EXPECT_FALSE(isConfigEnable(nullptr));
}

// The settings get values that differ from those of a fresh record, such as 0 for algorithmMode,
// which the parse test above finds at 1. A setting that was not copied would then show its
// default. A newly added setting needs the same treatment here to be covered.
TEST(KyvAlgParametersBaseTest, Copy_WhenRecordCopiedForAnotherId_KeepsEverySetting) {
    AlwaysOnAlgorithm original(KYV_ALGO_BEAUTY_ARCSOFT);
    original.userMode = 2;
    original.needCheckUserMode = true;
    original.activeMode = 1;
    original.algorithmMode = 0;
    original.boost = true;
    original.libName = "libbeauty";
    original.cppTableId = 5;
    AlwaysOnAlgorithm copy(original);
    // Changed after copying, so the text below shows the new id 25 beside the original's settings.
    copy.algorithmId = KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW;
    EXPECT_EQ(copy.toString(),
              "{algorithmId=25,libName=libbeauty,activeMode=1,boost=1,base={userMode=2,needCheckUserMode=1}}");
    EXPECT_EQ(copy.algorithmMode.load(), 0);
    EXPECT_EQ(copy.cppTableId, 5u);
    // The copy has switches of its own.
    copy.activeMode = 0;
    EXPECT_EQ(original.activeMode.load(), 1);
}

// A record of two keys for the shared parse frame.
class FramedRecord : public KyvAlgParametersBase {
public:
    FramedRecord() : KyvAlgParametersBase(KYV_ALGO_BLUR) {}
    // Left empty, so that what the test sees comes from the frame and the callbacks.
    void initDynamicParams() override {}
    // Counts the calls; dumps is mutable because the method is const.
    void DEBUG_logInfo() const override { ++dumps; }

    // Parses for sensor 1 with one of two frames, which differ in whether a disabled node gives
    // null or a filled record. "enable" is not among the keys read by the callback, since the
    // frame takes care of it.
    static std::shared_ptr<FramedRecord> parse(const rapidjson::Value& node, bool disabledIsEmpty) {
        static constexpr RecordFrame_t kEmptyWhenDisabled{"Framed", "%s: Failed to fully parse framed JSON node", true,
                                                          "%s: framed not enabled on sensor %d"};
        static constexpr RecordFrame_t kKeptWhenDisabled{"Framed", "%s: Failed to fully parse framed JSON node",
                                                         false, nullptr};
        return parseRecord(
                disabledIsEmpty ? kEmptyWhenDisabled : kKeptWhenDisabled, std::make_shared<FramedRecord>(), node, 1,
                [](KyvJsonKeyReader& r, FramedRecord& c) {
                    r.read("count", c.count);
                    r.readOptional("name", c.name);
                },
                [](FramedRecord& c) { c.finished = true; });
    }

    bool enable = false;
    int32_t count = 0;
    std::string name = "none";
    bool finished = false;
    mutable int dumps = 0;
};

// The frame's choices meet in the node without "enable": it counts as disabled when disabled means
// no record, and as a failed parse when disabled records are kept. An optional key may be missing,
// but with a wrong type, like the number 5 for "name", it fails the parse.
TEST(KyvAlgParametersBaseTest, ParseRecord_WhenNodeVaries_RunsTheSharedFrameAroundTheKeys) {
    const std::string kNotObject = "Framed: parseJson: Object type expected but not found";
    const std::string kDisabled = "Framed: parseJson: framed not enabled on sensor 1";
    const std::string kFailed = "Framed: parseJson: Failed to fully parse framed JSON node";
    struct Case {
        const char* json;
        bool disabledIsEmpty;
        bool record;
        int32_t count;         // of the record
        const char* name;      // of the record
        // Rows that give a record leave this empty, and the log is then not checked.
        std::string line;      // the frame's log line, empty for none
    } cases[] = {
        {R"({"enable": true, "count": [3, 4]})", true, true, 4, "none", ""},
        {R"({"enable": true, "count": 4, "name": "x"})", true, true, 4, "x", ""},
        {R"([1])", true, false, 0, "", kNotObject},
        {R"({"enable": false, "count": 4})", true, false, 0, "", kDisabled},
        {R"({"count": 4})", true, false, 0, "", kDisabled},
        {R"({"enable": false, "count": 4})", false, true, 4, "none", ""},
        {R"({"count": 4})", false, false, 0, "", kFailed},
        {R"({"enable": true})", true, false, 0, "", kFailed},
        {R"({"enable": true, "count": 4, "name": 5})", true, false, 0, "", kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto doc = test::parseDoc(c.json);
        test::LogCollector log;
        // Turns the configuration dump on while the case runs, without which dumps would not show
        // that the frame calls DEBUG_logInfo.
        test::ScopedDebugMask mask(KYV_LOGDD_CONFIG_DUMP);
        const auto record = FramedRecord::parse(doc, c.disabledIsEmpty);
        ASSERT_EQ(record != nullptr, c.record);
        if (record) {
            // For the list [3, 4] the count is 4, the element at index 1, as the parse runs for
            // sensor 1.
            EXPECT_EQ(record->count, c.count);
            EXPECT_EQ(record->name, c.name);
            EXPECT_TRUE(record->finished);
            // Exactly one dump for a record that was returned.
            EXPECT_EQ(record->dumps, 1);
        }
        if (!c.line.empty()) {
            // The message has to appear once, so a frame that logs the same failure twice is
            // noticed.
            EXPECT_EQ(log.count(c.line), 1u) << ::testing::PrintToString(log.lines());
        }
    }
}

}  // namespace
}  // namespace kyv
