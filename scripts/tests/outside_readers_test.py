#!/usr/bin/env python3
"""scripts/outside-readers over a small tree of its own: each kind of reader
found at its line with its key or tag and its reader (an app event's key
under each event whose handler reaches it through a shared helper, a key
array's literals one by one, the scalar event's value), and what is none
left out: a key's name for the log, a helper's key given by its caller
counted apart, a tag written, a result field assigned, a model's own
results."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "scripts", "outside-readers")
CLANG_QUERY = shutil.which("clang-query")

JSON_H = r"""
#pragma once
#include <cstdint>
#include <string>
namespace rapidjson {
struct UTF8 {};
template <typename E> class GenericValue {
public:
    const GenericValue* FindMember(const char* key) const;
    bool HasMember(const char* key) const;
    int GetInt() const;
    const char* GetString() const;
};
using Value = GenericValue<UTF8>;
}  // namespace rapidjson
// A reader of the tree's own: a member of a JSON type.
class KyvJsonKeyReader {
public:
    template <typename T> bool read(const char* key, T& out);
};
constexpr uint32_t ANDROID_SENSOR_TIMESTAMP = 0x10;
enum KyvVendorTagId_e : int32_t {
    KYV_VENDOR_TAG_LUX = 38,
};
constexpr uint8_t ANDROID_EDGE_MODE_OFF = 0;
struct KyvCameraMetadata {
    template <typename T> int get(uint32_t tag, T& out) const;
    int update(uint32_t tag, int32_t value);
    int get(KyvVendorTagId_e tag, float& out) const;
};
struct Kyv_Model_Results_t {
    int32_t status = 0;
    float score = 0.0f;
};
"""

# Each line that ends with "// reads: A ; B" holds the reader sites A and
# B (KIND KEY (READER)); every other line holds none.
EVENTS = r"""
#include "../../../json.h"
namespace ev {
using rapidjson::Value;
template <typename T> bool readOrLog(const Value& object, const char* key, T& out, const char* caller,
                                     const char* name = nullptr);
struct Events {
    static void handleTouchDown(Events&, const Value& value);
    static void handleTouchUp(Events&, const Value& value);
    static void handleLevel(Events&, const Value& value);
    static void handleModels(Events&, const Value& value);
};
using Handler = void (*)(Events&, const Value&);
struct Row {
    const char* name;
    Handler handler;
};
const Row kTable[] = {{"TouchDown", &Events::handleTouchDown}, {"TouchUp", &Events::handleTouchUp},
                      {"Level", &Events::handleLevel}, {"Models", &Events::handleModels}};
bool member(const Value& object, const char* key) {
    return object.HasMember(key);
}
void handleTouch(const Value& value, const char* caller) {
    int64_t time = 0;
    readOrLog(value, "timeStamp", time, caller, "timestamp");  // reads: event TouchDown/timeStamp, TouchUp/timeStamp (readOrLog)
}
void Events::handleTouchDown(Events&, const Value& value) {
    handleTouch(value, __func__);
}
void Events::handleTouchUp(Events&, const Value& value) {
    handleTouch(value, __func__);
}
void Events::handleLevel(Events&, const Value& value) {
    const int level = value.GetInt();  // reads: event Level (GetInt)
    (void)level;
}
void Events::handleModels(Events&, const Value& value) {
    static const char* const kKeys[] = {"captureFd", "captureSize"};
    int32_t v[2] = {};
    for (int i = 0; i < 2; ++i) readOrLog(value, kKeys[i], v[i], __func__);  // reads: descriptor Models/captureFd (readOrLog) ; event Models/captureSize (readOrLog)
    std::string path;
    readOrLog(value, "modelPath", path, __func__);  // reads: path Models/modelPath (readOrLog)
    (void)member(value, "cache");  // reads: event Models/cache (member)
    bool mirror = false;
    readOrLog(value, "mirror", mirror, __func__);  // reads: event Models/mirror (readOrLog)
}
}  // namespace ev
"""

JOB = r"""
#include "../json.h"
bool readInt(const rapidjson::Value& object, const char* key, int32_t& out);
int32_t frames(const rapidjson::Value& job) {
    int32_t count = 0;
    readInt(job, "frames", count);  // reads: job "frames" (readInt)
    (void)job.FindMember("algorithms");  // reads: job "algorithms" (FindMember)
    return count;
}
"""

DOCUMENT = r"""
#include "../../json.h"
struct Record {
    int32_t threshold = 0;
    std::string label;
    std::string modelFile;
};
int64_t readValue(const KyvCameraMetadata& m, KyvVendorTagId_e tag, float& out) {
    return m.get(tag, out);
}
void readRecord(KyvJsonKeyReader& reader, Record& c) {
    reader.read("threshold", c.threshold);  // reads: document-number "threshold" (read)
    reader.read("label", c.label);  // reads: document-string "label" (read)
    reader.read("model-file", c.modelFile);  // reads: path "model-file" (read)
}
int64_t frameTime(KyvCameraMetadata& m, Kyv_Model_Results_t& r) {
    int64_t ts = 0;
    float lux = 0.0f;
    m.get(ANDROID_SENSOR_TIMESTAMP, ts);  // reads: camera ANDROID_SENSOR_TIMESTAMP (get)
    readValue(m, KYV_VENDOR_TAG_LUX, lux);  // reads: camera KYV_VENDOR_TAG_LUX (readValue)
    m.update(ANDROID_SENSOR_TIMESTAMP, ANDROID_EDGE_MODE_OFF);
    r.status = 1;
    return r.status == 0 ? ts : 0;  // reads: model status (frameTime)
}
"""

MODEL = r"""
#include "../../json.h"
void run(Kyv_Model_Results_t& r) {
    r.score = r.score + 1.0f;
}
"""

FILES = {
    "json.h": JSON_H,
    "framework/engine/src/KyvEventsFixture.cpp": EVENTS,
    "backproc/Job.cpp": JOB,
    "plugins/doc/Doc.cpp": DOCUMENT,
    "platform/vendor/Model.cpp": MODEL,
}


@unittest.skipUnless(CLANG_QUERY, "clang-query is not installed")
class OutsideReadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="outside-readers-fixture-")
        commands = []
        for name, text in FILES.items():
            path = os.path.join(cls.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            if name.endswith(".cpp"):
                commands.append({"directory": cls.dir, "file": path,
                                 "command": "clang++ -std=c++17 -c %s -o /dev/null" % path})
        cls.build = os.path.join(cls.dir, "build")
        os.makedirs(cls.build)
        with open(os.path.join(cls.build, "compile_commands.json"), "w") as f:
            json.dump(commands, f)
        # The sites' files are shown relative to the sources the build was configured from.
        with open(os.path.join(cls.build, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_tool(self, *extra):
        done = subprocess.run([TOOL, "--build", self.build, "--all", "--jobs", "1"] + list(extra),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()

    def expected(self):
        sites = set()
        for name, text in FILES.items():
            for number, line in enumerate(text.split("\n"), start=1):
                m = re.search(r"// reads: (.+)$", line)
                if m:
                    sites |= {"%s:%d: %s" % (name, number, site.strip()) for site in m.group(1).split(" ; ")}
        return sites

    def test_Sites_OverTheFixture_ListsEachMarkedReaderAndNothingElse(self):
        lines = self.run_tool()
        got = {line for line in lines if re.match(r"^[\w/.]+:\d+: ", line)}
        # The events' own helper, its key given by its caller, is listed
        # apart from the events' fields.
        helper = {line for line in got if "<key>" in line}
        self.assertEqual(len(helper), 1, helper)
        self.assertRegex(next(iter(helper)), r"^framework/engine/src/KyvEventsFixture.cpp:\d+: event <key> "
                                             r"\(HasMember\)$")
        self.assertEqual(got - helper, self.expected())
        self.assertEqual(lines[-1], "16 reader sites: document-number 1, document-string 1, job 2, event 6, "
                                    "camera 2, model 1, path 2, descriptor 1")

    def test_Json_WhenKindsAreChosen_RecordsTheEventsOfEachSite(self):
        with tempfile.NamedTemporaryFile(suffix=".json") as f:
            self.run_tool("--kinds", "event,path,descriptor", "--json", f.name)
            records = json.load(f)
        by_key = {(r["key"], r["kind"]): r for r in records}
        self.assertEqual(by_key[('"timeStamp"', "event")]["events"], ["TouchDown", "TouchUp"])
        self.assertEqual(by_key[('"timeStamp"', "event")]["function"], "handleTouch")
        self.assertEqual(by_key[('"modelPath"', "path")]["origin"], "event")
        self.assertEqual(by_key[('"modelPath"', "path")]["events"], ["Models"])
        self.assertEqual(by_key[('"model-file"', "path")]["origin"], "document-string")
        self.assertEqual(by_key[("", "event")]["events"], ["Level"])
        self.assertEqual({r["kind"] for r in records}, {"event", "path", "descriptor"})
        # What each key reader fills, by its type; nothing for a lookup.
        self.assertEqual(by_key[('"timeStamp"', "event")]["fills"], "int64_t")
        self.assertEqual(by_key[('"modelPath"', "path")]["fills"], "std::string")
        self.assertIsNone(by_key[('"cache"', "event")]["fills"])
        self.assertEqual(by_key[('"mirror"', "event")]["fills"], "bool")


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
