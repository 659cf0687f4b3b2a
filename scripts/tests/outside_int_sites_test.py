#!/usr/bin/env python3
"""scripts/outside-int-sites over a small source of its own: each kind of
reader found (a camera metadata read too), each kind of site reported with
its field and key (through a local, a parameter or a table row too; a
magnitude or a negation as well), and what is no site left out: float
arithmetic, a sum or a magnitude widened first, a namesake field no reader
fills."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "scripts", "outside-int-sites")
CLANG_QUERY = shutil.which("clang-query")

# Each line that ends with "// site: OP" is the one site of that line, of
# that operator; every other line holds none.
SOURCE = r"""
#include <cstdint>
#include <cstdlib>
#include <vector>

struct Reader {
    template <typename T> bool read(const char* key, T& out);
    bool readInRange(const char* key, int32_t& out, int32_t min, int32_t max);
};
struct Value {
    int GetInt() const;
};
struct Record {
    int32_t threshold = 0;
    int32_t ceiling = 0;
    int32_t count = 0;
    int32_t level = 0;
    int32_t bounded = 0;
    int64_t periodMs = 0;
    float ratio = 0.0f;
};
struct Key {
    const char* key;
    int32_t Record::*field;
};
const Key kKeys[] = {{"level", &Record::level}};
struct Event {
    int32_t shift = 0;
};
struct Other {
    int32_t threshold = 0;
};
enum KyvVendorTagId_e { KYV_VENDOR_TAG_EXPOSURE = 3 };
constexpr uint32_t ANDROID_FACE_DIRECTIONS = 6;
struct KyvCameraMetadata {
    template <typename T> int getVector(uint32_t tag, std::vector<T>& out) const;
    template <typename T> bool get(KyvVendorTagId_e tag, T& out) const;
};
struct Face {
    int32_t roll = 0;
};

void readRecord(Reader& r, Record& c) {
    r.read("threshold", c.threshold);
    r.read("ceiling", c.ceiling);
    r.read("count", c.count);
    r.read("ratio", c.ratio);
    r.readInRange("bounded", c.bounded, 0, 10);
    r.read("period", c.periodMs);
}

void readEvent(const Value& v, Event& e) {
    e.shift = v.GetInt();
}

void readFace(const KyvCameraMetadata& m, Face& f, std::vector<int32_t>& scratch) {
    std::vector<int32_t>& directions = scratch;
    m.getVector(ANDROID_FACE_DIRECTIONS, directions);
    f.roll = directions[2];
}

int32_t magnitude(int32_t roll) {
    return std::abs(roll);  // site: abs
}

int64_t turn(const KyvCameraMetadata& m, const Face& f) {
    int64_t exposure = 0;
    m.get(KYV_VENDOR_TAG_EXPOSURE, exposure);
    int64_t sum = llabs(exposure);  // site: llabs
    sum += std::abs(static_cast<int64_t>(f.roll));
    const int32_t turned = -f.roll;  // site: -
    return sum + magnitude(f.roll) + turned;
}

int32_t less(int32_t n) {
    return n - 1;  // site: -
}

int64_t toNs(int64_t ms) {
    return ms * 1000;  // site: *
}

