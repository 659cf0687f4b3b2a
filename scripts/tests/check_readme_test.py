#!/usr/bin/env python3
"""scripts/check-readme: the warning and error lines of an example against
the README's table of lines written by design, and one run per row."""
import importlib.machinery
import importlib.util
import os
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_check_readme():
    path = os.path.join(ROOT, "scripts", "check-readme")
    loader = importlib.machinery.SourceFileLoader("check_readme", path)
    spec = importlib.util.spec_from_loader("check_readme", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


check_readme = load_check_readme()

TABLE = """## The example program

### Error and warning lines written by design

Some text.

| Line | When |
|---|---|
| E `KyvBgAnalysis: getCandidateFrames: Frame History is NULL` | always |
| E `PostProcThread: PostProcThread`, `PostProcThread: haltThreadSync`; W `PostProc: cancelCurrentJob: No jobs are being worked upon` | bg |
| W `KyvMlModel…Wrapper: ~KyvMlModelWrapper: warning: NN API was not previously destroyed` | end |
| E `KyvStateMachineLowLightFusion: frameSelection: candidates size=…` and E `KyvSequence: constructStateMachine: Unsupported state machine: 0x8` | fusion |

### Tools
"""


class LinesByDesignTest(unittest.TestCase):
    def setUp(self):
        self.by_design = check_readme.lines_by_design(TABLE)

    def test_every_code_span_of_the_first_column_with_its_priority(self):
        self.assertEqual([priority for priority, _ in self.by_design], ["E", "E", "E", "W", "W", "E", "E"])

    def test_lines_outside_the_table(self):
        cases = [
            ("E/KyvBgAnalysis(1:2): getCandidateFrames: Frame History is NULL", []),
            # The span without a letter has the priority before it.
            ("E/PostProcThread(1:2): haltThreadSync", []),
            ("W/PostProcThread(1:2): haltThreadSync", ["W PostProcThread: haltThreadSync"]),
            ("W/KyvMlModelInceptionWrapper(1:2): ~KyvMlModelWrapper: warning: NN API was not previously destroyed",
             []),
            ("E/KyvStateMachineLowLightFusion(1:2): frameSelection: candidates size=3", []),
            # The whole line: a longer text is another line.
            ("E/KyvBgAnalysis(1:2): getCandidateFrames: Frame History is NULL!",
             ["E KyvBgAnalysis: getCandidateFrames: Frame History is NULL!"]),
            ("E/KyvSceneClassifier(1:2): filterSceneClassifier don't find valid frame",
             ["E KyvSceneClassifier: filterSceneClassifier don't find valid frame"]),
            # Info and debug lines are not looked at.
            ("I/KyvEngine(1:2): start\nD/KyvEngine(1:2): whatever", []),
        ]
        for err, expected in cases:
            with self.subTest(err=err):
                self.assertEqual(check_readme.lines_not_by_design("", err, self.by_design), expected)

    def test_the_examples_summary_counts_as_well(self):
        out = ("jpeg: /tmp/x.jpg\n\nwarnings and errors the engine logged (2 distinct):\n"
               "     1 x E KyvBgAnalysis: getCandidateFrames: Frame History is NULL\n"
               "     3 x W KyvRingBufferThread: ~KyvRingBufferThread: reserve cache not empty: 2\n"
               "deinit: 0\n"
               "   2 x E not a summary line once the summary ended\n")
        self.assertEqual(check_readme.lines_not_by_design(out, "", self.by_design),
                         ["W KyvRingBufferThread: ~KyvRingBufferThread: reserve cache not empty: 2"])

    def test_no_table_gives_nothing_by_design(self):
        self.assertEqual(check_readme.lines_by_design("# README\n"), [])


class ReadmeTableTest(unittest.TestCase):
    def test_the_readme_has_its_table(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            self.assertGreater(len(check_readme.lines_by_design(f.read())), 10)


class OneRunPerRowTest(unittest.TestCase):
    """A row that fails is reported, not run again."""

    def test_a_failing_row_runs_once(self):
        readme = TABLE + ("\n| Option | What it does | Example | Prints |\n|---|---|---|---|\n"
                          "| `--x` | x | `kyv-example-host --x` | `never printed` |\n")
        calls = []

        def fake_run(command, build, folders, timeout=180):
            calls.append(command)
            return 0, "", ""

        with mock.patch.object(check_readme, "run", fake_run), \
                mock.patch.object(check_readme, "check_tables", lambda: True), \
                mock.patch.object(check_readme, "console_blocks", lambda text: [("true", [])]), \
                mock.patch("builtins.open", mock.mock_open(read_data=readme)), \
                mock.patch("sys.argv", ["check-readme", "--build", "/nowhere"]), \
                mock.patch("builtins.print"):
            self.assertEqual(check_readme.main(), 1)
        self.assertEqual(calls, ["true", "kyv-example-host --x"])


if __name__ == "__main__":
    unittest.main()
