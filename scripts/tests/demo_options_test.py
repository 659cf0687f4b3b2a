#!/usr/bin/env python3
"""scripts/demo hands the user's options to the example program in place of
its own defaults (--seconds 10 --snapshot NORMAL --out its folder), each
option once; it configures with the README's quick start flags, shows the
build's progress and answers --help with its own usage alone.

  demo_options_test.py             the options the example receives, the
                                   configure line, the progress and --help,
                                   with the install, the configure and the
                                   build stubbed out
  demo_options_test.py --example PROGRAM
                                   also the demo's HDR shot of 3 s through
                                   that built example: its picture
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = None

# The stand-in for the example program: its arguments, one a line.
ECHO_ARGS = """#!/bin/sh
for word in "$@"; do printf 'arg: %s\\n' "$word"; done
"""

# The stand-ins for the install, cmake and ninja: each records its arguments,
# one a line, in CALLS/<name>; ninja then prints 30 steps as ninja does.
RECORD_CALL = """#!/bin/sh
for word in "$@"; do printf '%s\\n' "$word"; done > "{calls}/{name}"
"""
NINJA_STEPS = """echo "[0/30] Re-checking globbed directories..."
i=1
while [ $i -le 30 ]; do echo "[$i/30] Building CXX object step$i.o"; i=$((i + 1)); done
"""


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class DemoTree:
    """A copy of scripts/demo in a tree of its own: install-deps, cmake and
    ninja only record their arguments (ninja prints steps), and the example
    is the given program (a stand-in that prints its arguments by default)."""

    def __init__(self, example=None):
        self.dir = tempfile.TemporaryDirectory(prefix="kyv-demo-test-")
        top = self.dir.name
        self.top = top
        self.demo = os.path.join(top, "scripts", "demo")
        os.makedirs(os.path.dirname(self.demo))
        shutil.copy2(os.path.join(ROOT, "scripts", "demo"), self.demo)
        self.calls = os.path.join(top, "calls")
        os.makedirs(self.calls)
        write_program(os.path.join(top, "scripts", "install-deps"),
                      RECORD_CALL.format(calls=self.calls, name="install-deps"))
        self.bin = os.path.join(top, "bin")
        write_program(os.path.join(self.bin, "cmake"), RECORD_CALL.format(calls=self.calls, name="cmake"))
        write_program(os.path.join(self.bin, "ninja"),
                      RECORD_CALL.format(calls=self.calls, name="ninja") + NINJA_STEPS)
        self.build = os.path.join(top, "build")
        host = os.path.join(self.build, "host", "kyv-example-host")
        if example is None:
            write_program(host, ECHO_ARGS)
        else:
            os.makedirs(os.path.dirname(host))
            os.symlink(os.path.abspath(example), host)
        self.out = os.path.join(top, "out")
        os.makedirs(self.out)

    def run(self, args, timeout=120):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                   KYV_DEMO_BUILD=self.build, KYV_DEMO_OUT=self.out, TMPDIR=self.dir.name)
        return subprocess.run([self.demo] + args, env=env, capture_output=True, text=True, timeout=timeout)

    def called(self):
        """The stand-ins that ran, each with its arguments."""
        calls = {}
        for name in sorted(os.listdir(self.calls)):
            with open(os.path.join(self.calls, name), encoding="utf-8") as f:
                calls[name] = f.read().splitlines()
        return calls

    def close(self):
        self.dir.cleanup()


def quick_start_configure_flags():
    """The flags after "-B build/release" of the README's quick start."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("cmake -S . -B build/release "):
                return line.split()[len("cmake -S . -B build/release".split()):]
    raise AssertionError("no quick start configure line in README.md")


