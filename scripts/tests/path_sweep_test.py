#!/usr/bin/env python3
"""scripts/path-sweep against stand-ins for the example host and
kyv-backproc-run: descriptors handed over open at the numbers the event
names, each of its kind; a path that blocks the host failing as a hang with
the lines that reproduce it; a refusal that names no key; rows that need an
option the host lacks left out; a job file that leads out of its root; and a
run cut short resumed from its log."""
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

path_sweep = sweep_support.load_script("path-sweep")

# The stand-in host: --help lists its options (without --no-model-files when
# $OLD_HOST is set). It writes into $SEEN what the events handed over: the
# kind and declared size of the capture model's descriptor (a device one is
# refused by a line naming the field), the kind of the capture model's path
# (a pipe is opened and blocks, a folder refuses the batch without naming
# anything), and whether the scene model's event came with
# --no-model-files. With $PREVIEW_READ its preview relighting shows that it
# read its model: "callback" its status when the model is a file, "load" its
# load's failure. A document cut short is refused with the loader's line
# naming it. Every press then ends once.
HOST = r'''#!/usr/bin/env python3
import json, os, stat, sys
args = sys.argv[1:]
if "--help" in args:
    print("usage: kyv-example-host [OPTION]...")
    for option in ["--config FILE", "--out DIR", "--jpeg FILE", "--events BATCH", "--models DIR",
                   "--snapshot SCENE", "--seconds S"] + ([] if os.environ.get("OLD_HOST") else ["--no-model-files"]):
        print("  %-20s text" % option)
    sys.exit(0)
def after(name):
    return args[args.index(name) + 1] if name in args else ""
def kind_of(mode):
    return ("fifo" if stat.S_ISFIFO(mode) else "directory" if stat.S_ISDIR(mode) else
            "device" if stat.S_ISCHR(mode) else "file")
seen = open(os.environ["SEEN"], "a")
if after("--config") and not open(after("--config")).read().rstrip().endswith("}"):
    print("init: 6")
    sys.stderr.write("E/KyvConfig(1:1): loadConfiguration: failed to parse KYV configuration: err=10 at 4096\n"
                     "E/KyvEngine(1:1): init: Failed to load JSON configuration\n")
    sys.exit(1)
print("init: 0\nstart: 0, ready: yes")
for item in json.loads(after("--events") or '{"params":[]}')["params"]:
    for name, value in item.items():
        if name == "RelightingFdsParams":
            fd = value["captureModelFd"]
            try:
                info = os.fstat(fd)
                kind = kind_of(info.st_mode)
                kind += " of %d" % info.st_size if kind == "file" else ""
            except OSError:
                kind = "not open"
            seen.write("%s %s size=%d\n" % (name, kind, value["captureModelSize"]))
            if kind.startswith("device"):
                sys.stderr.write("E/QuorinRelightingWrapperCore(1:2): loadModel: captureModelFd %d: "
                                 "no regular file\n" % fd)
        elif name == "RelightingFilesParams":
            path = value["captureModelPath"]
            kind = kind_of(os.stat(path).st_mode) if os.path.exists(path) else "missing"
            seen.write("%s %s\n" % (name, kind))
            seen.flush()
            preview = os.environ.get("PREVIEW_READ", "")
            if preview == "callback" and os.path.isfile(value["previewModelPath"]):
                print('{"type":"REAL_TIME_DEPTH_STATUS","data":{"real-time-depth-status":{"status":7}}}')
            elif preview == "load":
                sys.stderr.write("E/KYV_QuorinRelighting(1:3): loadAPI: Relighting model load fail\n")
            if kind == "fifo":
                open(path).read()
            if kind == "directory":
                sys.stderr.write("the engine refused --events: status 1\n")
                sys.exit(1)
        elif name == "FppAISDModelFD":
            seen.write("%s %s\n" % (name, "--no-model-files" in args))
print("capture-response job=0x70000 event=0x2 scene=0 type=1 instance=0")
'''

