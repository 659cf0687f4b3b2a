#!/usr/bin/env python3
"""scripts/capture-sweep against a stand-in for the example host: the values
each field's type holds, a number inside a text changed in place, each
change pressed with its row's scenes on their hosts, a sanitizer report
counted under the code location it names with the command that reproduces
it, a start refused, a press that does not end, and a run cut short resumed
from its log."""
import json
import os
import subprocess
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

capture_sweep = sweep_support.load_script("capture-sweep")

# The stand-in host: it writes what it was given into $SEEN (the option's
# text, the scene, the host's options), then plays the engine: a face whose
# right edge is INT32_MAX stops the SF_BOKEH press with a UBSan report, an
# active array of height -1 is refused at start, a timestamp of INT32_MIN
# never ends its job, anything else ends once.
HOST = r'''#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
def after(name):
    return args[len(args) - 1 - args[::-1].index(name) + 1] if name in args else ""
value = after("--result") or after("--characteristic") or after("--calibration")
scene = after("--snapshot")
kind = "mono" if "--mono" in args else ("stereo" if "--stereo" in args else "default")
with open(after("--config")) as document:
    platform = "mediatek" if '"vendor-tag-platform": "mediatek"' in document.read() else ""
with open(os.environ["SEEN"], "a") as seen:
    faces = args.count("--face")
    seen.write(" ".join(filter(None, (value, scene, kind, platform, "faces=%d" % faces if faces else ""))) + "\n")
if value == "ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE[3]=-1":
    print("init: 0\nstart: 7, ready: no")
    sys.exit(1)
print("init: 0\nstart: 0, ready: yes")
if value == "ANDROID_STATISTICS_FACE_RECTANGLES[2]=2147483647" and scene == "SF_BOKEH":
    sys.stderr.write("framework/adapters/src/KyvMorphoBokehRenderConfig.cpp:81:61: runtime error: signed integer "
                     "overflow: 2147483000 * 160 cannot be represented in type 'int'\n"
                     "    #0 0x55d1 in kyv::KyvMorphoBokehRenderConfig::process() "
                     "/src/framework/adapters/src/KyvMorphoBokehRenderConfig.cpp:81:61\n")
    sys.exit(1)
print("capture-response job=0x70000 event=0x8 scene=0 type=1 instance=0")
if value != "ANDROID_SENSOR_TIMESTAMP[0]=-2147483648":
    print("capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0")
'''


# The readers' list as scripts/outside-readers --json writes it: a site of
# each of two tags that have their rows.
READERS = [
    {"file": "framework/analysis/src/KyvFaceUtils.cpp", "line": 313, "kind": "camera",
     "key": "KYV_VENDOR_TAG_MAKER_BLINK_DETECTED", "reader": "getVector", "function": "faceDetails"},
    {"file": "framework/core/src/KyvConfig.cpp", "line": 134, "kind": "camera", "key": "KYV_VENDOR_TAG_SENSOR_NAME",
     "reader": "getVector", "function": "sensorName"},
    {"file": "framework/core/src/KyvConfig.cpp", "line": 40, "kind": "document-number", "key": '"width"',
     "reader": "read", "function": "load"},
]


def site(tag, where):
    path, line = where.rsplit(":", 1)
    return {"file": path, "line": int(line), "kind": "camera", "key": tag, "reader": "get", "function": "f"}


class CaptureSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("capture-sweep", "host/kyv-example-host", HOST, "--keys", "", "30")
        self.addCleanup(self.tree.remove)
        self.readers = os.path.join(self.tree.dir, "readers.json")
        self.write_readers(READERS)

    def write_readers(self, records):
        with open(self.readers, "w") as f:
            json.dump(records, f)

    def run_sweep(self, *options):
        """The sweep's exit status and standard output."""
        proc = subprocess.run([sys.executable, self.tree.script, "--build", os.path.join(self.tree.dir, "build"),
                               "--timeout", "30", "--readers", self.readers] + list(options),
                              capture_output=True, text=True, env=dict(os.environ, SEEN=self.tree.seen))
        return proc.returncode, proc.stdout

    def test_table_when_a_read_tag_has_no_row_makes_it_from_its_declaration_and_sites(self):
        declared = capture_sweep.declarations()
        cases = [
            # tag, its read sites, the row made
            ("KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION", ["framework/analysis/src/KyvFaceUtils.cpp:318"],
             (capture_sweep.RESULT, "KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION:i32", "i32", 3, "faces", [])),
            ("KYV_VENDOR_TAG_SENSOR_NAME", ["framework/core/src/KyvConfig.cpp:134"],
             (capture_sweep.CHARACTERISTIC, "KYV_VENDOR_TAG_SENSOR_NAME:text", "text", "", "every", [])),
            ("KYV_VENDOR_TAG_MTK_FACE_RECORD", ["framework/analysis/src/KyvMTKFaceDataParsing.cpp:16",
                                                "framework/collection/src/KyvRequestFilterSuperResolution.cpp:9"],
             (capture_sweep.RESULT, "KYV_VENDOR_TAG_MTK_FACE_RECORD:i32", "i32", 25, "faces+zoom", [])),
            ("ANDROID_SENSOR_INFO_SENSITIVITY_RANGE", ["framework/metadata/src/KyvFrameHistMetablock.cpp:60"],
             (capture_sweep.CHARACTERISTIC, "ANDROID_SENSOR_INFO_SENSITIVITY_RANGE:i32", "i32", 2, "every", [])),
        ]
        for tag, where, row in cases:
            with self.subTest(tag=tag):
                kept = [r for r in capture_sweep.FIELDS if capture_sweep.tag_of(r) != tag]
                with mock.patch.object(capture_sweep, "FIELDS", kept):
                    rows, sites = capture_sweep.table([site(tag, w) for w in where] + READERS, declared)
                self.assertEqual(rows[len(kept):], [row])

    def test_executed_lines_when_shown_over_one_or_several_sources_keeps_lines_counted_above_zero(self):
        one = "  177|      0|        x;\n  178|  4.71k|        y;\n  179|       |}\n"
        several = "/src/a.cpp:\n   12|      1|  a;\n   13|      0|  b;\n\n/src/b.cpp:\n    7|     2M|  c;\n"
        cases = [(one, ["/src/a.cpp"], {"/src/a.cpp": {178}}),
                 (several, ["/src/a.cpp", "/src/b.cpp"], {"/src/a.cpp": {12}, "/src/b.cpp": {7}})]
        for show, files, executed in cases:
            with self.subTest(files=files):
                self.assertEqual(capture_sweep.executed_lines(show, files), executed)

    def test_sweep_when_a_read_tag_can_have_no_row_fails_naming_tag_and_site(self):
        cases = [
            ("KYV_VENDOR_TAG_NEW_THING", "framework/core/src/KyvConfig.cpp:77"),  # not declared
            ("ANDROID_JPEG_QUALITY", "framework/metadata/src/KyvFrameHistMetablock.cpp:155"),  # no type declared
            ("KYV_VENDOR_TAG_LUX", "framework/adapters/src/KyvAlgNewConfig.cpp:12"),  # no presses for its file
        ]
        for tag, where in cases:
            with self.subTest(tag=tag):
                kept = [r for r in capture_sweep.FIELDS if capture_sweep.tag_of(r) != tag]
                with mock.patch.object(capture_sweep, "FIELDS", kept):
                    with self.assertRaises(capture_sweep.NoRow) as raised:
                        capture_sweep.table([site(tag, where)] + READERS, capture_sweep.declarations())
                self.assertTrue(str(raised.exception).startswith("no row for %s read at %s " % (tag, where)))
        self.write_readers(READERS + [site("KYV_VENDOR_TAG_NEW_THING", "framework/core/src/KyvConfig.cpp:77")])
        status, out = self.run_sweep("--keys", r"FACE_RECTANGLES\[2\]", "--values", "65")
        self.assertEqual(status, 2)
        self.assertIn("no row for KYV_VENDOR_TAG_NEW_THING read at framework/core/src/KyvConfig.cpp:77", out)
        self.assertFalse(os.path.exists(self.tree.seen))  # nothing pressed

    def test_sweep_of_a_platform_row_presses_on_the_document_switched_to_it(self):
        status, out = self.run_sweep("--keys", r"MTK_FACE_RECORD:i32\[3\]", "--values", "65")
        self.assertEqual(status, 0, out)
        self.assertCountEqual(self.tree.seen_lines(), [
            "KYV_VENDOR_TAG_MTK_FACE_RECORD:i32[3]=65 NORMAL default mediatek",
            "KYV_VENDOR_TAG_MTK_FACE_RECORD:i32[3]=65 SF_BOKEH default mediatek",
            "KYV_VENDOR_TAG_MTK_FACE_RECORD:i32[3]=65 NORMAL default mediatek"])

    def test_values_of_a_type_are_the_kinds_it_holds_and_its_own_limits(self):
        kinds = capture_sweep.cs.value_texts(capture_sweep.cs.DEFAULT_VALUES)
        cases = [
            ("u8", ["65", "0", "255"]),
            ("i32", ["2147483647", "-2147483648", "-1", "65", "257", "100000"]),
            ("i64", ["2147483647", "-2147483648", "-1", "65", "257", "100000", "2147483648", "4294967297",
                     "1000000000000000000", "-2147483649", "9223372036854775807", "-9223372036854775808"]),
            ("float", ["2147483647", "-2147483648", "-1", "65", "257", "100000", "2147483648", "4294967297",
                       "1e18", "-2147483649", "0.5", "inf", "nan"]),
            ("double", ["2147483647", "-2147483648", "-1", "65", "257", "100000", "2147483648", "4294967297",
                        "1e18", "1e300", "-2147483649", "0.5", "inf", "nan"]),
            ("text", ["2147483647", "-2147483648", "-1", "65", "257", "100000", "2147483648", "4294967297", "1e18",
                      "1e300", "-2147483649", "0.5", "x"]),
        ]
        for kind, values in cases:
            with self.subTest(kind=kind):
                self.assertEqual(capture_sweep.values_of(kind, kinds), values)

    def test_numbers_of_a_text_are_each_changed_in_place(self):
        row = (capture_sweep.CALIBRATION, "Relative Rotation matrix [0] through [8]", "text", "1, 0, 0x4 px", "dual",
               [])
        numbers = capture_sweep.numbers_of(row)
        self.assertEqual([label for label, _ in numbers], ["Relative Rotation matrix [0] through [8]#%d" % i
                                                           for i in range(3)])
        self.assertEqual(numbers[2][1]("x"), "Relative Rotation matrix [0] through [8]=1, 0, x px")
        entry = (capture_sweep.RESULT, "ANDROID_STATISTICS_FACE_LANDMARKS", "i32", 6, "faces", [])
        self.assertEqual(capture_sweep.numbers_of(entry)[5][1]("-1"), "ANDROID_STATISTICS_FACE_LANDMARKS[5]=-1")
        name = (capture_sweep.CHARACTERISTIC, "KYV_VENDOR_TAG_SENSOR_NAME:text", "text", "main", "every", [])
        self.assertEqual([(label, write("x")) for label, write in capture_sweep.numbers_of(name)],
                         [("KYV_VENDOR_TAG_SENSOR_NAME:text", "KYV_VENDOR_TAG_SENSOR_NAME:text=x")])

    def test_fields_name_known_presses_and_hosts_each_number_once(self):
        labels = set()
        for row in capture_sweep.FIELDS:
            option, _, kind, _, presses, extra = row
            self.assertIn(option, (capture_sweep.RESULT, capture_sweep.CHARACTERISTIC, capture_sweep.CALIBRATION))
            self.assertIn(kind, ("u8", "i32", "i64", "float", "double", "text"))
            for name in presses.split("+"):
                self.assertIn(name, capture_sweep.PRESSES)
            self.assertNotIn(capture_sweep.tag_of(row), (None, "") if option != capture_sweep.CALIBRATION and
                             not row[1].startswith("ORIENTATION") else ("",))
            self.assertEqual(len(extra) % 2, 0)
            for label, _ in capture_sweep.numbers_of(row):
                self.assertNotIn((option, label), labels)
                labels.add((option, label))
        for presses in capture_sweep.PRESSES.values():
            for press in presses:
                self.assertIn(capture_sweep.press_parts(press)[0], capture_sweep.HOSTS)

    def test_press_argv_when_a_press_names_the_build_or_an_environment_writes_them_into_the_command(self):
        host = os.path.join("/b", capture_sweep.HOST)
        shot = ["--snapshot", "DEPTH_RENDER", "--out", "/pictures"]
        cases = [
            ({}, ["--jpeg", "{build}/host/portrait.jpg"],
             [host, "--config", "/d.json", "--log-level", "4", "--stereo", "synthetic", "--jpeg",
              "/b/host/portrait.jpg", "--result", "X=1"] + shot),
            ({"KYV_PROP_debug_kyv_logdd": "0x20", "A": "1"}, [],
             ["env", "A=1", "KYV_PROP_debug_kyv_logdd=0x20", host, "--config", "/d.json", "--log-level", "4",
              "--stereo", "synthetic", "--result", "X=1"] + shot),
        ]
        for environment, options, argv in cases:
            with self.subTest(environment=environment):
                self.assertEqual(capture_sweep.press_argv("/b", "stereo", "DEPTH_RENDER", options, environment,
                                                          "/d.json", "/pictures", ["--result", "X=1"]), argv)
        self.assertEqual(capture_sweep.press_parts(("default", "NORMAL", [])), ("default", "NORMAL", [], {}, {}))

    def test_count_changes_of_an_entry_are_no_value_and_one_more(self):
        result, characteristic = capture_sweep.RESULT, capture_sweep.CHARACTERISTIC
        cases = [
            ((result, "ANDROID_SENSOR_TIMESTAMP", "i64", 1, "time", []),
             [("ANDROID_SENSOR_TIMESTAMP=", "0"), ("ANDROID_SENSOR_TIMESTAMP[2]=", "2")]),
            ((characteristic, "KYV_VENDOR_TAG_FAST_CAPTURE:i32", "i32", 2, "flash", []),
             [("KYV_VENDOR_TAG_FAST_CAPTURE:i32=", "0"), ("KYV_VENDOR_TAG_FAST_CAPTURE:i32[3]=", "3")]),
            # A text, a blob's value named by its index, the orientation, a
            # calibration line: no count.
            ((result, "KYV_VENDOR_TAG_MASTER_SENSOR_NAME:text", "text", "wide", "every", []), []),
            ((result, "KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB:i32[37]", "i32", None, "stereo", []), []),
            ((result, "ORIENTATION", "i32", 1, "every", []), []),
            ((capture_sweep.CALIBRATION, "Rotation flag", "text", "0", "dual", []), []),
        ]
        for row, written in cases:
            with self.subTest(key=row[1]):
                self.assertEqual(capture_sweep.count_changes(row),
                                 [("%s count" % row[1], w) for w in written])
        status, out = self.run_sweep("--keys", "SENSOR_TIMESTAMP count")
        self.assertEqual(status, 0, out)
        time = capture_sweep.PRESSES["time"]
        self.assertCountEqual(self.tree.seen_lines(), [
            "%s %s %s" % (written, press[1], press[0]) for written in ("ANDROID_SENSOR_TIMESTAMP=",
                                                                       "ANDROID_SENSOR_TIMESTAMP[2]=")
            for press in time])
        self.assertIn("changes: 2 of 2", out)
        # Not with values of their own: the counts go with the default kinds.
        os.unlink(self.tree.seen)
        self.run_sweep("--keys", "SENSOR_TIMESTAMP count", "--values", "65")
        self.assertFalse(os.path.exists(self.tree.seen))

    def test_sweep_when_a_press_meets_a_sanitizer_report_fails_with_its_location_and_command(self):
        status, out = self.run_sweep("--keys", r"FACE_RECTANGLES\[2\]", "--values", "INT32_MAX,65", "--failures",
                                     self.tree.failures)
        self.assertEqual(status, 1)
        # Each change pressed with the face's scenes on the default host (one
        # with three faces), the failing one up to its SF_BOKEH press.
        faces = capture_sweep.PRESSES["faces"]
        self.assertEqual([press[1] for press in faces[:2]], ["NORMAL", "SF_BOKEH"])
        self.assertCountEqual(self.tree.seen_lines(), [
            "ANDROID_STATISTICS_FACE_RECTANGLES[2]=2147483647 NORMAL default",
            "ANDROID_STATISTICS_FACE_RECTANGLES[2]=2147483647 SF_BOKEH default"] + [
            "ANDROID_STATISTICS_FACE_RECTANGLES[2]=65 %s default%s" %
            (press[1], " faces=%d" % press[2].count("--face") if "--face" in press[2] else "")
            for press in faces])
        where = "--result ANDROID_STATISTICS_FACE_RECTANGLES[2] = 2147483647"
        self.assertIn("FAIL [sanitizer report] %s: SF_BOKEH press (default host): UndefinedBehaviorSanitizer: "
                      "signed integer overflow" % where, out)
        self.assertIn("== sanitizer report: 1\nframework/adapters/src/KyvMorphoBokehRenderConfig.cpp:81: 1 change(s), "
                      "values 2147483647", out)
        self.assertIn("taken: 2; presses: %d, ended once: %d" % (2 + len(faces), 1 + len(faces)), out)
        kept = self.tree.kept_failures()
        self.assertIn("command: ", kept)
        self.assertIn("--result 'ANDROID_STATISTICS_FACE_RECTANGLES[2]=2147483647' --snapshot SF_BOKEH --out DIR", kept)

    def test_sweep_tells_a_refused_start_from_a_press_that_does_not_end(self):
        status, out = self.run_sweep("--keys", r"ACTIVE_ARRAY_SIZE\[3\]|SENSOR_TIMESTAMP", "--values=-1,INT32_MIN")
        self.assertEqual(status, 1)
        self.assertIn("-- --characteristic\nnumbers: 1\nchanges: 2 of 2\nrefused at start: 1\n", out)
        self.assertIn("== not ended once: %d\n" % len(capture_sweep.PRESSES["time"]), out)  # each frame time press
        self.assertIn("0 ends of the job: 1 change(s), values -2147483648", out)

    def test_resume_counts_the_changes_of_the_log_and_runs_only_the_others(self):
        self.run_sweep("--keys", r"FACE_RECTANGLES\[2\]", "--values", "INT32_MAX", "--log", self.tree.log)
        os.unlink(self.tree.seen)
        status, out = self.run_sweep("--keys", r"FACE_RECTANGLES\[2\]", "--values", "INT32_MAX,65", "--log",
                                     self.tree.log, "--resume")
        self.assertEqual(status, 1)
        self.assertIn("1 changes already in", out)
        self.assertEqual([line.split()[0] for line in self.tree.seen_lines()],
                         ["ANDROID_STATISTICS_FACE_RECTANGLES[2]=65"] * len(capture_sweep.PRESSES["faces"]))
        self.assertIn("changes: 2 of 2", out)
        self.assertIn("== sanitizer report: 1", out)


if __name__ == "__main__":
    unittest.main()