int64_t use(const Record& c, const Event& e, const Other& o, int32_t offset) {
    int64_t sum = c.threshold + offset;  // site: +
    const int32_t top = c.ceiling;
    sum += top * 2;  // site: *
    sum += less(c.count);
    const uint8_t byte = c.level;  // site: conv int32->uint8
    sum += byte;  // site: +=
    sum += e.shift << 2;  // site: <<
    sum += c.bounded + 1;  // site: +
    sum += static_cast<int64_t>(c.threshold) + offset;
    sum += c.ratio * 2.0f;
    sum += c.threshold * 0.5;
    sum = sum + c.ceiling;  // site: +
    sum += o.threshold + 1;
    sum += toNs(c.threshold) + toNs(c.periodMs);
    return sum;
}
"""


@unittest.skipUnless(CLANG_QUERY, "clang-query is not installed")
class OutsideIntSitesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="outside-int-sites-test-")
        source = os.path.join(cls.dir, "records.cpp")
        with open(source, "w") as f:
            f.write(SOURCE)
        with open(os.path.join(cls.dir, "compile_commands.json"), "w") as f:
            json.dump([{"directory": cls.dir, "file": source,
                        "command": "clang++ -std=c++17 -c %s -o /dev/null" % source}], f)
        cls.source = source
        cls.shown = os.path.relpath(source, ROOT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_tool(self, *extra):
        done = subprocess.run([TOOL, "--build", self.dir, "--all", "--jobs", "1"] + list(extra),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()

    def test_Fields_WhenReadByCallTableOrGetter_ListsEachIntegerFieldWithItsKey(self):
        lines = self.run_tool("--fields")
        found = {re.search(r": (\S+) ", line).group(1): line for line in lines if line.startswith(self.shown)}
        self.assertEqual(sorted(found), ["Event::shift", "Record::bounded", "Record::ceiling", "Record::count",
                                         "Record::level", "Record::periodMs", "Record::threshold", "directions",
                                         "exposure"])
        self.assertIn('("threshold" by read)', found["Record::threshold"])
        self.assertIn('("level" by key table)', found["Record::level"])
        self.assertIn("(? by GetInt)", found["Event::shift"])
        self.assertIn('("bounded" by readInRange)', found["Record::bounded"])
        self.assertIn("(<ANDROID_FACE_DIRECTIONS> by getVector)", found["directions"])
        self.assertIn("(<KYV_VENDOR_TAG_EXPOSURE> by get)", found["exposure"])
        self.assertEqual(lines[-1], "9 fields and locals read from outside")

    def test_Sites_OverTheFixture_ReportsEachMarkedSiteAndNothingElse(self):
        lines = self.run_tool()
        expected = set()
        for number, text in enumerate(SOURCE.split("\n"), start=1):
            m = re.search(r"// site: (.+)$", text)
            if m:
                expected.add((number, m.group(1)))
        got = {}
        for line in lines:
            m = re.match(re.escape(self.shown) + r":(\d+): (conv \S+|\S+)\s+\S+\s+(.*)$", line)
            if m:
                got.setdefault((int(m.group(1)), m.group(2)), []).append(m.group(3))
        self.assertEqual(set(got), expected)
        def all_at(fragment, op):
            return got[(next(n for n, _ in expected if fragment in SOURCE.split("\n")[n - 1]), op)]
        def at(fragment, op):
            found = all_at(fragment, op)
            self.assertEqual(len(found), 1, found)
            return found[0]
        self.assertIn('Record::threshold ("threshold" by read)', at("c.threshold + offset", "+"))
        self.assertIn("via top", at("top * 2", "*"))
        self.assertIn('Record::count ("count" by read) via n', at("n - 1", "-"))
        self.assertIn('Record::level ("level" by key table)', at("= c.level", "conv int32->uint8"))
        self.assertIn("via byte", at("+= byte", "+="))
        self.assertIn("[bounded at read]", at("c.bounded + 1", "+"))
        self.assertIn("[wider]", at("sum + c.ceiling", "+"))
        # A helper reached by two numbers: a site for each, judged on each
        # one's way there (it widens the int32 field, not the int64 one).
        helper = sorted(all_at("ms * 1000", "*"))
        self.assertEqual(len(helper), 2, helper)
        self.assertIn('Record::periodMs ("period" by read) via ms', helper[0])
        self.assertNotIn("[wider]", helper[0])
        self.assertIn('Record::threshold ("threshold" by read) via ms', helper[1])
        self.assertIn("[wider]", helper[1])
        # Negations: std::abs, llabs and unary minus of a camera's value, an
        # element of a vector the metadata filled, through a field and a
        # parameter; a magnitude taken in a wider type is none.
        self.assertIn("directions (<ANDROID_FACE_DIRECTIONS> by getVector) via roll", at("std::abs(roll)", "abs"))
        self.assertIn("exposure (<KYV_VENDOR_TAG_EXPOSURE> by get)", at("llabs(exposure)", "llabs"))
        self.assertIn("directions (<ANDROID_FACE_DIRECTIONS> by getVector) via Face::roll", at("-f.roll", "-"))
        self.assertRegex(lines[-1], r"^9 fields and locals read from outside, \d+ copies followed, 13 sites ")


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