# The stand-in tool: the watermark job makes its JPEG; the blur job ends with
# status 0, naming a watermark that is a link (and leaving it unread),
# reading an input that is one.
TOOL = r'''#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
root = args[args.index("--root") + 1]
text = open(args[args.index("--job") + 1]).read()
if "mark.nv12" in text:
    with open(os.path.join(root, "job-1-1.jpg"), "wb") as f:
        f.write(b"\xff\xd8 the mark")
    print("job status=0\njpeg path=%s size=32x16" % os.path.join(root, "job-1-1.jpg"))
    sys.exit(0)
links = sorted(name for name in os.listdir(root) if os.path.islink(os.path.join(root, name)))
with open(os.environ["SEEN"], "a") as seen:
    seen.write("tool links=%s\n" % ",".join(links))
if "file-1-BlurFilter.nv12" in links:
    open(os.path.join(root, "file-1-BlurFilter.nv12"), "rb").read()
if "watermark.jpg" in links:
    sys.stderr.write("E/KyvWatermarkWrapper(1:2): resolveWatermarkFile: watermark file %s/watermark.jpg: is a link\n"
                     % root)
print("job status=0")
'''


class PathSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("path-sweep", "host/kyv-example-host", HOST, "--keys", "", "5")
        self.addCleanup(self.tree.remove)
        self.build = os.path.join(self.tree.dir, "build")
        tool = os.path.join(self.build, path_sweep.TOOL)
        os.makedirs(os.path.dirname(tool))
        with open(tool, "w") as f:
            f.write(TOOL)
        os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR)
        os.makedirs(os.path.join(self.build, "relight"))
        for model, size in (("capture", 40), ("preview", 40), ("relight", 6)):
            with open(os.path.join(self.build, "relight", "%s.model" % model), "wb") as f:
                f.write(b"m" * size)

    def run_sweep(self, *options, env=None):
        """The sweep's exit status and standard output."""
        proc = subprocess.run([sys.executable, self.tree.script, "--build", self.build, "--timeout", "5"] +
                              list(options), capture_output=True, text=True,
                              env=dict(os.environ, SEEN=self.tree.seen, **(env or {})))
        return proc.returncode, proc.stdout

    def test_descriptors_are_open_in_the_host_at_the_numbers_the_event_names_each_of_its_kind(self):
        status, out = self.run_sweep("--keys", "^events RelightingFdsParams/captureModelFd = ", "--jobs", "2")
        self.assertEqual(status, 0, out)
        big = "size=%d" % path_sweep.INT32_MAX
        self.assertCountEqual(self.tree.seen_lines(), [
            "RelightingFdsParams fifo " + big,
            "RelightingFdsParams directory " + big,
            "RelightingFdsParams device " + big,
            "RelightingFdsParams not open size=40",
            "RelightingFdsParams file of 0 size=40",
            "RelightingFdsParams file of 20 size=40",
            "RelightingFdsParams file of 40 " + big])
        self.assertIn("-- events\nrows: 1\nchanges: 7 of 7\nrefused with the key named: 1\n"
                      "presses: 7, ended once: 7\n", out)

    def test_sweep_when_a_path_blocks_the_host_fails_as_a_hang_with_the_lines_that_reproduce_it(self):
        status, out = self.run_sweep("--keys", "^events RelightingFilesParams/captureModelPath = "
                                               "(fifo|directory|missing)$", "--failures", self.tree.failures)
        self.assertEqual(status, 1)
        self.assertCountEqual(self.tree.seen_lines(), ["RelightingFilesParams fifo", "RelightingFilesParams directory",
                                                       "RelightingFilesParams missing"])
        self.assertIn("FAIL [hang] events RelightingFilesParams/captureModelPath = fifo: no end within 5 s", out)
        self.assertIn("== refused without naming the key: 1\nevents RelightingFilesParams/captureModelPath: "
                      "1 change(s), values directory", out)
        self.assertIn("presses: 1, ended once: 1", out)
        kept = self.tree.kept_failures()
        self.assertIn("    reproduce: scripts/path-sweep --build %s --keys '^events\\ "
                      "RelightingFilesParams/captureModelPath\\ =\\ fifo$'\n" % self.build, kept)
        self.assertIn("    made: D=$(mktemp -d); mkdir $D/cache; mkdir -p $D/changed; "
                      "mkfifo $D/changed/capture.model\n", kept)
        self.assertIn('"captureModelPath":"$D/changed/capture.model"', kept)

    def test_preview_model_row_when_the_preview_never_reads_it_fails_as_not_reached(self):
        keys = ("--keys", "^events RelightingFilesParams/previewModelPath = (missing|short)$", "--jobs", "2")
        status, out = self.run_sweep(*keys)
        self.assertEqual(status, 1, out)
        self.assertIn("FAIL [not reached] events RelightingFilesParams/previewModelPath = missing: ended without a "
                      "line naming previewModelPath/RelightingFilesParams or showing its reader ran", out)
        self.assertIn("== not reached: 2\nevents RelightingFilesParams/previewModelPath: 2 change(s)", out)
        self.assertIn("presses: 2, ended once: 2", out)
        # The model read: the preview's status (a file) or its load's failure.
        for shown, kinds in (("callback", "short"), ("load", "missing|short")):
            status, out = self.run_sweep("--keys", "^events RelightingFilesParams/previewModelPath = (%s)$" % kinds,
                                         env={"PREVIEW_READ": shown})
            self.assertEqual(status, 0, out)
            self.assertIn("failures: 0\n", out)

    def test_rows_needing_an_option_the_host_lacks_are_left_out_and_said_so(self):
        keys = ("--keys", "^events FppAISDModelFD/modelFD = (empty|oversize)$")
        status, out = self.run_sweep(*keys, env={"OLD_HOST": "1"})
        self.assertEqual(status, 0, out)
        self.assertIn("option missing: the host lacks --no-model-files, which 1 row(s) need: left out "
                      "(FppAISDModelFD/modelFD)\n0 rows, 0 changes to run", out)
        self.assertFalse(os.path.exists(self.tree.seen))
        status, out = self.run_sweep(*keys)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.tree.seen_lines(), ["FppAISDModelFD True"] * 2)

    def test_job_file_through_a_link_out_of_its_root_fails_when_the_job_reads_it(self):
        status, out = self.run_sweep("--keys", "^jobs blur-watermark.json (file-1-BlurFilter.nv12|watermark.jpg) "
                                               "= outside$")
        self.assertEqual(status, 1)
        self.assertCountEqual(self.tree.seen_lines(), ["tool links=file-1-BlurFilter.nv12", "tool links=watermark.jpg"])
        self.assertIn("FAIL [taken outside its root] jobs blur-watermark.json file-1-BlurFilter.nv12 = outside: the "
                      "job (status 0) read or wrote the file a link below its root leads to", out)
        self.assertIn("-- jobs\nrows: 2\nchanges: 2 of 2\nrefused with the key named: 1\n", out)

    def test_config_when_the_document_does_not_parse_takes_the_loader_s_line_naming_it_as_the_refusal(self):
        status, out = self.run_sweep("--keys", "^options kyv-example-host --config = short$")
        self.assertEqual(status, 0, out)
        self.assertIn("-- options\nrows: 1\nchanges: 1 of 1\nrefused with the key named: 1\n", out)

    def test_resume_counts_the_changes_of_the_log_and_runs_only_the_others(self):
        self.run_sweep("--keys", "^events RelightingFdsParams/captureModelFd = device$", "--log", self.tree.log)
        os.unlink(self.tree.seen)
        status, out = self.run_sweep("--keys", "^events RelightingFdsParams/captureModelFd = (device|empty)$",
                                     "--log", self.tree.log, "--resume")
        self.assertEqual(status, 0, out)
        self.assertIn("1 changes already in", out)
        self.assertEqual(self.tree.seen_lines(), ["RelightingFdsParams file of 0 size=40"])
        self.assertIn("changes: 2 of 2\nrefused with the key named: 1\n", out)


if __name__ == "__main__":
    unittest.main()