class DemoOptionsTest(unittest.TestCase):
    def setUp(self):
        self.tree = DemoTree()

    def tearDown(self):
        self.tree.close()

    def test_user_options_replace_the_defaults(self):
        out = self.tree.out
        batch = '{"params":[{"a":"$(touch x) --seconds"}]}'
        cases = [
            ([], ["--seconds", "10", "--snapshot", "NORMAL", "--out", out]),
            (["--snapshot", "HDR"], ["--seconds", "10", "--out", out, "--snapshot", "HDR"]),
            (["--seconds", "3"], ["--snapshot", "NORMAL", "--out", out, "--seconds", "3"]),
            (["--snapshot", "HDR", "--seconds", "3"], ["--out", out, "--snapshot", "HDR", "--seconds", "3"]),
            (["--out", "/pictures", "--jpeg", "photo.jpg"],
             ["--seconds", "10", "--snapshot", "NORMAL", "--out", "/pictures", "--jpeg", "photo.jpg"]),
            # An option's value is passed as it stands, whatever it holds.
            (["--events", batch], ["--seconds", "10", "--snapshot", "NORMAL", "--out", out, "--events", batch]),
            # What the example refuses is still its own to refuse.
            (["--seconds", "1", "--seconds", "2"],
             ["--snapshot", "NORMAL", "--out", out, "--seconds", "1", "--seconds", "2"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                done = self.tree.run(args)
                self.assertEqual(done.returncode, 0, done.stderr)
                received = [line[len("arg: "):] for line in done.stdout.splitlines() if line.startswith("arg: ")]
                self.assertEqual(received, expected)
                self.assertIn("demo output (report.txt, build logs and, without --out, the pictures): " + out,
                              done.stdout)

    def test_the_examples_status_is_the_demos(self):
        write_program(os.path.join(self.tree.build, "host", "kyv-example-host"),
                      "#!/bin/sh\necho 'bad --seconds x' >&2\nexit 2\n")
        done = self.tree.run(["--seconds", "x"])
        self.assertEqual(done.returncode, 2)
        with open(os.path.join(self.tree.out, "engine.log"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "bad --seconds x\n")


    def test_it_configures_as_the_quick_start_and_builds_the_example_alone(self):
        done = self.tree.run([])
        self.assertEqual(done.returncode, 0, done.stderr)
        calls = self.tree.called()
        self.assertEqual(calls["cmake"], ["-S", self.tree.top, "-B", self.tree.build] + quick_start_configure_flags())
        self.assertEqual(calls["ninja"][-1], "kyv-example-host")

    def test_the_build_shows_its_progress_and_logs_every_step(self):
        done = self.tree.run([])
        self.assertEqual(done.returncode, 0, done.stderr)
        progress = [line for line in done.stderr.splitlines() if line.startswith("build: ")]
        self.assertEqual(progress, ["build: 25/30 steps", "build: 30/30 steps"])
        with open(os.path.join(self.tree.out, "build.log"), encoding="utf-8") as f:
            self.assertEqual(len(f.read().splitlines()), 31)

    def test_help_prints_the_demos_usage_alone(self):
        for args in (["--help"], ["-h"], ["--snapshot", "HDR", "--help"]):
            with self.subTest(args=args):
                done = self.tree.run(args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("usage: scripts/demo "), done.stdout)
                self.assertIn("Every other option goes to the example program", done.stdout)
                self.assertNotIn("arg: ", done.stdout)
                self.assertEqual(self.tree.called(), {})
                self.assertEqual(os.listdir(self.tree.out), [])


class DemoPictureTest(unittest.TestCase):
    def setUp(self):
        if EXAMPLE is None:
            self.skipTest("no built example (--example PROGRAM)")

    def test_hdr_snapshot_of_three_seconds_has_its_picture(self):
        tree = DemoTree(EXAMPLE)
        try:
            done = tree.run(["--snapshot", "HDR", "--seconds", "3"], timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout[-3000:])
            self.assertIn("streaming for 3.0 s", done.stdout)
            self.assertIn("text=Hdr State Machine", done.stdout)
            pictures = [line for line in done.stdout.splitlines() if line.startswith("jpeg: " + tree.out + "/")]
            self.assertTrue(pictures, done.stdout[-3000:])
            self.assertTrue(os.path.isfile(pictures[0][len("jpeg: "):].split(" ")[0]))
        finally:
            tree.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--example")
    known, rest = parser.parse_known_args()
    EXAMPLE = known.example
    unittest.main(argv=[sys.argv[0]] + rest)
