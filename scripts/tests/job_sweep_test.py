#!/usr/bin/env python3
"""scripts/job-sweep against a stand-in for kyv-backproc-run: the files a
description names made in each run's folder, a sanitizer report counted under
the code location it names, a refusal that names its key told from a job
that ends with a status, a job that does not end once, and a run cut short
resumed from its log."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

job_sweep = sweep_support.load_script("job-sweep")

NV12 = {"width": 4, "height": 2, "luma-offset": 0, "luma-stride": 6, "chroma-offset": 12, "chroma-stride": 6}
# One description of two algorithms: an input file, a watermark picture and
# a metadata file below /data/jobs/.
DESCRIPTION = {
    "control": {},
    "algorithms": [
        {"algorithm": "SuperNight", "sequence": 0, "id": 20,
         "parameters": {"luxAvg": 8.0, "sharpness": 10},
         "inputs": [{"format": "nv12", "nv12": NV12, "count": 1, "source": "file",
                     "file": [{"ioSequence": 0, "path": "/data/jobs/in.nv12"}]}]},
        {"algorithm": "BlurFilter", "sequence": 1, "id": 8,
         "parameters": {"radius": 10, "watermarkFile": "/data/jobs/mark.jpg"},
         "outputs": [{"format": "jpeg", "jpeg": {"makernote": {"id": 9, "path": "/data/jobs/sub/note.makernote"}}}]},
    ],
}

# The stand-in tool: the watermark job makes its JPEG; any other job writes
# the text each changed number had into $SEEN, checks the files its strings
# name (status 8 without them), then plays the engine: "luxAvg" beyond the
# int range stops it with a UBSan report, a string "radius" is refused with a
# line naming it, a "radius" above 1000 fails with status 6 and a line that
# does not, a "sharpness" of 257 outruns the tool's wait, and anything else
# ends with status 0.
TOOL = r'''#!/usr/bin/env python3
import json, os, re, sys
args = sys.argv[1:]
root = args[args.index("--root") + 1]
text = open(args[args.index("--job") + 1]).read()
if "mark.nv12" in text:
    assert os.path.getsize(os.path.join(root, "mark.nv12")) == 32 * 16 * 3 // 2
    with open(os.path.join(root, "job-1-1.jpg"), "wb") as f:
        f.write(b"\xff\xd8 the mark")
    print("job status=0\njpeg path=%s size=32x16" % os.path.join(root, "job-1-1.jpg"))
    sys.exit(0)
def number(key):
    return re.search(r'"%s": ([^,}\n]*)' % key, text).group(1)
lux, sharpness, radius = number("luxAvg"), number("sharpness"), number("radius")
with open(os.environ["SEEN"], "a") as seen:
    seen.write("%s %s %s\n" % (lux, sharpness, radius))
files = {"in.nv12": 6 * 2 * 3 // 2, "mark.jpg": len(b"\xff\xd8 the mark"), "sub/note.makernote": 0}
for name, size in files.items():
    path = os.path.join(root, name)
    if '"%s"' % path not in text or os.path.getsize(path) != size or "/data/jobs" in text:
        sys.stderr.write("E/PostProc: refused input path=\"%s\"\n" % path)
        print("job status=8")
        sys.exit(1)
if abs(float(lux)) >= 2**31:
    sys.stderr.write("plugins/kyvalg-arcnight/src/KyvArcsoftSuperNightWrapper.cpp:192:20: runtime error: %s is "
                     "outside the range of representable values of type 'int'\n" % lux)
    sys.exit(1)
if radius.startswith('"'):
    sys.stderr.write("E/KyvBlurFilterParams: deSerialize: \"radius\" is not a number\n")
    print("job status=6")
    sys.exit(1)
if float(radius) > 1000:
    sys.stderr.write("E/PostProc: processJob: job failed\n")
    print("job status=6")
    sys.exit(1)
if sharpness == "257" or os.environ.get("BROKEN"):
    print("job status=timeout")
    sys.exit(1)
print("job status=0")
'''


class JobSweepTest(unittest.TestCase):
    def setUp(self):
        self.tree = sweep_support.Tree("job-sweep", "backproc/kyv-backproc-run", TOOL, "--job",
                                       json.dumps(DESCRIPTION, indent=1), "20")
        self.addCleanup(self.tree.remove)

    def test_sweep_when_luxavg_stops_the_job_with_a_report_fails_with_its_location_and_first_lines(self):
        status, out = self.tree.run("--keys", "luxAvg", "--values", "3e9,-3e9,0.5", "--failures",
                                    self.tree.failures)
        self.assertEqual(status, 1)
        # The description as it stands first, then each change.
        self.assertEqual(self.tree.seen_lines()[0], "8.0 10 10")
        self.assertCountEqual([line.split()[0] for line in self.tree.seen_lines()[1:]], ["3e9", "-3e9", "0.5"])
        where = self.tree.document + " algorithms/0/parameters/luxAvg = 3e9"
        self.assertIn("FAIL [sanitizer report] %s: UndefinedBehaviorSanitizer: 3e9 is outside the range of "
                      "representable values of type 'int'" % where, out)
        self.assertIn("== sanitizer report: 2\nplugins/kyvalg-arcnight/src/KyvArcsoftSuperNightWrapper.cpp:192: "
                      "2 change(s), values -3e9, 3e9", out)
        self.assertIn("ended: 1 (status 0: 1)", out)
        kept = self.tree.kept_failures()
        self.assertTrue(kept.startswith("== [sanitizer report] at plugins/kyvalg-arcnight/src/"
                                        "KyvArcsoftSuperNightWrapper.cpp:192\n"), kept)

    def test_sweep_when_a_job_fails_tells_a_refusal_naming_the_key_from_an_end_with_a_status(self):
        status, out = self.tree.run("--keys", "radius", "--values", '"x",2000,5')
        self.assertEqual(status, 0, out)
        self.assertIn("numbers: 1\nchanges: 3 of 3\nrefused with the key named: 1\n"
                      "ended: 2 (status 0: 1, status 6: 1)\n", out)
        self.assertIn("failures: 0\n", out)

    def test_sweep_when_the_tool_reports_its_wait_ran_out_fails_as_not_ended_once(self):
        status, out = self.tree.run("--keys", "sharpness", "--values", "257,65")
        self.assertEqual(status, 1)
        self.assertIn("== not ended once: 1\nSuperNight: the wait ran out: 1 change(s), values 257", out)
        self.assertIn("ended: 1 (status 0: 1)", out)

    def test_sweep_when_the_description_as_it_stands_does_not_end_with_0_stops_before_any_change(self):
        status, out = self.tree.run("--keys", "radius", "--values", "5", env={"BROKEN": "1"})
        self.assertEqual(status, 2)
        self.assertIn("%s as it stands does not end with status 0: status 1: job status=timeout" % self.tree.document, out)
        self.assertEqual(self.tree.seen_lines(), ["8.0 10 10"])

    def test_resume_counts_the_changes_of_the_log_and_runs_only_the_others(self):
        self.tree.run("--keys", "luxAvg", "--values", "3e9", "--log", self.tree.log)
        status, out = self.tree.run("--keys", "luxAvg|radius", "--values", "3e9,0.5", "--log", self.tree.log,
                                    "--resume")
        self.assertEqual(status, 1)
        self.assertIn("1 changes already in", out)
        self.assertEqual(len(self.tree.seen_lines()), 1 + 1 + 1 + 3)  # the unchanged run of each sweep
        self.assertIn("changes: 4 of 4", out)
        self.assertIn("== sanitizer report: 1", out)

    def test_files_of_a_description_are_its_inputs_pictures_and_other_named_files(self):
        self.assertEqual(job_sweep.files_of(DESCRIPTION),
                         {"in.nv12": ("nv12", 18), "mark.jpg": ("jpeg",), "sub/note.makernote": ("empty",)})


if __name__ == "__main__":
    unittest.main()
