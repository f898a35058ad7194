# SPDX-License-Identifier: MIT
"""The scratch copies of tools/mutate, and the processes that they run.

Each worker is a process of its own that owns one scratch copy: it configures
and builds it once, then plants each mutant that it is handed, rebuilds, runs
the suite, and puts the file back.  Every process that a build or a suite
starts ends with it: the worker (and tools/mutate above it) adopts whatever
its descendants leave behind, kills all of them once each step is over, and
removes its copy when it stops, however it is stopped."""

import ctypes
import glob
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)
scratch_roots = []


def become_reaper():
    """Orphans below us come to us, not to init, so that none escapes end_descendants."""
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def interrupted(signum, frame):
    raise KeyboardInterrupt


def ignore_signals():
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_IGN)


def children():
    """This process's children, zombies too, with their states: until it reaps one, no other process can take its id."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children", encoding="utf-8") as file:
                pids = [int(pid) for pid in file.read().split()]
        except OSError:
            continue
        for pid in pids:
            try:
                with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as file:
                    stat = file.read()
            except OSError:
                continue
            found.append((pid, stat[stat.rindex(")") + 2]))
    return found


def end_descendants():
    """Kills and reaps every process below this one; says how many were still running.

    From the top down: only this process's own children are killed, since their ids cannot have gone to another
    process, and then, round after round, the orphans that come here (a subreaper) as their parents end.  A process
    below them is never signalled by an id read from /proc, which may by then be another process's, anyone's."""
    ended = set()
    for _ in range(600):
        below = children()
        if not below:
            break
        for pid, state in below:
            if state != "Z":
                ended.add(pid)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass
        time.sleep(0.02)
    return len(ended)


def step(command, cwd, log, limit):
    """0 or the command's failing status, or 'timed out'; then no process of it is left."""
    with open(log, "ab") as output:
        output.write(f"\n$ {' '.join(command)}\n".encode())
        output.flush()
        # A session of its own, so that a Ctrl-C at the terminal reaches tools/mutate alone, which ends it.
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            status = "timed out"
        finally:
            left = end_descendants()
            if process.returncode is None:  # reaped by end_descendants
                process.returncode = -signal.SIGKILL
    return status, left


def failures(log, whole=False):
    """What to show of the last step, which failed: CTest's list of failed tests (whole: with what the failed
    tests printed before it), else the step's tail."""
    with open(log, encoding="utf-8", errors="replace") as file:
        lines = file.read().splitlines()
    last = max(index for index, line in enumerate(lines) if line.startswith("$ "))
    lines = lines[last:]
    failed = next((index for index, line in enumerate(lines) if "tests FAILED:" in line), None)
    if failed is not None and whole:
        return "\n".join(line for line in lines if not re.match(r"\s*(Start |(\d+/\d+ )?Test +#)", line) or
                         "***" in line)
    return "\n".join(lines[failed:] if failed is not None else lines[-30:])


def listed_tests(log, heading):
    """The names in one of the last step's lists of tests, as CTest prints them under HEADING ('tests FAILED:',
    'tests did not run:'): '  3 - name (Failed)', where a parameterised test's name goes on with
    '  # GetParam() = ...'."""
    with open(log, encoding="utf-8", errors="replace") as file:
        lines = file.read().splitlines()
    last = max(index for index, line in enumerate(lines) if line.startswith("$ "))
    listed = next((index for index, line in enumerate(lines) if index > last and heading in line), None)
    names = []
    for line in lines[listed + 1:] if listed is not None else []:
        match = re.match(r"\s*\d+ - (.+) \([^()]*\)$", line)
        if not match:
            break
        names.append(match.group(1))
    return names


def cmake_quoted(name):
    """A test's name as a CMake regular expression that matches it alone."""
    return re.sub(r"([][.*+?^$()|\\])", r"\\\1", name)


