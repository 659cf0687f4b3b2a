#!/usr/bin/env python3
"""scripts/sweep-coverage over a tiny coverage build made here with clang: a
program, a library of framework/ it links and a plug-in of plugins/ it opens
by file name, run by a stand-in sweep. The counts of every run add up, the
plug-in's functions are mapped through its own -object, the test code and
the sources outside the four trees are left out, and the functions no run
executed are listed by place and demangled name. Over a second tiny build,
the unreached functions that hold a site of the outside readers' lists
(stand-ins of the tools' --json) are listed apart with their whys."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sweep_support  # noqa: E402

SCRIPT = os.path.join(sweep_support.ROOT, "scripts", "sweep-coverage")
COVERAGE = ["-fprofile-instr-generate", "-fcoverage-mapping"]

SOURCES = {
    # Reached by the press "a"; kyv::untouched by no press.
    "framework/core/src/Engine.cpp": """
        namespace kyv {
        int pressed(int n) { return n + 1; }
        int untouched(int n) { return n * 2; }
        }
        """,
    # Test code linked into the library: never counted.
    "framework/core/tests/Helper.cpp": """
        int testOnly() { return 3; }
        """,
    # The plug-in, opened by file name: its entry reached by the press "b".
    "plugins/kyvalg-demo/src/Demo.cpp": """
        extern "C" int demoProcess(int n) { return n - 1; }
        extern "C" int demoPrepare(int n) { return n + 5; }
        """,
    # The program, outside the four trees.
    "host/Main.cpp": """
        #include <dlfcn.h>
        #include <string>
        namespace kyv { int pressed(int); }
        int main(int argc, char** argv) {
            const std::string press = argc > 1 ? argv[1] : "";
            if (press == "a") return kyv::pressed(1) == 2 ? 0 : 1;
            if (press == "b") {
                void* module = dlopen("libkyvalg-demo.so", RTLD_NOW);
                if (module == nullptr) return 2;
                auto process = reinterpret_cast<int (*)(int)>(dlsym(module, "demoProcess"));
                const int result = process(1);
                dlclose(module);
                return result;
            }
            return 0;
        }
        """,
}

# The stand-in sweep: runs the program once for each press given after
# --presses, with the plug-in's folder on LD_LIBRARY_PATH, and exits 3.
SWEEP = r'''#!/usr/bin/env python3
import os, subprocess, sys
args = sys.argv[1:]
build = args[args.index("--build") + 1]
env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(build, "plugins"))
for press in args[args.index("--presses") + 1:]:
    subprocess.run([os.path.join(build, "host", "kyv-example-host"), press], env=env, check=True)
sys.exit(3)
'''


def tools():
    return all(shutil.which(tool) for tool in ("clang++", "llvm-profdata", "llvm-cov"))


@unittest.skipUnless(tools(), "clang++, llvm-profdata and llvm-cov are needed")
class SweepCoverageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="sweep-coverage-test-")
        cls.source = os.path.join(cls.dir, "src")
        cls.build = os.path.join(cls.dir, "build")
        for name, text in SOURCES.items():
            path = os.path.join(cls.source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        for folder in ("framework", "plugins", "host"):
            os.makedirs(os.path.join(cls.build, folder))

        def compile(out, sources, *options):
            subprocess.run(["clang++", "-std=c++17", "-O1"] + COVERAGE + list(options) + ["-o", out] +
                           [os.path.join(cls.source, s) for s in sources], check=True)

        compile(os.path.join(cls.build, "framework", "libkyv.so"),
                ["framework/core/src/Engine.cpp", "framework/core/tests/Helper.cpp"], "-shared", "-fPIC")
        compile(os.path.join(cls.build, "plugins", "libkyvalg-demo.so"), ["plugins/kyvalg-demo/src/Demo.cpp"],
                "-shared", "-fPIC")
        compile(os.path.join(cls.build, "host", "kyv-example-host"), ["host/Main.cpp"],
                "-L" + os.path.join(cls.build, "framework"), "-lkyv", "-ldl",
                "-Wl,-rpath," + os.path.join(cls.build, "framework"))
        cls.sweep = os.path.join(cls.dir, "stand-in-sweep")
        with open(cls.sweep, "w") as f:
            f.write(SWEEP)
        os.chmod(cls.sweep, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.cache(True)
        self.profiles = tempfile.mkdtemp(prefix="profiles-", dir=self.dir)

    def cache(self, coverage):
        with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
            f.write("KYV_COVERAGE:BOOL=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n" %
                    ("ON" if coverage else "OFF", self.source))

    def script(self, *args):
        proc = subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr

    def press(self, *presses, fresh=False):
        options = ["run", "--build", self.build, "--profiles", self.profiles] + (["--fresh"] if fresh else [])
        return self.script(*options, self.sweep, "--presses", *presses)

    def report(self):
        out_json = os.path.join(self.profiles, "report.json")
        status, out = self.script("report", "--build", self.build, "--profiles", self.profiles, "--json", out_json)
        self.assertEqual(status, 0, out)
        with open(out_json) as f:
            return json.load(f), out

    def test_report_after_runs_adds_up_every_run_and_lists_what_none_executed(self):
        cases = [
            # presses of the first run, of the second, framework reached,
            # plugins reached, what stays unreached
            (["a"], [], 1, 0, ["untouched(int)", "demoProcess", "demoPrepare"]),
            (["b"], [], 0, 1, ["pressed(int)", "untouched(int)", "demoPrepare"]),
            (["a"], ["b"], 1, 1, ["untouched(int)", "demoPrepare"]),
        ]
        for first, second, framework, plugins, unreached in cases:
            with self.subTest(first=first, second=second):
                status, out = self.press(*first, fresh=True)
                self.assertEqual(status, 3, out)  # the sweep's own status
                if second:
                    self.press(*second)
                figures, out = self.report()
                self.assertEqual(figures["trees"]["framework"]["functions"], 2, out)
                self.assertEqual(figures["trees"]["framework"]["functions_reached"], framework, out)
                self.assertEqual(figures["trees"]["plugins"]["functions"], 2, out)
                self.assertEqual(figures["trees"]["plugins"]["functions_reached"], plugins, out)
                self.assertEqual(figures["all"]["functions_reached"], framework + plugins)
                listed = figures["unreached"]
                self.assertEqual(len(listed), len(unreached), listed)
                for name in unreached:
                    self.assertTrue(any(line.endswith(name) for line in listed), (name, listed))
                self.assertIn("framework/core/src/Engine.cpp:4 kyv::untouched(int)", listed)
                self.assertIn("plugins/", out)

    def test_report_leaves_out_test_code_and_sources_outside_the_trees(self):
        self.press("a", "b", fresh=True)
        figures, out = self.report()
        self.assertFalse([line for line in figures["unreached"] if "tests/" in line or "host/" in line], out)
        self.assertEqual(figures["all"]["functions"], 4)
        self.assertEqual(sorted(figures["binaries"]),
                         ["framework/libkyv.so", "host/kyv-example-host", "plugins/libkyvalg-demo.so"])
        self.assertIn("framework/ functions     1 of     2 ( 50.0%)", out)

    def test_counts_kept_and_taken_to_a_fresh_folder_add_up_with_its_new_runs(self):
        kept = os.path.join(self.dir, "kept.proftext.xz")
        self.press("a", fresh=True)
        status, out = self.script("keep", "--build", self.build, "--profiles", self.profiles, kept)
        self.assertEqual(status, 0, out)
        # A later sitting: a fresh folder, the kept counts copied in, a run of
        # its own; then the counts kept again hold both sittings.
        self.profiles = tempfile.mkdtemp(prefix="profiles-", dir=self.dir)
        self.press("b")
        shutil.copy(kept, os.path.join(self.profiles, "earlier.proftext.xz"))
        figures, out = self.report()
        self.assertEqual(figures["all"]["functions_reached"], 2, out)
        self.assertEqual(sorted(line.split(" ", 1)[1] for line in figures["unreached"]),
                         ["demoPrepare", "kyv::untouched(int)"])
        self.assertEqual(self.script("keep", "--build", self.build, "--profiles", self.profiles, kept)[0], 0)
        self.profiles = tempfile.mkdtemp(prefix="profiles-", dir=self.dir)
        shutil.copy(kept, os.path.join(self.profiles, "earlier.proftext.xz"))
        figures, out = self.report()
        self.assertEqual(figures["all"]["functions_reached"], 2, out)
        # --fresh empties the kept counts too; a file that is not kept counts
        # is named.
        self.press("a", fresh=True)
        self.assertEqual(self.report()[0]["all"]["functions_reached"], 1)
        with open(os.path.join(self.profiles, "bad.proftext.xz"), "w") as f:
            f.write("not counts")
        status, out = self.script("report", "--build", self.build, "--profiles", self.profiles)
        self.assertEqual(status, 2)
        self.assertIn("bad.proftext.xz: not counts kept by keep", out)

    def test_run_and_report_refuse_a_build_without_coverage_and_a_folder_without_counts(self):
        status, out = self.script("report", "--build", self.build, "--profiles", self.profiles)
        self.assertEqual(status, 2)
        self.assertIn("no counts in %s" % self.profiles, out)
        self.cache(False)
        for command in (["run", "--build", self.build, self.sweep], ["report", "--build", self.build]):
            with self.subTest(command=command[0]):
                status, out = self.script(*command)
                self.assertEqual(status, 2)
                self.assertIn("is not a coverage build", out)


# The readers' fixture: one library of framework/ whose functions read or
# carry outside input, a program that calls one of them; the tools' lists
# are stand-ins written here (their --json records).
READER_SOURCES = {
    "framework/engine/src/Reader.cpp": """namespace kyv {
int readFrames(int n) {
    const int frames = n * 2;
    return frames + 1;
}
int readLux(int n) {
    auto never = [](int v) {
        return v - 1;
    };
    return n > 100 ? never(n) : n;
}
int dumpDebug(int n) {
    return n + 3;
}
int quiet(int n) { return n; }
}
""",
    "host/Main.cpp": """namespace kyv { int readLux(int); }
