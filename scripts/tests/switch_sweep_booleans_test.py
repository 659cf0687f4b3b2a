#!/usr/bin/env python3
"""scripts/switch-sweep --booleans against a stand-in for the example host:
every true and false read flipped once, a switched-off section holding only
its switch also switched on with a complete document's members, the flips
that select a shot of their own pressed with it, the refusals the readers
make by design for a flip judged as such, and a lost picture or a new error
line counted as a failure."""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

switch_sweep = sweep_support.load_script("switch-sweep")

# Seven places read; two under the switched-off "slsi-sr" are not.
DOCUMENT = """{
  "kestrel": {
    // a comment the sweep keeps
    "jpeg-configuration": {"enable": true},
    "scene-classifer": {"enable": true, "hdr": {"enable": true}},
    "state-machine": {
      "display-flash": {"enable": false},
      "super-resolution": {"enable": true, "streaming-capture-enable": true},
      "slsi-sr": {"enable": false, "need-preview": false}
    },
    "VNR1-ubifocus": {"enable": true, "frame-dump": false}
  }
}
"""

# The stand-in host: it writes the document it loaded (as JSON on one line)
# and the press into $SEEN, then plays the engine: the JPEG configuration
# switched off is a failed required section, the display flash switched on
# without its members misses one, the classifier's HDR trigger switched off
# and the stacked super resolution (streamed capture off, zoomed) lose their
# picture, a frame dump writes an error line of its own, and ZodArize adds
# a second picture of its own to the shot; the first run of the switched-on
# "slsi-sr" shot misses its picture.
HOST = r'''#!/usr/bin/env python3
import json, os, re, sys
args = sys.argv[1:]
text = open(args[args.index("--config") + 1]).read()
doc = json.loads(re.sub(r"//[^\n]*", "", text))
block = doc["kestrel"]
scene = args[args.index("--snapshot") + 1] if "--snapshot" in args else "-"
words = [w for w in args if w in ("--zoom", "--red-eye", "--lux")]
with open(os.environ["SEEN"], "a") as seen:
    seen.write("%s %s %s\n" % (scene, ",".join(words) or "-", json.dumps(block, sort_keys=True)))
if not block["jpeg-configuration"]["enable"]:
    print("init: 6")
    sys.stderr.write('E/KyvConfig(1:1): loadConfiguration: Error: parse JSON in '
                     'Kyv_Jpeg_config_t::parseJson(device["jpeg-configuration"],0)\n'
                     "E/KyvEngine(1:1): init: Failed to load JSON configuration\n")
    sys.exit(1)
flash = block["state-machine"]["display-flash"]
if flash["enable"] and "frames-required" not in flash:
    print("init: 6")
    sys.stderr.write("E/KyvJsonUtils(1:1): parseDisplayFlash: Error: missing JSON value: streaming-cache-enable\n"
                     "E/KyvEngine(1:1): init: Failed to load JSON configuration\n")
    sys.exit(1)
print("init: 0")
if scene == "-":
    sys.exit(0)
if block["VNR1-ubifocus"]["frame-dump"]:
    sys.stderr.write("E/KyvUtils(1:2): dumpPixelFrameDataToFile: cannot write /data/vendor/camera/in.nv12\n")
print("capture-response job=0x70000 event=0x8 scene=0 type=1 instance=0")
print("capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0")
lost = (scene == "SUPER_RESOLUTION" and "--zoom" in words and
        not block["state-machine"]["super-resolution"]["streaming-capture-enable"])
lost |= scene == "HDR" and not block["scene-classifer"]["hdr"]["enable"]
if scene == "FAST_NORMAL" and block["state-machine"]["slsi-sr"]["enable"]:
    # The first run of the switched-on shot misses its picture, as a race
    # under load can.
    counter = os.path.join(os.path.dirname(os.environ["SEEN"]), "slsi-runs")
    runs = int(open(counter).read()) if os.path.exists(counter) else 0
    open(counter, "w").write(str(runs + 1))
    lost |= runs == 0
if not lost:
    print("jpeg: %s/reprocess-1.jpg" % args[args.index("--out") + 1])
if scene == "NORMAL" and block["VNR1-ubifocus"]["enable"]:
    print("jpeg: %s/reprocess-2.jpg" % args[args.index("--out") + 1])
'''


def flat(node, path=()):
    """{path: value} of every leaf of a JSON object."""
    if isinstance(node, dict):
        out = {}
        for key, value in node.items():
            out.update(flat(value, path + (key,)))
        return out
    return {"/".join(path): node}


class SwitchSweepBooleansTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("switch-sweep", "host/kyv-example-host", HOST, "--document", DOCUMENT, "30")
        self.addCleanup(self.tree.remove)
        # The red-eye press's portrait, which the stand-in does not read.
        open(os.path.join(self.tree.dir, "build", "host", "portrait.jpg"), "w").close()
        self.own = flat(json.loads(re.sub(r"//[^\n]*", "", DOCUMENT))["kestrel"])

    def changes_seen(self):
        """(scene, host words, {path: value} the loaded document changed) of each run."""
        out = []
        for line in self.tree.seen_lines():
            scene, words, block = line.split(" ", 2)
            loaded = flat(json.loads(block))
            out.append((scene, words, {k: v for k, v in loaded.items() if self.own.get(k, "absent") != v}))
        return out

    def test_booleans_when_loaded_only_flip_each_place_read_once_and_complete_a_bare_section(self):
        status, out = self.tree.run("--booleans", "--load-only")
        self.assertEqual(status, 0, out)
        changed = [changes for _, _, changes in self.changes_seen()]
        flips = sorted(next(iter(c.items())) for c in changed if len(c) == 1)
        self.assertEqual(flips, [
            ("VNR1-ubifocus/enable", False), ("VNR1-ubifocus/frame-dump", True),
            ("jpeg-configuration/enable", False), ("scene-classifer/enable", False),
            ("scene-classifer/hdr/enable", False), ("state-machine/display-flash/enable", True),
            ("state-machine/slsi-sr/enable", True), ("state-machine/super-resolution/enable", False),
            ("state-machine/super-resolution/streaming-capture-enable", False)])
        # The switched-off state machine holding only its switch, switched on
        # with the members of the complete document; the other places as
        # they stand, comments and all.
        whole = [c for c in changed if len(c) > 1]
        self.assertEqual(len(whole), 1, changed)
        self.assertEqual(whole[0]["state-machine/display-flash/enable"], True)
        self.assertEqual(whole[0]["state-machine/display-flash/alg-name"], "PhotoSolid")
        self.assertTrue(all(k.startswith("state-machine/display-flash/") for k in whole[0]))
        self.assertIn("places: 9", out)
        self.assertIn("changes: 10 of 10", out)
        # The refusals the readers make by design: a required section
        # switched off, a state machine switched on without its members.
        self.assertIn("refused at load with the key named: 2", out)

    def test_booleans_when_pressed_judge_each_flip_by_its_section_s_presses(self):
        status, out = self.tree.run("--booleans", "--keys", "display-flash|super-resolution|hdr|ubifocus")
        self.assertEqual(status, 1, out + self.tree.stderr)
        runs = self.changes_seen()
        # The display flash switched on (with its members) takes the flash
        # shots; the stacked super resolution its zoomed press.
        flash = {(scene, words) for scene, words, c in runs if c.get("state-machine/display-flash/enable")}
        self.assertEqual(flash, {("FLASH", "-"), ("FLASH", "--red-eye,--lux"), ("FLASH", "--lux")})
        stacked = {(scene, words) for scene, words, c in runs
                   if c.get("state-machine/super-resolution/streaming-capture-enable") is False}
        self.assertEqual(stacked, {("SUPER_RESOLUTION", "-"), ("SUPER_RESOLUTION", "--zoom")})
        doc = self.tree.document
        self.assertIn("FAIL [no picture] %s kestrel/state-machine/super-resolution/streaming-capture-enable = false: "
                      "SUPER_RESOLUTION --zoom 2 press: 0 pictures, 1 as it stands; again: " % doc, out)
        self.assertIn("FAIL [no picture] %s kestrel/scene-classifer/hdr/enable = false: HDR press" % doc, out)
        self.assertIn("FAIL [error line] %s kestrel/VNR1-ubifocus/frame-dump = true: NORMAL --scene static "
                      "--events {\"params\":[{\"ZodarizeMode\":\"On\"}]} press: "
                      "E/KyvUtils(1:2): dumpPixelFrameDataToFile: cannot write" % doc, out)
        self.assertIn("enable = true (members of kyv-complete.json): taken 1", out)
        # ZodArize switched off takes its own picture with it, the shot
        # still makes one; the HDR trigger switched off loses the only one.
        self.assertNotIn("VNR1-ubifocus/enable = false:", out)
        self.assertIn("enable = false: taken 2, failed 1", out)
        self.assertIn("== no picture: 2", out)
        self.assertIn("== error line: 1", out)

    def test_booleans_when_a_press_misses_its_picture_once_run_it_again_before_it_counts(self):
        status, out = self.tree.run("--booleans", "--keys", "slsi-sr/enable")
        self.assertEqual(status, 0, out)
        self.assertIn("enable = true: taken 1", out)
        runs = [scene for scene, _, c in self.changes_seen() if c.get("state-machine/slsi-sr/enable")]
        self.assertEqual(runs, ["FAST_NORMAL", "FAST_NORMAL"])

    def test_list_booleans_names_each_place_its_presses_or_why_it_is_not_swept(self):
        status, out = self.tree.run("--booleans", "--list")
        self.assertEqual(status, 0, out)
        self.assertIn("boolean kestrel/state-machine/slsi-sr/need-preview = false: not read: switched off", out)
        self.assertIn("boolean kestrel/state-machine/slsi-sr/enable = false: FAST_NORMAL", out)
        self.assertIn("boolean kestrel/state-machine/display-flash/enable = false: FLASH, FLASH --red-eye", out)
        self.assertIn("  and true (members of kyv-complete.json)", out)
        self.assertIn("boolean kestrel/scene-classifer/hdr/enable = true: NORMAL, HDR", out)

    def test_designed_refusal_when_the_flip_s_reader_refuses_by_design_names_its_section(self):
        jpeg = 'E/KyvConfig(1:1): loadConfiguration: Error: parse JSON in ' \
               'Kyv_Jpeg_config_t::parseJson(device["jpeg-configuration"],0)'
        missing = "E/KyvJsonUtils(1:1): parseDisplayFlash: Error: missing JSON value: streaming-cache-enable"
        cases = [  # (path of names, value, log, a refusal by design)
            ("jpeg-configuration/enable", False, jpeg, True),
            # Another section's failed reader is not this flip's.
            ("scene-classifer/enable", False, jpeg, False),
            # Switched on, a required section fails for another reason.
            ("jpeg-configuration/enable", True, jpeg, False),
            ("state-machine/display-flash/enable", True, missing, True),
            ("state-machine/display-flash/enable", switch_sweep.Completed("{}", "kyv-complete.json"), missing, True),
            ("state-machine/display-flash/enable", False, missing, False),
            ("VNR1-ubifocus/frame-dump", True, missing, False),
        ]
        for names, value, log, designed in cases:
            with self.subTest(names=names, value=value):
                self.assertEqual(switch_sweep.designed_refusal(log, switch_sweep.BOOLEANS, names, value), designed)

    def test_press_errors_of_a_flip_leave_out_the_lines_its_readers_write_by_design(self):
        bsv = "E/KyvAlgInterface_BestShotVideo(1:1): BSV: setCapabilities NULL"
        table = "E/KYV_AlgQCClearSightInterface(1:2): getDynamicParams: camera 0 has no table 1"
        missing = "E/KyvJsonUtils(1:1): parseJson: Error: missing JSON value: max-fps"
        other = "E/KyvShot(1:2): no picture made"
        wrong_filter = "E/KyvStateMachineSuperResolution(1:2): processRequestFilters: It is not the required filter"
        too_few = "E/KyvStateMachineSuperResolution(1:2): processRequestFilters: not enough frames, got 0 frames, " \
                  "expected min frames 4"
        rec_empty = "E/KyvSequence(1:2): constructStateMachine algo for REC is empty"
        zsl_depth_empty = "E/KyvSequence(1:2): constructStateMachine algo for " \
                          "KYV_ZSL_DEPTH_RENDER_STATE_MACHINE is empty"
        render_invalid = "E/KyvStateMachineBaseDepthRender(1:2): getAlgResults: Render invalid 3"
        refocus_failed = "E/KyvStateMachineBase(1:2): processAlgorithms: Algorithm Error(8) " \
                         "sm(Zsl-Depth-Render-State-Machine) alg(RefocusImage-Config)"
        cases = [  # (path of names, value, log, new error lines left)
            ("best-shot-video/enable", False, [bsv], []),
            ("best-shot-video/enable", False, [bsv, other], [other]),
            ("best-shot-video/enable", True, [bsv], [bsv]),
            ("VNR1-dual-cam-fusion/params-dynamic/enable", False, [table], []),
            ("VNR1-dual-cam-fusion/enable", False, [table], [table]),
            ("rt-bokeh-bs/enable", True, [missing], []),
            ("rt-bokeh-bs/enable", True, [missing, "E/KyvConfig(1:1): parseJson: Failed to fully parse RT Bokeh "
                                                   "config JSON node"], []),
            ("rt-bokeh-bs/enable", False, [missing], [missing]),
            ("state-machine/super-resolution/need-edge-nr-applied", True, [wrong_filter, too_few], []),
            ("ml-model-ssd-mobilenet-v1/enabled", False,
             ["E/KyvConfig(1:2): getModelParams: missing model parameters: 49"], []),
            ("VNR1-dual-cam-fusion/enable", False,
             ["E/KyvStateMachineLowLightFusion(1:2): getLowLightParamsKeyLux: algorithm base null"], []),
            ("state-machine/super-resolution/need-edge-nr-applied", False, [wrong_filter], [wrong_filter]),
            # A state machine on while its algorithm is off: the factory's
            # own line, for that algorithm only.
            ("flash-eye/enable", False, [rec_empty], []),
            ("flash-eye/enable", True, [rec_empty], [rec_empty]),
            ("VNR1-depth-render/enable", False, [rec_empty], [rec_empty]),
            ("VNR1-depth-render/enable", False, [zsl_depth_empty], []),
            ("state-machine/test-blur/enable", switch_sweep.Completed("{}", "kyv-complete-mono.json"),
             ["E/KyvSequence(1:2): constructStateMachine algo for KYV_BLUR_STATE_MACHINE is empty"], []),
            ("VNR1-depth-render/render-enable", False,
             ["E/KyvStateMachineBaseDepthRender(1:2): getAlgResults: Render invalid 3"], []),
            ("VNR1-depth-render/depth-enable", False, [render_invalid], [render_invalid]),
            # The bare ArcSoft section's lines, not the completed one's.
            ("arcsoft-depth-render/enable", True, [refocus_failed], []),
            ("arcsoft-depth-render/enable", switch_sweep.Completed("{}", "kyv-complete-refocus.json"),
             [refocus_failed], [refocus_failed]),
            ("state-machine/pscs-fusion/use-reprocess", True,
             ["E/Kyv_PS_Wrapper_v5(1:2): prepare Not enough input frames, only 1 frames, require 3 frames"], []),
            ("state-machine/pscs-fusion/use-reprocess", True,
             ["E/KyvStateMachineBase(1:2): configAlgorithmFrames: missing reference alt input frame"], []),
            ("state-machine/pscs-fusion/use-reprocess", True,
             ["E/Kyv_PS_Wrapper_v5(1:2): setupInputOutputFrames: insufficient output frames (0/1) for algorithm: "
              "KyvLowLightFrameStack", "E/KyvAlgMorphoPhotoSolidConfig(1:2): prepare: insufficient frames available"],
             []),
            ("state-machine/pscs-fusion/use-reprocess", False,
             ["E/KyvAlgMorphoPhotoSolidConfig(1:2): prepare: insufficient frames available"],
             ["E/KyvAlgMorphoPhotoSolidConfig(1:2): prepare: insufficient frames available"]),
            # The BS depth effect's reader writes two blanks after its colon.
            ("BS-depth-render/enable", True,
             ["E/KyvConfig(1:1): parseJson:  Failed to fully parse Kyv_BSDepthEffectConfig_t JSON node"], []),
        ]
        for names, value, log, left in cases:
            with self.subTest(names=names, value=value, log=log):
                self.assertEqual(switch_sweep.press_errors("\n".join(log), set(), switch_sweep.BOOLEANS, value,
                                                           names), left)

    def test_one_shot_when_the_flip_leaves_a_shot_its_plain_picture_holds_it_to_one(self):
        completed = switch_sweep.Completed("{}", "kyv-complete.json")
        cases = [  # (path of names, value, one picture by design)
            ("VNR1-depth-render/depth-enable", False, True),
            ("VNR1-depth-render/depth-enable", True, False),
            ("flash-eye/red-cor", False, True),
            ("offline-face-det/use-downscale", False, True),
            ("BS-depth-render/enable", completed, True),
            # The bare ArcSoft section only: completed, it renders.
            ("arcsoft-depth-render/enable", True, True),
            ("arcsoft-depth-render/enable", completed, False),
            ("VNR1-ubifocus/frame-dump", True, False),
        ]
        for names, value, one in cases:
            with self.subTest(names=names, value=value):
                self.assertEqual(switch_sweep.one_shot(names, value), one)

    def test_presses_of_a_flip_leave_out_a_press_that_sets_the_place_itself(self):
        # The row's reprocessed press sets "use-reprocess" true itself.
        place = "state-machine/pscs-fusion/use-reprocess"
        self.assertTrue([p for p in switch_sweep.plain_presses(place) if place in getattr(p, "switches", {})])
        presses = switch_sweep.presses_of(switch_sweep.BOOLEANS, place, True, "mono")
        # Its own press is the touched one, which its reprocessed pairs need.
        self.assertEqual([p.label() for p in presses],
                         ["FUSION_LOW_LIGHT", "FUSION_LOW_LIGHT --touch 100,80,640,480"])


if __name__ == "__main__":
    unittest.main()