class Copy:
    def __init__(self, root, config):
        self.root, self.tree = root, os.path.join(root, "tree")
        self.preset, self.limit = config["preset"], config["timeout"]
        self.log = os.path.join(root, "log")
        self.source = config["tree"]
        self.caught = {}
        # Whatever a killed test leaves in $TMPDIR goes with the copy.  Open to all, as /tmp is, for the
        # tests that run as another user.
        os.environ["TMPDIR"] = os.path.join(root, "tmp")
        os.mkdir(os.environ["TMPDIR"])
        os.chmod(root, 0o755)
        os.chmod(os.environ["TMPDIR"], 0o1777)

    def commands(self):
        return {"configure": ["cmake", "--preset", self.preset],
                "build": ["cmake", "--build", "--preset", self.preset, "--parallel", "4"],
                "test": ["ctest", "--preset", self.preset]}

    def run_step(self, name, limit=None, extra=()):
        return step(self.commands()[name] + list(extra), self.tree, self.log, limit or self.limit)

    def set_up(self):
        """The tree as it stands, tracked files only, in a clone of its own history; configured and built once."""
        head = subprocess.run(["git", "-C", self.source, "rev-parse", "HEAD"], check=True, capture_output=True,
                              text=True).stdout.strip()
        for command in (["git", "clone", "--quiet", "--shared", "--no-checkout", self.source, self.tree],
                        ["git", "-C", self.tree, "checkout", "--quiet", "--detach", head]):
            subprocess.run(command, check=True, capture_output=True, stdin=subprocess.DEVNULL)
        listed = subprocess.run(["git", "-C", self.source, "ls-files", "-z"], check=True, capture_output=True)
        self.pristine = {}
        for path in filter(None, listed.stdout.decode().split("\0")):
            source = os.path.join(self.source, path)
            if os.path.isfile(source) and not os.path.islink(source):
                with open(source, "rb") as file:
                    self.pristine[path] = file.read()
                self.restore(path)
                shutil.copymode(source, os.path.join(self.tree, path))
        self.build_afresh()
        status, _ = self.run_step("test", max(self.limit, 600))
        if status != 0:
            raise RuntimeError(f"the suite fails on the tree as it stands ({status}):\n{failures(self.log, whole=True)}")
        # A test that the tree as it stands runs, and a mutant's suite skips, has caught the mutant: a check
        # that no longer runs holds nothing.
        self.skipped = set(listed_tests(self.log, "tests did not run:"))
        self.put_back([])  # what this first run of the suite changed, as after every mutant

    def build_afresh(self):
        for cache in glob.glob(os.path.join(self.tree, "**", "CMakeCache.txt"), recursive=True):
            shutil.rmtree(os.path.dirname(cache), ignore_errors=True)
        for name in ("configure", "build"):
            status, _ = self.run_step(name, max(self.limit, 1800))
            if status != 0:
                raise RuntimeError(f"the tree as it stands does not {name} ({status}):\n{failures(self.log)}")
        self.caches = {}
        for cache in glob.glob(os.path.join(self.tree, "**", "CMakeCache.txt"), recursive=True):
            with open(cache, "rb") as file:
                self.caches[cache] = file.read()

    def restore(self, path):
        full = os.path.join(self.tree, path)
        mode = os.stat(full).st_mode if os.path.exists(full) else None
        with open(full, "wb") as file:
            file.write(self.pristine[path])
        if mode is not None:
            os.chmod(full, mode)

    def plant(self, mutants):
        """Each file's mutants into its committed lines together, a fault beside the mutant of its check
        in the same file too: from the last line up, so that a deletion moves no line still to change."""
        for path in {mutant["path"] for mutant in mutants}:
            lines = self.pristine[path].decode().split("\n")
            for mutant in sorted((m for m in mutants if m["path"] == path), key=lambda m: -m["start"]):
                lines[mutant["start"]:mutant["end"]] = mutant["after"]
            with open(os.path.join(self.tree, path), "wb") as file:
                file.write("\n".join(lines).encode())

    def run(self, mutant):
        """A survivor of the suite that holds a listed fault is run again with that fault planted too: if
        the tests that catch the fault now pass, the mutant is what let it through, and is killed."""
        faults = mutant.pop("faults", [])
        outcome, left, failed = self.attempt([mutant])
        result = dict(mutant, outcome=outcome, left=left, failed=failed)
        for fault in faults if outcome == "survived" else []:
            catching = self.catching(fault)
            if not catching:
                result.setdefault("uncaught", []).append(
                    f"{fault['where']}: {fault['path']}:{fault['line']}: {fault['mutation']}")
            elif self.attempt([mutant, fault], only=catching)[0] == "survived":
                result.update({"outcome": "killed",
                               "lets through": f"{fault['path']}:{fault['line']}: {fault['mutation']}"})
                break
        return result

    def catching(self, fault):
        """The tests that fail with the fault planted alone (none, for a fault the suite does not catch)."""
        if fault["where"] not in self.caught:
            outcome, _, failed = self.attempt([fault])
            self.caught[fault["where"]] = failed if outcome == "killed" else []
        return self.caught[fault["where"]]

    def attempt(self, mutants, only=None):
        """Plants the mutants together, rebuilds, runs the suite (or only the tests named) and puts the tree
        back: the outcome, how many processes the suite left running, and the tests that failed."""
        self.plant(mutants)
        left, failed = 0, []
        try:
            status = self.rebuild(mutants)
            if status == 0:
                status, left = self.run_step("test", extra=["-R", "^(" + "|".join(map(cmake_quoted, only)) + ")$"]
                                             if only else [])
                outcome = {0: "survived", "timed out": "timed out"}.get(status, "killed")
                failed = listed_tests(self.log, "tests FAILED:") if outcome == "killed" else []
                skipped = [name for name in listed_tests(self.log, "tests did not run:") if name not in self.skipped]
                if outcome == "survived" and skipped:
                    outcome, failed = "killed", [name + " (skipped)" for name in skipped]
            else:
                outcome = "timed out" if status == "timed out" else "unbuilt"
        finally:
            self.put_back(mutants)
        if outcome != "killed" and outcome != "survived":
            self.heal()
        return outcome, left, failed

    def rebuild(self, mutants):
        """Configured, built and tested, as `cmake --workflow` does: the configuration reads files that
        are no CMake file (tools/debian-packages), and it is quick while the cache is kept.  A mutant of
        the configuration itself is configured afresh, or what the cache kept would hide it."""
        if any(mutant["configures"] for mutant in mutants):
            for cache in self.caches:
                os.remove(cache)
        status, _ = self.run_step("configure")
        if status != 0:
            return status
        return self.run_step("build")[0]

    def put_back(self, mutants):
        """The mutated files, whatever the suite changed in the tree, and the build's cached settings."""
        planted = {mutant["path"] for mutant in mutants}
        for path, data in self.pristine.items():
            full = os.path.join(self.tree, path)
            try:
                with open(full, "rb") as file:
                    same = file.read() == data
            except OSError:
                same = False
            if not same or path in planted:
                self.restore(path)
        for cache, data in self.caches.items():
            try:
                with open(cache, "rb") as file:
                    if file.read() == data:
                        continue  # a cache written anew, even the same, configures the build again
            except OSError:
                os.makedirs(os.path.dirname(cache), exist_ok=True)
            with open(cache, "wb") as file:
                file.write(data)

    def heal(self):
        """A mutant that did not build may leave the build where the tree as it stands no longer builds."""
        status, _ = self.run_step("build")
        if status != 0:
            self.build_afresh()


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def worker(config):
    become_reaper()
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)
    root = None
    try:
        if os.getppid() == 1:  # tools/mutate is gone already
            return 1
        root = tempfile.mkdtemp(prefix="fork-demo-mutate-")
        send({"scratch": root})
        copy = Copy(root, config)
        copy.set_up()
        send({"ready": True})
        for line in sys.stdin:
            send(copy.run(json.loads(line)))
    except KeyboardInterrupt:
        return 130
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        send({"error": str(error)})
        return 1
    finally:
        ignore_signals()
        end_descendants()
        if root:
            shutil.rmtree(root, ignore_errors=True)
    return 0


def stop_workers(workers, at_once):
    """Each worker ends, and its copy is gone, even when a worker could not clean up after itself."""
    ignore_signals()
    for worker in workers:
        try:
            worker.stdin.close()
        except OSError:
            pass
    for grace, signum in ((0 if at_once else 30, None), (60, signal.SIGTERM), (None, signal.SIGKILL)):
        running = [worker for worker in workers if worker.poll() is None]
        for worker in running:
            if signum:
                worker.send_signal(signum)
        deadline = time.monotonic() + (grace or 0)
        for worker in running:
            try:
                worker.wait(timeout=None if grace is None else max(0.01, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
    end_descendants()
    for root in scratch_roots:
        shutil.rmtree(root, ignore_errors=True)