int main(int argc, char**) { return argc > 1 || kyv::readLux(1) == 1 ? 0 : 1; }
""",
}
# readLux's body changed: its counts kept no longer match its code.
READLUX_CHANGED = READER_SOURCES["framework/engine/src/Reader.cpp"].replace(
    "return n > 100 ? never(n) : n;", "if (n > 100) { return never(n); }\n    return n;")

READERS_JSON = [
    {"file": "framework/engine/src/Reader.cpp", "line": 3, "kind": "document-number", "key": '"frames"',
     "reader": "read", "function": "readFrames", "events": [], "origin": None},
    {"file": "framework/engine/src/Reader.cpp", "line": 8, "kind": "event", "key": "",
     "reader": "GetInt", "function": "readLux", "events": ["HdrMode"], "origin": None},
    # In a function a run executed: not listed.
    {"file": "framework/engine/src/Reader.cpp", "line": 10, "kind": "camera", "key": "ANDROID_SENSOR_LUX",
     "reader": "get", "function": "readLux", "events": [], "origin": None},
    {"file": "framework/engine/src/Reader.cpp", "line": 13, "kind": "path", "key": '"dump-path"',
     "reader": "read", "function": "dumpDebug", "events": [], "origin": "document-string"},
    # Outside the counted trees, and outside any function: not listed.
    {"file": "host/Main.cpp", "line": 2, "kind": "job", "key": '"id"', "reader": "readInt",
     "function": "main", "events": [], "origin": None},
    {"file": "framework/engine/src/Reader.cpp", "line": 1, "kind": "document-number", "key": '"table"',
     "reader": "read", "function": "", "events": [], "origin": None},
]
INT_SITES_JSON = [
    {"file": "framework/engine/src/Reader.cpp", "line": 4, "op": "+", "type": "int32", "field": "frames",
     "keys": ['"frames"'], "readers": ["read"], "via": None, "note": None},
    {"file": "framework/engine/src/Reader.cpp", "line": 3, "op": "*", "type": "int32", "field": "Rec::count",
     "keys": ['"count"'], "readers": ["read"], "via": None, "note": None},
]
WHYS = """# Why no input reaches them

