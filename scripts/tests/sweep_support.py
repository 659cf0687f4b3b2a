"""What the sweeps' script tests share: a script of scripts/ loaded as a
module, and a folder holding a build with a stand-in program and the
document the sweep is given."""
import importlib.machinery
import importlib.util
import os
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_script(name):
    """scripts/<name> (no .py) as a module named after it."""
    module_name = name.replace("-", "_")
    loader = importlib.machinery.SourceFileLoader(module_name, os.path.join(ROOT, "scripts", name))
    spec = importlib.util.spec_from_loader(module_name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Tree:
    """A build folder holding the stand-in program (program: its path below
    the build, text: its Python source), and the document the sweep is given
    with document_option. The stand-in writes what it saw into $SEEN."""

    def __init__(self, script, program, text, document_option, document, timeout):
        self.dir = tempfile.mkdtemp(prefix="%s-test-" % script)
        self.script = os.path.join(ROOT, "scripts", script)
        self.document_option = document_option
        self.timeout = timeout
        path = os.path.join(self.dir, "build", program)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.document = os.path.join(self.dir, "document.json")
        with open(self.document, "w") as f:
            f.write(document)
        self.seen = os.path.join(self.dir, "seen.txt")
        self.log = os.path.join(self.dir, "sweep.log")
        self.failures = os.path.join(self.dir, "failures.txt")

    def run(self, *options, env=None):
        """The sweep's exit status and standard output (its standard error
        kept in self.stderr)."""
        environ = dict(os.environ, SEEN=self.seen, **(env or {}))
        proc = subprocess.run([sys.executable, self.script, "--build", os.path.join(self.dir, "build"),
                               self.document_option, self.document, "--timeout", self.timeout] + list(options),
                              capture_output=True, text=True, env=environ)
        self.stderr = proc.stderr
        return proc.returncode, proc.stdout

    def seen_lines(self):
        with open(self.seen) as f:
            return f.read().splitlines()

    def kept_failures(self):
        """What the sweep kept in its --failures file."""
        with open(self.failures) as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.dir)
