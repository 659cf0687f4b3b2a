#!/usr/bin/env python3
"""scripts/config-sweep against a stand-in for the example host: each value
written into the document exactly as JSON text, a sanitizer report counted as
a failure under the code location it names, a refusal that names no key
listed in its own group, and a run cut short resumed from its log."""
import os
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

config_sweep = sweep_support.load_script("config-sweep")

# A document of two plug-in sections: "gain" (pressed with NORMAL) and
# "super-resolution" (pressed with SUPER_RESOLUTION).
DOCUMENT = """{
  "kestrel": {
    // a comment the sweep keeps
    "gain": {"level": 3},
    "super-resolution": {"do-unsharp-factor": 1.2}
  }
}
"""

# The stand-in host: it writes the text each changed number had into
# $SEEN (with a press, the scene, the options after --log-level's and the
# document's "enable" values too), then plays the engine: "level" above 1000
# is refused with a line naming it, a string "level" is refused without one,
# a factor of 1e18 ends the press with a UBSan report, anything else presses
# and ends once.
HOST = r'''#!/usr/bin/env python3
import os, re, sys
args = sys.argv[1:]
text = open(args[args.index("--config") + 1]).read()
def value(key):
    m = re.search(r'"%s": ([^,}]*)' % key, text)
    return m.group(1).strip() if m else "-"
level = value("level")
factor = value("do-unsharp-factor")
with open(os.environ["SEEN"], "a") as seen:
    pressed = ""
    if "--snapshot" in args:
        options = args[args.index("--log-level") + 2:args.index("--snapshot")]
        pressed = " %s [%s] enable=%s" % (args[args.index("--snapshot") + 1], " ".join(options),
                                          ",".join(re.findall(r'"enable": (\w+)', text)))
    seen.write("%s %s%s\n" % (level, factor, pressed))
if level.startswith('"'):
    print("init: 5")
    sys.stderr.write("E/Config: parseJson: Failed to fully parse the gain JSON node\n")
    sys.exit(1)
if level != "-" and float(level) > 1000:
    print("init: 5")
    sys.stderr.write("E/Config: level: %s is out of range\n" % level)
    sys.exit(1)
print("init: 0")
if "--snapshot" in args and factor != "-" and float(factor) >= 1e18:
    sys.stderr.write("plugins/kyvalg-morphosr/src/KyvMorphoSRWrapper.cpp:169:33: runtime error: 2e+18 is "
                     "outside the range of representable values of type 'int'\n"
                     "    #0 0x55d1 in kyv::KyvMorphoSRWrapper::process() "
                     "/src/plugins/kyvalg-morphosr/src/KyvMorphoSRWrapper.cpp:169:33\n"
                     "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior "
                     "plugins/kyvalg-morphosr/src/KyvMorphoSRWrapper.cpp:169:33 in\n")
    sys.exit(1)
if "--snapshot" in args:
    print("capture-response job=0x70000 event=0x8 scene=0 type=1 instance=0")
    print("capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0")
'''


class ConfigSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("config-sweep", "host/kyv-example-host", HOST, "--document", DOCUMENT, "30")
        self.addCleanup(self.tree.remove)

    def test_values_each_kind_is_written_as_the_json_text_given(self):
        self.assertEqual(config_sweep.value_texts(config_sweep.DEFAULT_VALUES),
                         ["2147483647", "-2147483648", "-1", "65", "257", "100000", "2147483648", "4294967297",
                          "1e18", "1e300", "-2147483649", "0.5", '"x"'])
        for word in ("x", "[1]", "1e"):
            with self.assertRaises(ValueError):
                config_sweep.value_text(word)
        status, _ = self.tree.run("--keys", "level", "--load-only")
        self.assertEqual(status, 1)  # the string's refusal names no key
        self.assertCountEqual([line.split()[0] for line in self.tree.seen_lines()],
                              config_sweep.value_texts(config_sweep.DEFAULT_VALUES))

    def test_sweep_when_a_press_meets_a_sanitizer_report_fails_with_its_location_and_first_lines(self):
        status, out = self.tree.run("--keys", "unsharp", "--values", "1e18,2^31,0.5", "--failures",
                                    self.tree.failures)
        self.assertEqual(status, 1)
        where = self.tree.document + " kestrel/super-resolution/do-unsharp-factor = 1e18"
        self.assertIn("FAIL [sanitizer report] %s: SUPER_RESOLUTION press: UndefinedBehaviorSanitizer: 2e+18 is "
                      "outside the range of representable values of type 'int'" % where, out)
        self.assertIn("== sanitizer report: 1\nplugins/kyvalg-morphosr/src/KyvMorphoSRWrapper.cpp:169: 1 change(s), "
                      "values 1e18", out)
        # 1e18 fails the first press; 2^31 and 0.5 end both presses of the
        # row (the plain one and the zoomed one).
        self.assertIn("taken: 3; presses: 5, ended once: 4", out)
        kept = self.tree.kept_failures()
        self.assertTrue(kept.startswith("== [sanitizer report] at plugins/kyvalg-morphosr/src/"
                                        "KyvMorphoSRWrapper.cpp:169\n%s\n" % where), kept)
        self.assertIn("    #0 0x55d1 in kyv::KyvMorphoSRWrapper::process()", kept)

    def test_sweep_when_a_refusal_names_no_key_lists_it_in_its_own_group(self):
        status, out = self.tree.run("--keys", "level", "--values", '65,1e300,"x"')
        self.assertEqual(status, 1)
        self.assertIn("refused at load with the key named: 1", out)
        group = out[out.index("== refused without naming the key: 1"):]
        self.assertIn("kestrel/gain/level: 1 change(s), values \"x\"", group)
        self.assertIn("kestrel/gain/level = \"x\": init 5 without a line naming \"level\" "
                      "(E/Config: parseJson: Failed to fully parse the gain JSON node)", group)
        self.assertNotIn("== sanitizer report", out)

    def test_resume_counts_the_changes_of_the_log_and_runs_only_the_others(self):
        self.tree.run("--keys", "unsharp", "--values", "1e18", "--log", self.tree.log)
        status, out = self.tree.run("--keys", "unsharp", "--values", "1e18,0.5", "--log", self.tree.log,
                                    "--resume")
        self.assertEqual(status, 1)
        self.assertIn("1 changes already in", out)
        self.assertEqual([line.split()[1] for line in self.tree.seen_lines()], ["1e18", "0.5", "0.5"])
        self.assertIn("changes: 2 of 2", out)
        self.assertIn("== sanitizer report: 1", out)

    def test_except_in_leaves_out_the_numbers_the_other_document_holds_where_they_are_read(self):
        other = os.path.join(self.tree.dir, "other.json")
        cases = [
            # "level" held where it is read: only the factor is swept.
            ('{"kestrel": {"gain": {"level": 1}}}', ["3 65"]),
            # "gain" switched off there: its "level" is not held, the factor is.
            ('{"kestrel": {"gain": {"enable": false, "level": 1}, "super-resolution": {"do-unsharp-factor": 2}}}',
             ["65 1.2"]),
            # Switched off for one imager only: still read, so held.
            ('{"kestrel": {"gain": {"enable": [false, true], "level": 1}}}', ["3 65"]),
            # Comments left out, a string that looks like one kept; "enabled"
            # switches off like "enable".
            ('/* other */ {"kestrel": {"gain": {"enabled": [false, false], "note": "a // b", "level": 1}}} // end',
             ["65 1.2", "3 65"]),
        ]
        for text, swept in cases:
            with self.subTest(text=text):
                with open(other, "w") as f:
                    f.write(text)
                if os.path.exists(self.tree.seen):
                    os.unlink(self.tree.seen)
                status, out = self.tree.run("--except-in", other, "--values", "65", "--load-only")
                self.assertEqual(status, 0, out)
                self.assertCountEqual(self.tree.seen_lines(), swept)
                self.assertIn("numbers: %d" % len(swept), out)

    def test_new_keys_of_the_complete_documents_are_the_keys_the_product_documents_do_not_read(self):
        held = set()
        for doc in config_sweep.DOCUMENTS:
            with open(os.path.join(sweep_support.ROOT, doc)) as f:
                held |= config_sweep.read_paths(f.read())
        with open(os.path.join(sweep_support.ROOT, config_sweep.COMPLETE[0])) as f:
            paths = [tuple(p) for p, _, _ in config_sweep.Scanner(f.read()).scan()]
        new = {"/".join(str(p) for p in path) for path in paths if path not in held}
        self.assertIn("kestrel/BS-depth-render/blur-to-fnum/3", new)
        self.assertIn("kestrel/test-blur/strength", new)  # switched off in the product documents
        self.assertNotIn("kestrel/super-resolution/do-unsharp-factor", new)
        self.assertEqual(config_sweep.scenes_of("BS-depth-render/blur-to-fnum"), ["DEPTH_RENDER"])
        self.assertEqual(config_sweep.SCENE_OPTIONS["DEPTH_RENDER"]["stereo"], ["--stereo", "synthetic"])

    def test_presses_of_a_row_run_with_their_options_and_switches_on_their_documents_only(self):
        text = ('{"kestrel": {"state-machine": {"pscs-fusion": {"enable": true}},\n'
                '  "VNR1-dual-cam-fusion": {"numFrames": 3}, "flash-eye": {"min-red-det-cr": 5},\n'
                '  "VNR1-depth-render": {"numIterations": 2}}}\n')
        portrait = os.path.join(self.tree.dir, "build", "host", "portrait.jpg")
        open(portrait, "w").close()
        cases = [
            # The colour/mono document: the fusion rows also pressed with the
            # PS/CS fusion switched off, in the press's document only.
            ("kyv-mono.json", "numFrames",
             ["FUSION_LOW_LIGHT [--mono] enable=true", "LOW_LIGHT [--mono] enable=false",
              "FUSION_LOW_LIGHT [--mono] enable=false"]),
            ("kyv.json", "numFrames", ["FUSION_LOW_LIGHT [] enable=true"]),
            # A portrait with red eyes under the flash, its path in the build.
            ("kyv.json", "min-red-det-cr",
             ["FLASH [] enable=true", "FLASH [--red-eye --lux 20 --jpeg %s] enable=true" % portrait]),
            # The press's own --stereo in place of the scene's.
            ("kyv.json", "numIterations",
             ["DEPTH_RENDER [--stereo synthetic] enable=true", "DEPTH_RENDER [--stereo motorcycle] enable=true"]),
        ]
        for name, key, presses in cases:
            with self.subTest(document=name, key=key):
                document = os.path.join(self.tree.dir, name)
                with open(document, "w") as f:
                    f.write(text)
                if os.path.exists(self.tree.seen):
                    os.unlink(self.tree.seen)
                status, out = self.tree.run("--document", document, "--keys", key, "--values", "65")
                self.assertEqual(status, 0, out)
                self.assertEqual([line.split(" ", 2)[2] for line in self.tree.seen_lines()], presses)
                self.assertIn("taken: 1; presses: %d, ended once: %d" % (len(presses), len(presses)), out)

    def test_sweep_when_a_press_names_a_picture_the_build_lacks_stops_before_any_press(self):
        with open(self.tree.document, "w") as f:
            f.write('{"kestrel": {"flash-eye": {"min-red-det-cr": 5}, "gain": {"level": 3}}}\n')
        portrait = os.path.join(self.tree.dir, "build", "host", "portrait.jpg")
        # The red-eye press needs the portrait; the gain's presses need nothing.
        status, out = self.tree.run("--keys", "min-red-det-cr", "--values", "65")
        self.assertNotEqual(status, 0)
        self.assertIn("the presses need %s, missing from the build" % portrait, self.tree.stderr)
        self.assertFalse(os.path.exists(self.tree.seen))
        status, out = self.tree.run("--keys", "level", "--values", "65")
        self.assertEqual(status, 0, out)

    def test_each_row_when_a_row_s_first_change_is_refused_presses_its_next_number(self):
        with open(self.tree.document, "w") as f:
            f.write('{"kestrel": {"gain": {"x": 1}, "super-resolution": {"level": 3, "do-unsharp-factor": 1.2}}}')
        # --sample 3 keeps "x" alone; the super-resolution row's "level" at
        # 2000 is refused, so its "do-unsharp-factor" is pressed instead.
        status, out = self.tree.run("--sample", "3", "--each-row", "--values", "2000")
        self.assertEqual(status, 0, out)
        self.assertCountEqual(self.tree.seen_lines(), [
            "3 1.2 NORMAL [] enable=", "2000 1.2 SUPER_RESOLUTION [] enable=",
            "3 2000 SUPER_RESOLUTION [] enable=", "3 2000 SUPER_RESOLUTION [--zoom 2] enable="])
        self.assertIn("numbers: 3\nchanges: 3 of 3\nrefused at load with the key named: 1\n"
                      "taken: 2; presses: 3, ended once: 3", out)

    def test_switched_sets_every_value_at_the_path_and_nothing_else(self):
        text = '{"p": {"a": {"enable": [true, false], "n": 1}, "b": {"enable": true}} /* "enable": true */}'
        self.assertEqual(config_sweep.switched(text, {"a/enable": "false"}),
                         '{"p": {"a": {"enable": [false, false], "n": 1}, "b": {"enable": true}} /* "enable": true */}')
        self.assertEqual(config_sweep.switched(text, {"a/n": "7", "b/enable": "false"}),
                         '{"p": {"a": {"enable": [true, false], "n": 7}, "b": {"enable": false}} /* "enable": true */}')
        self.assertEqual(config_sweep.switched(text, {}), text)

    def test_scenes_of_a_path_of_names_come_from_the_longest_row_that_begins_it(self):
        cases = [
            ("morpho-image-refiner/hdr/runtime-params/GhostRateThreshold", ["HDR"]),
            ("morpho-image-refiner/frame-stack/max-num-evs", ["LOW_LIGHT"]),
            ("morpho-image-refiner/num-cores", ["SUPER_NIGHT"]),
            ("state-machine/flash-rec/frames-required", ["FLASH"]),
            ("state-machine/time-limit", ["NORMAL"]),
            ("dual-mode-config/ringbuffer-max-size", ["FUSION_LOW_LIGHT", "DEPTH_RENDER"]),
            ("kyv-utils/sw-jpeg-per-pixel-factor-ns", ["NORMAL"]),
        ]
        for names, scenes in cases:
            with self.subTest(names=names):
                self.assertEqual(config_sweep.scenes_of(names), scenes)

    def test_press_ended_when_no_auto_capture_callback_came_counts_a_press_without_a_job(self):
        ended = "capture-response job=0x70000 event=0x8 scene=0 type=1 instance=0\n" \
                "capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0\n"
        no_callback = "no auto-capture callback within 60 s: no snapshot\n"
        failed = "capture-response job=0x70000 event=0x%x scene=0 type=1 instance=0\n" \
                 "capture-response job=0x70000 event=0x%x scene=0 type=1 instance=0\n" \
                 "capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0\n"
        cases = [  # (stdout, stderr, what went wrong)
            (ended, "", ""),
            ("", no_callback, ""),
            ("", "", "0 ends of the job"),
            (ended, no_callback, "2 capture responses without a snapshot"),
            (ended + ended, "", "state machine type=1 instance=0 reported 0x8 after its end"),
            # After a failure the teardown reports the failure bits of the
            # phases it left open, and nothing else.
            (failed % (0x100, 0x4000), "", ""),
            (failed % (0x100, 0x200), "", ""),
            (failed % (0x100, 0x80), "", "state machine type=1 instance=0 reported 0x80 after its end"),
            (failed % (0x8, 0x4000), "", "state machine type=1 instance=0 reported 0x4000 after its end"),
        ]
        for stdout, stderr, wrong in cases:
            with self.subTest(stdout=stdout, stderr=stderr):
                self.assertEqual(config_sweep.press_ended(stdout, stderr), wrong)

    def test_report_of_address_sanitizer_is_counted_at_its_first_frame_in_the_sources(self):
        log = textwrap.dedent("""\
            I/KYV: something before
            =================================================================
            ==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011 at pc 0x1 bp 0x2
            READ of size 4 at 0x602000000011 thread T3
                #0 0x4a1 in memcpy (/build/host/kyv-example-host+0x4a1)
                #1 0x4a2 in kyv::copyRows(int) /work/x/platform/base/src/KyvImageCopy.cpp:88:5
                #2 0x4a3 in kyv::Job::run() /work/x/framework/engine/src/KyvJob.cpp:12:3
            """)
        report = config_sweep.sanitizer_report(log)
        self.assertEqual(report.kind, "AddressSanitizer: heap-buffer-overflow")
        self.assertEqual(report.location, "platform/base/src/KyvImageCopy.cpp:88")
        self.assertEqual(report.lines[0], "==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address "
                                          "0x602000000011 at pc 0x1 bp 0x2")
        self.assertIsNone(config_sweep.sanitizer_report("E/KYV: runtime of the job: 3 ms\n"))


if __name__ == "__main__":
    unittest.main()