| run | time |
|---|---|
| `scripts/some-sweep --values 65` | 5 s |

| function | why |
|---|---|
| `framework/engine/src/Reader.cpp kyv::readFrames(int)` | a frame count of a vendor's variant not built |
| `framework/* kyv::dump*` | a debug dump gated by a flag no document sets |
| `framework/engine/src/Gone.cpp *` | a file since removed |
"""
LAMBDA_WHY = "| `framework/engine/src/Reader.cpp kyv::readLux(int)::*` | lux above 100 never comes |\n"


@unittest.skipUnless(tools(), "clang++, llvm-profdata and llvm-cov are needed")
class SweepCoverageReadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="sweep-coverage-readers-test-")
        cls.build = cls.make_build("src", "build", READER_SOURCES)
        cls.lists = {}
        for name, records in (("readers.json", READERS_JSON), ("int-sites.json", INT_SITES_JSON)):
            cls.lists[name] = os.path.join(cls.dir, name)
            with open(cls.lists[name], "w") as f:
                json.dump(records, f)

    @classmethod
    def make_build(cls, source_name, build_name, sources):
        source = os.path.join(cls.dir, source_name)
        build = os.path.join(cls.dir, build_name)
        for name, text in sources.items():
            path = os.path.join(source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        for folder in ("framework", "host"):
            os.makedirs(os.path.join(build, folder))
        library = os.path.join(build, "framework", "libkyv.so")
        subprocess.run(["clang++", "-std=c++17", "-O1"] + COVERAGE + ["-shared", "-fPIC", "-o", library,
                        os.path.join(source, "framework/engine/src/Reader.cpp")], check=True)
        subprocess.run(["clang++", "-std=c++17", "-O1"] + COVERAGE +
                       ["-o", os.path.join(build, "host", "kyv-example-host"), os.path.join(source, "host/Main.cpp"),
                        "-L" + os.path.dirname(library), "-lkyv", "-Wl,-rpath," + os.path.dirname(library)],
                       check=True)
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write("KYV_COVERAGE:BOOL=ON\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % source)
        return build

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.profiles = tempfile.mkdtemp(prefix="profiles-", dir=self.dir)
        self.whys = os.path.join(self.profiles, "whys.md")
        with open(self.whys, "w") as f:
            f.write(WHYS)

    def script(self, *args):
        proc = subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr

    def run_program(self, build, *args):
        env = dict(os.environ, LLVM_PROFILE_FILE=os.path.join(self.profiles, "%4m.profraw"))
        subprocess.run([os.path.join(build, "host", "kyv-example-host")] + list(args), env=env, check=True)

    def report(self, *options, build=None):
        out_json = os.path.join(self.profiles, "report.json")
        status, out = self.script("report", "--build", build or self.build, "--profiles", self.profiles,
                                  "--readers", "--readers-json", self.lists["readers.json"],
                                  "--int-sites-json", self.lists["int-sites.json"], "--whys", self.whys,
                                  "--json", out_json, *options)
        with open(out_json) as f:
            return status, json.load(f), out

    def test_report_readers_when_unreached_functions_hold_sites_lists_them_with_kinds_sites_and_whys(self):
        self.run_program(self.build)
        status, figures, out = self.report()
        self.assertEqual(status, 0, out)
        listed = out.split("3 unreached functions read or carry outside input:\n", 1)[1].splitlines()[:3]
        self.assertEqual(listed, [
            "framework/engine/src/Reader.cpp:2 kyv::readFrames(int)  document-number 1, outside-int 2 "
            "(3 document-number \"frames\"; 3 outside-int * Rec::count; 4 outside-int + frames)",
            "framework/engine/src/Reader.cpp:7 kyv::readLux(int)::$_0::operator()(int) const  event 1 "
            "(8 event HdrMode)  [no why]",
            "framework/engine/src/Reader.cpp:12 kyv::dumpDebug(int)  path 1 (13 path \"dump-path\")",
        ], out)
        # quiet() is unreached and reads nothing; readLux ran.
        self.assertIn("framework/engine/src/Reader.cpp:15 kyv::quiet(int)", figures["unreached"])
        self.assertEqual(figures["reader_kinds"], {
            "document-number": {"functions": 1, "sites": 1}, "event": {"functions": 1, "sites": 1},
            "outside-int": {"functions": 1, "sites": 2}, "path": {"functions": 1, "sites": 1}})
        self.assertEqual([entry["why"] for entry in figures["readers"]],
                         ["a frame count of a vendor's variant not built", None,
                          "a debug dump gated by a flag no document sets"])
        self.assertIn("by kind (functions, sites): document-number 1, 1, event 1, 1, outside-int 1, 2, path 1, 1",
                      out)
        self.assertIn("why for nothing listed: framework/engine/src/Gone.cpp *", out)
        self.assertNotIn("some-sweep", out)  # a row of another table is no why
        self.assertIn("1 of 3 without a why", out)
        self.assertIn("0 ran before their code changed", out)

    def test_report_require_whys_when_an_entry_has_no_why_fails_until_one_is_written(self):
        self.run_program(self.build)
        listed = os.path.join(self.profiles, "readers.txt")
        status, _, out = self.report("--require-whys", "--readers-list", listed)
        self.assertEqual(status, 1, out)
        with open(listed) as f:
            self.assertEqual(sum(1 for line in f if line.endswith("[no why]\n")), 1)
        with open(self.whys, "a") as f:
            f.write(LAMBDA_WHY)
        status, figures, out = self.report("--require-whys")
        self.assertEqual(status, 0, out)
        self.assertIn("0 of 3 without a why", out)
        self.assertEqual(figures["readers"][1]["why"], "lux above 100 never comes")

    def test_report_when_kept_counts_are_of_changed_code_names_how_many_were_dropped(self):
        self.run_program(self.build)
        kept = os.path.join(self.dir, "kept.proftext.xz")
        self.assertEqual(self.script("keep", "--build", self.build, "--profiles", self.profiles, kept)[0], 0)
        changed = self.make_build("src-changed", "build-changed",
                                  dict(READER_SOURCES, **{"framework/engine/src/Reader.cpp": READLUX_CHANGED}))
        self.profiles = tempfile.mkdtemp(prefix="profiles-", dir=self.dir)
        shutil.copy(kept, os.path.join(self.profiles, "earlier.proftext.xz"))
        status, figures, out = self.report(build=changed)
        self.assertEqual(status, 0, out)
        self.assertIn("kept counts of 1 function records dropped (a function once for each binary that holds it): "
                      "their code changed since the counts were made", out)
        self.assertEqual(figures["mismatched"], 1)
        # readLux, its counts dropped, is left out of the figures...
        self.assertEqual(figures["all"]["functions"], 4, out)
        # ... until a process loads its library: then it is an unreached
        # function of its own code, its camera read listed, its why that it
        # ran before its change.
        self.run_program(changed, "--idle")
        status, figures, out = self.report("--require-whys", build=changed)
        self.assertEqual((figures["mismatched"], figures["all"]["functions"]), (0, 5), out)
        self.assertIn("framework/engine/src/Reader.cpp:6 kyv::readLux(int)  camera 1 (10 camera ANDROID_SENSOR_LUX)"
                      "  [ran before its change]", out)
        self.assertIn("1 of 4 without a why", out)  # the lambda, which never ran
        self.assertIn("1 ran before their code changed", out)
        self.assertIn("1 unreached functions ran in the kept counts before their code changed", out)
        self.assertEqual(status, 1, out)

    def test_report_readers_without_lists_or_compile_commands_names_what_is_missing(self):
        self.run_program(self.build)
        status, out = self.script("report", "--build", self.build, "--profiles", self.profiles, "--readers",
                                  "--whys", self.whys)
        self.assertEqual(status, 2)
        self.assertIn("no compile_commands.json in %s for scripts/outside-readers" % self.build, out)
        bad = os.path.join(self.profiles, "bad.json")
        with open(bad, "w") as f:
            f.write("{}")
        status, out = self.script("report", "--build", self.build, "--profiles", self.profiles,
                                  "--readers-json", bad, "--int-sites-json", self.lists["int-sites.json"],
                                  "--whys", self.whys)
        self.assertEqual(status, 2)
        self.assertIn("bad.json: no tool's --json list", out)


if __name__ == "__main__":
    unittest.main()
