#!/usr/bin/env python3
"""scripts/event-sweep against a stand-in for the example host, its fields
taken from a list as scripts/outside-readers writes it: the values of each
field's kind, the change made in the event's valid value and sent with the
events it needs, each change pressed with its event's scenes on their hosts,
a sanitizer report counted under the code location it names with the
command that reproduces it, a refusal that names the handler or the key
told from one that names neither, an event that is its own press, and a run
cut short resumed from its log."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

event_sweep = sweep_support.load_script("event-sweep")

# What scripts/outside-readers --json lists: event fields (one reached by
# two events through their shared helper), a scalar event, and records the
# sweep leaves alone (a helper's key given by its caller, a document key).
READERS = [
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 81, "kind": "event", "key": '"jpegWidth"',
     "reader": "readOrLog", "function": "handleJpegConfig", "events": ["SetJpegConfig"], "origin": None},
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 179, "kind": "event", "key": '"x"',
     "reader": "readOrLog", "function": "handleTouchROI", "events": ["TouchROI"], "origin": None},
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 134, "kind": "event", "key": '"index"',
     "reader": "readOrLog", "function": "handleDebugParamsMode", "events": ["SetDebugMask"], "origin": None},
    {"file": "framework/engine/src/KyvEvents.cpp", "line": 287, "kind": "event", "key": '"snapshotInterval"',
     "reader": "readInt", "function": "handleDoSnapshot", "events": ["DoSnapshot"], "origin": None},
    {"file": "framework/engine/src/KyvEvents.cpp", "line": 222, "kind": "event", "key": '"xSize"',
     "reader": "readInt", "function": "handleTouch", "events": ["TouchDown", "TouchUp"], "origin": None},
    {"file": "framework/engine/src/KyvEventsModes.cpp", "line": 102, "kind": "event", "key": "",
     "reader": "parseModeValue", "function": "applyMode", "events": ["HdrMode"], "origin": None},
    {"file": "framework/engine/src/KyvEventsModes.cpp", "line": 348, "kind": "path", "key": '"configPath"',
     "reader": "readOrLog", "function": "handleSetBSBokehConfig", "events": ["setBSBokehConfig"], "origin": "event"},
    {"file": "framework/engine/src/KyvEventsModels.cpp", "line": 119, "kind": "event", "key": '"periodMs"',
     "reader": "readNumberString", "function": "handleElement", "events": ["ConfigureModel", "LoadModel"],
     "origin": None},
    {"file": "framework/engine/src/KyvEventsValues.h", "line": 26, "kind": "event", "key": "<key>",
     "reader": "member", "function": "readInt", "events": [], "origin": None},
    {"file": "plugins/x/src/X.cpp", "line": 9, "kind": "document-number", "key": '"level"',
     "reader": "read", "function": "parse", "events": [], "origin": None},
]

# The stand-in host: it writes the batch's changed event, the scene and the
# host into $SEEN, then plays the engine: a jpegWidth or an index that is no
# integer is refused naming the handler, an index of 65 is refused by a line
# that names neither the handler nor the key, a touch region at x INT32_MAX
# stops the NORMAL press with a UBSan report, a snapshot delayed INT32_MAX ms
# never reports, anything else ends once.
HOST = r'''#!/usr/bin/env python3
import json, os, sys
args = sys.argv[1:]
def after(name):
    return args[args.index(name) + 1] if name in args else ""
items = json.loads(after("--events"))["params"]
scene = after("--snapshot") or "-"
kind = "mono" if "--mono" in args else ("stereo" if "--stereo" in args else "default")
names = [list(item)[0] for item in items]
with open(os.environ["SEEN"], "a") as seen:
    faces = args.count("--face")
    seen.write("%s %s %s %s%s\n" % (",".join(names), json.dumps(items[-1], separators=(",", ":")), scene, kind,
                                     " faces=%d" % faces if faces else ""))
print("init: 0\nstart: 0, ready: yes")
def refuse(line):
    sys.stderr.write(line.replace("E KyvEvents: ", "E/KyvEvents: ").replace("E KyvConfig: ", "E/KyvConfig: ")
                     + "\n")
    print("setEvents BATCH: 0")
    sys.stderr.write("the engine refused --events: %s\n" % line)
    sys.exit(1)
for item in items:
    (name, value), = item.items()
    if name == "SetJpegConfig" and not isinstance(value["jpegWidth"], int):
        refuse("E KyvEvents: handleJpegConfig: jpegWidth missing or invalid")
    if name == "SetDebugMask" and not isinstance(value["index"], int):
        refuse("E KyvEvents: handleDebugParamsMode: index missing or invalid")
    if name == "SetDebugMask" and value["index"] == 65:
        refuse("E KyvConfig: setDebugParamsMode: out of range")
print("setEvents BATCH: 0")
touch = [value for item in items for name, value in item.items() if name == "TouchROI"]
if touch and touch[0]["x"] == 2147483647 and scene == "NORMAL":
    sys.stderr.write("framework/analysis/src/KyvTouchROIQueue.cpp:50:23: runtime error: signed integer "
                     "overflow: 2147483647 + 640 cannot be represented in type 'int'\n"
                     "    #0 0x55d1 in kyv::KyvTouchROIQueue::region() "
                     "/src/framework/analysis/src/KyvTouchROIQueue.cpp:50:23\n")
    sys.exit(1)
snapshots = [value for item in items for name, value in item.items() if name == "DoSnapshot"]
if scene != "-":
    snapshots.append({"jobId": 0x70000})
for snapshot in snapshots:
    if snapshot.get("snapshotInterval") == 2147483647:
        continue
    job = snapshot["jobId"]
    print("capture-response job=0x%X event=0x8 scene=0 type=1 instance=0" % job)
    print("capture-response job=0x%X event=0x2 scene=0 type=1 instance=0" % job)
'''


# Fields a reader takes as a boolean (it fills a bool, or is readBool), one
# whose valid value is one (a lookup, then IsBool), one that is an integer;
# and a field whose presses give the camera several faces.
BOOLEAN_READERS = [
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 67, "kind": "event", "key": '"removeBGinOrg"',
     "reader": "readBool", "function": "handleConfigDDM", "events": ["SetDDMConfig"], "origin": None,
     "fills": "bool"},
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 86, "kind": "event", "key": '"frontMirrorEnabled"',
     "reader": "readOrLog", "function": "handleJpegConfig", "events": ["SetJpegConfig"], "origin": None,
     "fills": "bool"},
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 81, "kind": "event", "key": '"quality"',
     "reader": "readOrLog", "function": "handleJpegConfig", "events": ["SetJpegConfig"], "origin": None,
     "fills": "int32_t"},
    {"file": "framework/engine/src/KyvEventsModes.cpp", "line": 166, "kind": "event", "key": '"valid"',
     "reader": "member", "function": "handleLocation", "events": ["Location"], "origin": None, "fills": None},
    {"file": "framework/engine/src/KyvEventsModes.cpp", "line": 400, "kind": "event", "key": '"flag"',
     "reader": "readBool", "function": "handleNewEvent", "events": ["NewEvent"], "origin": None, "fills": "bool"},
    {"file": "framework/engine/src/KyvEventsOutput.cpp", "line": 300, "kind": "event", "key": '"orientation"',
     "reader": "readOrLog", "function": "handleSetOrientation", "events": ["SetOrientation"], "origin": None,
     "fills": "int32_t"},
]


class EventSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("event-sweep", "host/kyv-example-host", HOST, "--readers", json.dumps(READERS),
                                       "30")
        self.addCleanup(self.tree.remove)

    def test_values_of_a_kind_are_the_kinds_and_what_they_miss(self):
        kinds = event_sweep.cs.value_texts(event_sweep.cs.DEFAULT_VALUES)
        cases = [
            ("integer", ["0", "9223372036854775807", "-9223372036854775808"]),
            ("float", ["3.4028234663852886e38", "1e39", "-1e39", "1.7976931348623157e308"]),
            ("string", ['""']),
            ("path", ['""', '"/dev/zero"', '"/"']),
            ("number-string", ['"2147483647"', '"-2147483648"', '"-1"', '"65"', '"257"', '"100000"',
                               '"2147483648"', '"4294967297"', '"1e18"', '"1e300"', '"-2147483649"', '"0.5"', '""']),
            ("bool", ["true", "false"]),
            (None, []),
        ]
        for kind, extra in cases:
            with self.subTest(kind=kind):
                self.assertEqual(event_sweep.values_of(kind, kinds), kinds + extra)
        self.assertEqual(event_sweep.values_of("integer", ["65"], limits=False), ["65"])

    def test_change_is_made_where_the_valid_value_holds_the_key(self):
        cases = [
            # Inside a list of objects, written as given.
            ("ConfigureModel", "periodMs", "1e300", '{"ConfigureModel":{"model-list":[{"model":"Inception",'
             '"mode":"On","periodMs":1e300,"priority":"-1","performance":"-1"}]}}'),
            # The first number of a list of numbers.
            ("SetDebugLogMaskStr", "mask", "-1", '{"SetDebugLogMaskStr":{"type":1,"mask":[-1]}}'),
            # A scalar event's whole value.
            ("HdrMode", "", '"x"', '{"HdrMode":"x"}'),
            # A key the valid value lacks: a new member.
            ("SetOrientation", "roll", "65", '{"SetOrientation":{"orientation":90,"roll":65}}'),
            # An event with no valid value here: the field alone.
            ("NewEvent", "level", "257", '{"NewEvent":{"level":257}}'),
        ]
        for event, key, text, expected in cases:
            with self.subTest(event=event, key=key):
                self.assertEqual(event_sweep.changed_event(event, key, text), expected)

    def test_fields_are_the_literal_keys_of_the_events_that_read_them_each_once(self):
        fields = event_sweep.event_fields(READERS)
        # The model events' shared reader: a configure's number, not a load's.
        self.assertEqual(sorted(fields), [("ConfigureModel", "periodMs"), ("DoSnapshot", "snapshotInterval"),
                                          ("HdrMode", ""),
                                          ("SetDebugMask", "index"), ("SetJpegConfig", "jpegWidth"),
                                          ("TouchDown", "xSize"), ("TouchROI", "x"), ("TouchUp", "xSize"),
                                          ("setBSBokehConfig", "configPath")])
        self.assertEqual(fields[("TouchUp", "xSize")], ["framework/engine/src/KyvEvents.cpp:222"])

    def test_refusal_names_its_field_by_the_handler_the_key_or_the_key_s_other_words(self):
        cases = [
            ("E/KyvEvents(1:2): handleTouchROI: x missing or invalid", "TouchROI", "x", "handleTouchROI", True),
            ("E/KyvEvents(1:2): handleJpegConfig: jpegHeight missing or invalid", "SetJpegConfig", "scalerWidth",
             "handleJpegConfig", True),
            ("E/KyvEvents(1:2): parseModeValue: Invalid mode type (x)", "HdrMode", "", "handleHdrMode", False),
            ("E/KyvEvents(1:2): handleHdrMode: Failed to parse application event", "HdrMode", "", "handleHdrMode",
             True),
            # The scene names' converter says sceneMode for either of them.
            ("E/KyvEvents(1:2): sceneModeConvert JAVA sceneMode: x not supported", "DoSnapshot", "origSceneMode",
             "handleDoSnapshot", True),
            ("E/KyvConfig(1:2): setDebugParamsMode: out of range", "SetDebugMask", "index",
             "handleDebugParamsMode", False),
            ("the engine refused --events: E KyvEvents: handleTouchROI: x", "TouchROI", "x", "handleTouchROI", False),
        ]
        for line, event, key, handler, named in cases:
            with self.subTest(line=line, key=key):
                self.assertEqual(bool(event_sweep.names_refusal(line, handler, key, event)), named)

    def test_every_event_of_the_tables_has_a_valid_value_and_known_hosts(self):
        for table in (event_sweep.PRESSES,):
            for event, presses in table.items():
                self.assertIn(event, event_sweep.BASES)
                for press in presses:
                    host, _, options = press[:3]
                    self.assertIn(host, event_sweep.HOSTS)
                    event_sweep.split_events(options)  # their batches read
                    # A press's members are members of the event's valid value.
                    for name in (press[3] if len(press) > 3 else {}):
                        self.assertIn(name, event_sweep.BASES[event])
        for table in (event_sweep.BEFORE, event_sweep.AFTER):
            for event, items in table.items():
                self.assertIn(event, event_sweep.BASES)
                for item in items:
                    (name, _), = item.items()
                    self.assertIn(name, event_sweep.BASES)

    def test_sweep_when_a_press_meets_a_sanitizer_report_fails_with_its_location_and_command(self):
        status, out = self.tree.run("--keys", "^TouchROI/x$", "--values", "INT32_MAX,65", "--failures",
                                    self.tree.failures)
        self.assertEqual(status, 1, out)
        # Each change pressed with the touch region's scenes on their hosts,
        # after the events of each press's own options.
        selective = "SelectiveColorParams,SelectiveColorSelection,TouchROI "
        bokeh = "RTBokehMode,RTBokehBlurLevel,TouchROI "
        changed = '{"TouchROI":{"timeStamp":1000000000,"x":%s,"y":80,"xSize":640,"ySize":480}} '
        self.assertCountEqual(self.tree.seen_lines(), [
            selective + changed % 2147483647 + "NORMAL default",
            selective + changed % 65 + "NORMAL default",
            bokeh + changed % 65 + "DEPTH_RENDER stereo",
            "TouchROI " + changed % 65 + "DEPTH_RENDER stereo"])
        self.assertIn("FAIL [sanitizer report] TouchROI/x = 2147483647: NORMAL press (default host): "
                      "UndefinedBehaviorSanitizer: signed integer overflow", out)
        self.assertIn("== sanitizer report: 1\nframework/analysis/src/KyvTouchROIQueue.cpp:50: 1 change(s), "
                      "values 2147483647", out)
        self.assertIn("taken: 2; presses: 4, ended once: 3", out)
        kept = self.tree.kept_failures()
        self.assertIn("--events '{\"params\":[{\"SelectiveColorParams\":{\"selective-color-mode\":\"On\"}},"
                      "{\"SelectiveColorSelection\":{\"selective-color-R\":200,\"selective-color-G\":30,"
                      "\"selective-color-B\":30}},{\"TouchROI\":{\"timeStamp\":1000000000,\"x\":2147483647,", kept)
        self.assertIn("--snapshot NORMAL --out DIR", kept)

    def test_sweep_tells_a_refusal_that_names_the_handler_from_one_that_names_nothing(self):
        status, out = self.tree.run("--keys", "^(SetJpegConfig/jpegWidth|SetDebugMask/index)$", "--values",
                                    '"x",65')
        self.assertEqual(status, 1, out)
        self.assertIn("-- SetJpegConfig\nfields: 1\nchanges: 2 of 2\nrefused with the handler or key named: 1\n"
                      "taken: 1; presses: 2, ended once: 2", out)
        self.assertIn("-- SetDebugMask\nfields: 1\nchanges: 2 of 2\nrefused with the handler or key named: 1\n", out)
        self.assertIn("== refused without naming the handler or key: 1\nSetDebugMask/index: 1 change(s), values 65",
                      out)
        # A refused batch is not pressed; a taken one on each of its presses.
        scenes = sorted(line.split(" ", 2)[2] for line in self.tree.seen_lines() if "jpegWidth\":65" in line)
        self.assertEqual(scenes, ["NORMAL default", "SUPER_NIGHT default"])

    def test_sweep_of_an_event_that_is_its_own_press_reads_its_job_whatever_its_id(self):
        status, out = self.tree.run("--keys", "^DoSnapshot/snapshotInterval$", "--values", "INT32_MAX,65")
        self.assertEqual(status, 1, out)
        self.assertEqual(sorted(line.rsplit(" ", 2)[1] for line in self.tree.seen_lines()), ["-"] * 6)
        self.assertIn("FAIL [not ended once] DoSnapshot/snapshotInterval = 2147483647: the event's own press "
                      "(default host): no job reported", out)
        self.assertIn("presses: 6, ended once: 3", out)
        # Its presses: the event alone, the gesture auto capture's (after
        # its AutoCapture event, of auto-capture type 2), the stacked super
        # resolution's (its scene, zoom and manual exposure).
        snapshots = sorted(line.split(" ")[:2] for line in self.tree.seen_lines() if '"snapshotInterval":65' in line)
        self.assertEqual([names for names, _ in snapshots], ["AutoCapture,DoSnapshot", "DoSnapshot", "DoSnapshot"])
        values = sorted((json.loads(value)["DoSnapshot"] for _, value in snapshots),
                        key=lambda v: (v["sceneMode"], v["autoCaptureType"]))
        self.assertEqual([(v["sceneMode"], v["autoCaptureType"], v["zoomRatio"], v["expTime"]) for v in values],
                         [("NORMAL", 0, 1.0, 10000000), ("NORMAL", 2, 1.0, 10000000),
                          ("SUPER_RESOLUTION", 0, 2.0, 100000000)])

    def test_change_of_a_member_a_press_sets_keeps_the_change(self):
        gesture = event_sweep.GESTURE[3]
        cases = [
            ("jobId", "65", {"jobId": 65, "autoCaptureType": 2}),
            ("autoCaptureType", "65", {"jobId": 0x70000, "autoCaptureType": 65}),
        ]
        for key, text, expected in cases:
            with self.subTest(key=key):
                value = json.loads(event_sweep.changed_event("DoSnapshot", key, text, gesture))["DoSnapshot"]
                self.assertEqual({k: value[k] for k in expected}, expected)
        # The valid value itself is left as it is.
        self.assertEqual(event_sweep.BASES["DoSnapshot"]["autoCaptureType"], 0)

    def test_boolean_fields_take_true_and_false_besides_the_kinds(self):
        kinds = event_sweep.cs.value_texts(event_sweep.cs.DEFAULT_VALUES)
        booleans = event_sweep.boolean_fields(BOOLEAN_READERS)
        self.assertEqual(booleans, {("SetDDMConfig", "removeBGinOrg"), ("SetJpegConfig", "frontMirrorEnabled"),
                                    ("NewEvent", "flag")})
        _, work = event_sweep.changes(event_sweep.event_fields(BOOLEAN_READERS), kinds, None, 1, booleans=booleans)
        values = {}
        for event, key, text in work:
            values.setdefault((event, key), []).append(text)
        for field in [("SetDDMConfig", "removeBGinOrg"), ("SetJpegConfig", "frontMirrorEnabled"),
                      ("Location", "valid"), ("NewEvent", "flag")]:
            with self.subTest(field=field):
                self.assertEqual(values[field], kinds + ["true", "false"])
        self.assertEqual(values[("SetJpegConfig", "quality")][-3:], ["0", "9223372036854775807",
                                                                     "-9223372036854775808"])

    def test_sweep_presses_a_boolean_true_and_several_faces(self):
        tree = sweep_support.Tree("event-sweep", "host/kyv-example-host", HOST, "--readers",
                                  json.dumps(BOOLEAN_READERS), "30")
        self.addCleanup(tree.remove)
        status, out = tree.run("--keys", "^(SetDDMConfig/removeBGinOrg|SetOrientation/orientation)$", "--jobs", "4")
        self.assertEqual(status, 0, out)
        seen = tree.seen_lines()
        # The 13 kinds and the two booleans, each on the depth render.
        ddm = 'SetDDMConfig {"SetDDMConfig":{"effects":1,"intensity":3,"disableRender":false,"removeBGinOrg":%s}} ' \
              'DEPTH_RENDER stereo'
        self.assertEqual(len([line for line in seen if line.startswith("SetDDMConfig ")]), 15)
        self.assertIn(ddm % "true", seen)
        self.assertIn(ddm % "false", seen)
        # Each orientation on the portrait's face, and on three faces of the camera.
        orientation = 'SetOrientation {"SetOrientation":{"orientation":65}} NORMAL default'
        self.assertIn(orientation, seen)
        self.assertIn(orientation + " faces=3", seen)
        self.assertEqual(len([line for line in seen if line.endswith(" faces=3")]), 16)

    def test_resume_counts_the_changes_of_the_log_and_runs_only_the_others(self):
        self.tree.run("--keys", "^TouchROI/x$", "--values", "INT32_MAX", "--log", self.tree.log)
        os.unlink(self.tree.seen)
        status, out = self.tree.run("--keys", "^TouchROI/x$", "--values", "INT32_MAX,65", "--log", self.tree.log,
                                    "--resume")
        self.assertEqual(status, 1)
        self.assertIn("1 changes already in", out)
        self.assertEqual(len(self.tree.seen_lines()), 3)
        self.assertTrue(all('"x":65' in line for line in self.tree.seen_lines()))
        self.assertIn("changes: 2 of 2", out)
        self.assertIn("== sanitizer report: 1", out)


if __name__ == "__main__":
    unittest.main()
