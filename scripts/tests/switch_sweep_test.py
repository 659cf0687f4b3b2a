#!/usr/bin/env python3
"""scripts/switch-sweep against a stand-in for the example host: the values
of each switch taken from the code's tables, every place read swept at each
of them and at "x", a press that loses its picture or writes a new error
line counted as a failure, and a refusal that names the key but not the
value told apart."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

switch_sweep = sweep_support.load_script("switch-sweep")

# Four switches read and one switched off ("slsi-sr").
DOCUMENT = """{
  "kestrel": {
    // a comment the sweep keeps
    "face-utilities": {"vendor-tag-platform": "codeaurora"},
    "fullframe-config": {"color": {"skipPattern": "no-skip"}},
    "scene-classifer": {"scene-mode-override": 0},
    "state-machine": {
      "super-resolution": {"enable": true, "bg-process-target": "bg-thread"},
      "slsi-sr": {"enable": false, "bg-process-target": "normal"}
    }
  }
}
"""

# The stand-in host: it writes the three switches' values and the press
# into $SEEN, then plays the engine: a face platform outside its texts is
# refused with the face utilities' fixed line, a skip pattern outside its table is
# refused naming the key only, a scene override that is not a number is
# refused naming key and value, the override 8 writes an error line of its
# own, the first and third NORMAL press a line of their timing, and super
# resolution with the target "bg-service" ends without a
# picture unless the host plays the background service.
HOST = r'''#!/usr/bin/env python3
import os, re, sys
args = sys.argv[1:]
text = open(args[args.index("--config") + 1]).read()
def value(key):
    return re.search(r'"%s": ([^,}]*)' % key, text).group(1).strip()
skip, override, target = value("skipPattern"), value("scene-mode-override"), value("bg-process-target")
scene = args[args.index("--snapshot") + 1] if "--snapshot" in args else "-"
with open(os.environ["SEEN"], "a") as seen:
    seen.write("%s %s %s %s%s\n" % (skip, override, target, scene, " bg" if "--bg-service" in args else ""))
if value("vendor-tag-platform") not in ('"codeaurora"', '"quorin"', '"mediatek"'):
    print("init: 6")
    sys.stderr.write("E/KyvFaceUtils(1:1): engineHasValidFaceConfig: bad vendor tag platform.\n"
                     "E/KyvEngine(1:1): init: Failed to load face utility\n")
    sys.exit(1)
if skip not in ('"default"', '"no-skip"', '"skip-1"', '"skip-2"', '"skip-3"', '"smart"'):
    print("init: 6")
    sys.stderr.write('E/KYV_FullFrameConfig: parseJsonStreamType: "skipPattern" is not a valid skip pattern\n')
    sys.exit(1)
if override.startswith('"'):
    print("init: 6")
    sys.stderr.write("E/KyvSceneClassifierConfig: parseJson: \"scene-mode-override\" is %s, not an int32\n"
                     % override)
    sys.exit(1)
print("init: 0")
if scene == "-":
    sys.exit(0)
if os.environ.get("STANDIN_BROKEN") and scene == "SUPER_RESOLUTION":
    sys.exit(0)  # the job never ends
sys.stderr.write("E/KyvSequence: always there, job 0x%x\n" % os.getpid())
if override == "8":
    sys.stderr.write("E/KyvCaptureManager: no action for scene 8\n")
if scene == "NORMAL":
    # A line of the run's timing: the first NORMAL press and the third write it.
    counter = os.path.join(os.path.dirname(os.environ["SEEN"]), "normal-presses")
    n = int(open(counter).read()) if os.path.exists(counter) else 0
    open(counter, "w").write(str(n + 1))
    if n in (0, 2):
        sys.stderr.write("E/KyvTiming(1:2): a late frame\n")
print("capture-response job=0x70000 event=0x8 scene=0 type=1 instance=0")
print("capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0")
if target == '"bg-service"' and scene == "SUPER_RESOLUTION":
    if "--bg-service" in args:
        print("bg-job job=0x70000 status=0 jpegs=1")
else:
    print("jpeg: %s/reprocess-1.jpg" % args[args.index("--out") + 1])
'''


class SwitchSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("switch-sweep", "host/kyv-example-host", HOST, "--document", DOCUMENT, "30")
        self.addCleanup(self.tree.remove)

    def write(self, name, text):
        path = os.path.join(self.tree.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_values_when_the_code_s_table_gains_an_entry_the_sweep_takes_it(self):
        source = self.write("maps.h", """
            inline const std::unordered_map<std::string, int32_t> sOtherMap{{"a", 1}};
            inline const std::unordered_map<std::string, Kyv_e> sModeMap{
                {"off", KYV_OFF}, {"on", KYV_ON},
                {"auto", KYV_AUTO},  // added later
            };
            enum Kyv_scene_e : int32_t {
                KYV_SCENE_ONE = 1,
                KYV_SCENE_TWO = 2,
            };
            if (name != "first" && name != "second") return false;
            """)
        cases = [
            (switch_sweep.Map(source, "sModeMap"), ["off", "on", "auto"]),
            (switch_sweep.Map(source, "sOtherMap"), ["a"]),
            (switch_sweep.Map(source, "sMissingMap"), []),
            (switch_sweep.Enum(source, "Kyv_scene_e"), [1, 2]),
            (switch_sweep.Texts(source, r'name != "(\w+)"'), ["first", "second"]),
        ]
        for table, values in cases:
            with self.subTest(table=str(table)):
                self.assertEqual(table.values(), values)
        # Each table of the sweep finds its values in the code as it stands.
        for switch in switch_sweep.SWITCHES:
            with self.subTest(switch=switch.names):
                self.assertTrue(switch_sweep.values_of(switch), str(switch.source))
        target = [s for s in switch_sweep.SWITCHES if s.takes("state-machine/hdr/bg-process-target")][0]
        self.assertEqual(switch_sweep.values_of(target), ["normal", "bg-thread", "bg-service"])

    def test_list_when_a_document_holds_a_string_no_table_judges_names_it_unjudged(self):
        status, out = self.tree.run("--list")
        self.assertEqual(status, 0, out)
        self.assertIn("switch kestrel/state-machine/slsi-sr/bg-process-target = \"normal\" (not read: switched off)",
                      out)
        self.write("document.json", DOCUMENT.replace('"scene-classifer"', '"new-key": "abc", "scene-classifer"'))
        status, out = self.tree.run("--list")
        self.assertEqual(status, 2)
        self.assertIn("UNJUDGED kestrel/new-key = \"abc\"", out)
        status, out = self.tree.run()
        self.assertEqual(status, 2)
        self.assertIn("strings no switch and no free text names: kestrel/new-key", out)
        self.assertFalse(os.path.exists(self.tree.seen))

    def test_list_of_the_shipped_documents_judges_every_string(self):
        proc = subprocess.run([sys.executable, os.path.join(sweep_support.ROOT, "scripts", "switch-sweep"), "--list"],
                              capture_output=True, text=True)
        status, out = proc.returncode, proc.stdout
        self.assertEqual(status, 0, out)
        self.assertNotIn("UNJUDGED", out)
        self.assertIn("switch kestrel/face-utilities/vendor-tag-platform = \"codeaurora\"", out)

    def test_sweep_sets_each_place_read_to_each_value_of_the_code_and_x(self):
        status, out = self.tree.run("--keys", "skipPattern", "--load-only")
        self.assertEqual(status, 1, out)  # "x" is refused without its value
        # The document's own value first, then the table's order, then "x".
        self.assertCountEqual([line.split()[0] for line in self.tree.seen_lines()],
                              ['"no-skip"', '"default"', '"skip-1"', '"skip-2"', '"skip-3"', '"smart"', '"x"'])
        self.assertIn("== refused without naming the value: 1", out)
        self.assertIn('kestrel/fullframe-config/color/skipPattern = "x": init 6 without a line naming "x"', out)
        self.assertIn('skipPattern = "x": failed 1', out)
        self.assertIn('skipPattern = "smart": taken 1', out)

    def test_sweep_when_a_value_loses_the_press_s_picture_or_adds_an_error_line_fails_with_the_command(self):
        status, out = self.tree.run("--keys", "bg-process-target|scene-mode-override")
        self.assertEqual(status, 1, out)
        lines = set(self.tree.seen_lines())
        # The switched-off member is not swept; "bg-service" adds its presses
        # with the host's service; each press also runs once as it stands.
        targets = {line.split()[2] for line in lines}
        self.assertEqual(targets, {'"bg-thread"', '"normal"', '"bg-service"', '"x"'})
        self.assertIn('"no-skip" 0 "bg-service" SUPER_RESOLUTION bg', lines)
        self.assertIn('"no-skip" 0 "bg-thread" NORMAL', lines)  # the override's press as it stands
        where = self.tree.document + " kestrel/state-machine/super-resolution/bg-process-target = \"bg-service\""
        self.assertIn("FAIL [no picture] %s: SUPER_RESOLUTION press: 0 pictures, 1 as it stands; again: " % where, out)
        self.assertIn("--snapshot SUPER_RESOLUTION; or scripts/switch-sweep --build", out)
        self.assertIn("FAIL [error line] %s kestrel/scene-classifer/scene-mode-override = 8: NORMAL press: "
                      "E/KyvCaptureManager: no action for scene 8; again: " % self.tree.document, out)
        # The override 2 and the target "x" are taken and end with their
        # pictures; the line every press writes is the press's own.
        self.assertIn("scene-mode-override = 2: taken 1", out)
        self.assertIn('bg-process-target = "x": taken 1', out)
        self.assertIn('scene-mode-override = "x": refused 1', out)
        self.assertIn("== no picture: 2", out)  # the plain press and the zoomed one
        self.assertIn("== error line: 1", out)
        # The timing's line, met by the first press, came again in the
        # NORMAL press's second run as it stands.
        self.assertNotIn("a late frame", out)

    def test_sweep_when_the_face_utilities_refuse_a_platform_takes_their_fixed_line_as_naming_it(self):
        status, out = self.tree.run("--keys", "vendor-tag-platform", "--load-only")
        self.assertEqual(status, 0, out)
        self.assertIn('vendor-tag-platform = "x": refused 1', out)
        self.assertIn('vendor-tag-platform = "mediatek": taken 1', out)

    def test_left_out_when_the_new_error_lines_name_the_key_and_the_value_is_a_refusal_of_the_section(self):
        cases = [  # (new error lines, key, value, what they say)
            ([], "light-type", "x", ""),
            (['E/Relight: parseJson: light-type "x" out of range'], "light-type", "x", "left out"),
            (['E/Relight: parseJson: light-type "x" out of range', "E/Loader: cannot open x"], "light-type", "x",
             "left out"),
            (["E/Dis: parseJson: no stabiliser settings from x"], "lib-name", "x", "no key"),
            (['E/Refiner: "input-format" is not a valid format'], "input-format", "x", "no value"),
            (['E/Relight: parseJson: light-type "x" out of range', "E/Shot: no picture made"], "light-type", "x",
             "error line"),
            # "x" inside a word, and a number, are not the value named.
            (["E/Dis: parseJson: no stabiliser settings from xyz"], "lib-name", "x", "error line"),
            (["E/Classifier: scene-mode-override 8 gives no action"], "scene-mode-override", 8, "no value"),
        ]
        for lines, key, value, said in cases:
            with self.subTest(lines=lines):
                self.assertEqual(switch_sweep.left_out(lines, key, value), said)

    def test_left_out_when_a_press_runs_on_without_the_section_takes_the_lines_it_writes_by_design(self):
        missing = "E/KyvRequestFilterFrameStack(1:2): updateRequestConfig: missing parameters for photosolid"
        named = 'E/Dis(1:1): parseJson: no stabiliser settings from "lib-name" x'
        cases = [  # (new error lines, what they say)
            ([named, missing], "left out"),
            # Without the refusal at load the line is the press's own failure.
            ([missing], "error line"),
            # Another line still counts.
            ([named, missing, "E/Shot(1:2): no picture made"], "error line"),
        ]
        switch = switch_sweep.switch_of("dis/lib-name")
        for lines, said in cases:
            with self.subTest(lines=lines):
                self.assertEqual(switch_sweep.left_out(lines, "lib-name", "x", switch.without_section), said)
        # A switch that names no such line takes none.
        self.assertEqual(switch_sweep.left_out([named, missing], "lib-name", "x"), "error line")

    def test_press_errors_when_the_value_selects_no_binding_leave_out_the_loads_failure_by_design(self):
        warning = "W/KyvMlModelParametersBase(1:1): toEnumApi: exec API x not recognized"
        missing = "E/KyvMlModelGestureMV1Wrapper(1:2): load: missing NN API"
        failure = "E/KyvMlModelGestureMV1(1:2): load: load failure: 8"
        other = "E/KyvMlFramework(1:2): executeModel: no model"
        cases = [  # (key, log, value, new error lines left)
            ("exec-api", [warning, missing, failure], "x", []),
            ("exec-api", [missing, failure], "android", []),
            ("exec-api", [missing, failure], "nnlib", []),
            # Another line still counts.
            ("exec-api", [warning, missing, failure, other], "x", [other]),
            # The bound interface and version: the load's failure is the press's own.
            ("exec-api", [missing, failure], "snpe", [missing, failure]),
            ("exec-version", [missing, failure], "1.25.1", [missing, failure]),
            ("exec-version", [missing, failure], "1.40", []),
        ]
        for key, log, value, left in cases:
            with self.subTest(key=key, value=value):
                switch = switch_sweep.switch_of("ml-model-gesture-mv1/" + key)
                self.assertEqual(switch_sweep.press_errors("\n".join(log), set(), switch, value), left)

    def test_values_of_a_switch_with_more_than_the_code_holds_sweeps_them_too(self):
        values = switch_sweep.values_of(switch_sweep.switch_of("morpho-image-refiner/input-format"))
        self.assertIn("YUV420_SEMIPLANAR", values)
        self.assertIn("YUV420_PLANAR", values)

    def test_sweep_when_a_press_fails_on_the_document_as_it_stands_stops_with_status_2(self):
        status, out = self.tree.run("--keys", "super-resolution/bg-process-target", env={"STANDIN_BROKEN": "1"})
        self.assertEqual(status, 2, out)
        self.assertIn("%s as it stands: SUPER_RESOLUTION press fails: 0 ends of the job" % self.tree.document, out)


if __name__ == "__main__":
    unittest.main()
