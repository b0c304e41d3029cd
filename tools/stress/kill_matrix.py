#!/usr/bin/python3
"""Kill matrix: runs creation, update, combine, optimize and a writing client
against a private engine host, sends SIGKILL to the creator or client, or to
the host, at a random moment, and checks what is left:

  - the interrupted operation run again finishes (creation, update), or
    finishes or reports that its half-made target exists (combine), and the
    catalogue still opens the databases (optimize, write);
  - every database passes qelix-check;
  - every record the writing client had saved before the kill is there with
    its name and length (qelix-stress verify).

    kill_matrix.py [--build DIR] [--kills N] [--ops create,update,...]
                   [--vocabulary FILE] [--seed S]

Prints one line per kill and a table per operation at the end; exit 0 when
nothing failed. Everything runs in a temporary folder removed at the end
(kept with --keep).
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OPS = ["create", "update", "combine", "optimize", "write"]


def find_program(build, name):
    for root, _, files in os.walk(build):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    sys.exit(f"kill_matrix: {name} is not built under {build}")


class Matrix:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.root = tempfile.mkdtemp(prefix="qelix-kill.")
        self.home = os.path.join(self.root, "home")
        self.run = os.path.join(self.root, "run")
        self.docs = os.path.join(self.root, "docs")
        for d in (self.home, self.run, self.docs):
            os.makedirs(d, mode=0o700)
        self.env = dict(os.environ, QELIX_HOME=self.home, XDG_RUNTIME_DIR=self.run)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        build = args.build
        self.creator = find_program(build, "creator")
        self.stress = find_program(build, "qelix-stress")
        self.check = find_program(build, "qelix-check")
        self.install = find_program(build, "qelix-install")
        host = find_program(build, "torvaned")
        library = os.path.dirname(find_program(build, "libdraxil.so"))
        self.call([self.install, "--program-folder", library, "--vocabulary", args.vocabulary,
                   "--engine-host", host, "--creator", self.creator])
        self.results = {op: {"kills": 0, "host": 0, "ok": 0, "failed": []} for op in OPS}
        self.files = 0
        self.add_documents(self.docs, 120)

    def call(self, command, check=True, timeout=600):
        done = subprocess.run(command, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} -> {done.returncode}\n{done.stdout[-2000:]}")
        return done

    def add_documents(self, folder, count):
        words = ["river", "stone", "bridge", "harbour", "barrel", "река", "город", "мост",
                 "garden", "ferry"]
        os.makedirs(folder, exist_ok=True)
        for _ in range(count):
            n = self.files
            self.files += 1
            text = " ".join(words[(n + i * 3) % len(words)] for i in range(200 + n % 700))
            with open(os.path.join(folder, f"doc{n:05}.txt"), "w") as f:
                f.write(f"Document {n}. {text}\n")

    def host_pids(self):
        pids = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read().split(b"\0")
            except OSError:
                continue
            if cmd and os.path.basename(cmd[0]) == b"torvaned" and any(
                    self.run.encode() in part for part in cmd):
                pids.append(int(pid))
        return pids

    def stop_hosts(self):
        for pid in self.host_pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for _ in range(100):
            if not self.host_pids():
                return
            time.sleep(0.1)

    def kill_during(self, command, op, duration):
        """Starts `command`, kills it or the host after a random part of
        `duration`; answers (victim, output of the command)."""
        victim = "host" if self.rng.random() < 0.3 else "client"
        proc = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        time.sleep(self.rng.uniform(0.02, max(0.05, duration)))
        if victim == "host":
            for pid in self.host_pids():
                os.kill(pid, signal.SIGKILL)
        else:
            proc.send_signal(signal.SIGKILL)
        try:
            out, _ = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        self.results[op]["kills"] += 1
        if victim == "host":
            self.results[op]["host"] += 1
        return victim, out or ""

    def check_database(self, name):
        done = self.call([self.check, "--name", name], check=False)
        return None if done.returncode == 0 else f"qelix-check {name}: {done.stdout.strip()[-600:]}"

    def timed(self, command):
        start = time.monotonic()
        self.call(command)
        return time.monotonic() - start

    def note(self, op, i, victim, problem):
        status = "ok" if problem is None else "FAILED: " + problem
        if problem is None:
            self.results[op]["ok"] += 1
        else:
            self.results[op]["failed"].append(problem)
        print(f"{op:9} kill {i + 1:3} ({victim:6}) {status}", flush=True)

    # --- the operations ---------------------------------------------------

    def op_create(self, kills):
        command = [self.creator, "create", "--name", "C", "--sources", self.docs,
                   "--extensions", "txt"]
        duration = self.timed(command)
        for i in range(kills):
            victim, _ = self.kill_during(command, "create", duration)
            rerun = self.call(command, check=False)
            problem = None
            if rerun.returncode != 0:
                problem = "rerun failed: " + rerun.stdout.strip()[-400:]
            else:
                problem = self.check_database("C")
            self.note("create", i, victim, problem)

    def op_update(self, kills):
        base = os.path.join(self.root, "update-docs")
        self.add_documents(base, 40)
        self.call([self.creator, "create", "--name", "U", "--sources", base, "--extensions", "txt"])
        command = [self.creator, "update", "--name", "U"]
        for i in range(kills):
            self.add_documents(base, 15)
            duration = 1.0
            victim, _ = self.kill_during(command, "update", duration)
            rerun = self.call(command, check=False)
            problem = None
            if rerun.returncode != 0:
                problem = "rerun failed: " + rerun.stdout.strip()[-400:]
            else:
                problem = self.check_database("U")
            self.note("update", i, victim, problem)

    def op_combine(self, kills):
        for name, count in (("A", 30), ("B", 30)):
            folder = os.path.join(self.root, "combine-" + name)
            self.add_documents(folder, count)
            self.call([self.creator, "create", "--name", name, "--sources", folder,
                       "--extensions", "txt"])
        command = [self.creator, "combine", "--first", "A", "--second", "B", "--target", "T"]
        duration = self.timed(command)
        for i in range(kills):
            # A new target each time: a half-made one keeps its name.
            command[-1] = f"T{i}"
            victim, _ = self.kill_during(command, "combine", duration)
            rerun = self.call(command, check=False)
            problem = None
            if rerun.returncode != 0 and "already exists" not in rerun.stdout:
                problem = "rerun failed: " + rerun.stdout.strip()[-400:]
            elif rerun.returncode == 0:
                problem = self.check_database(command[-1])
            problem = problem or self.check_database("A") or self.check_database("B")
            self.note("combine", i, victim, problem)

    def op_optimize(self, kills):
        path = os.path.join(self.home, "databases", "O", "O.kvr")
        self.call([self.stress, "write", "O", path, "400"])
        command = [self.stress, "optimize", "O"]
        duration = self.timed(command)
        for i in range(kills):
            victim, _ = self.kill_during(command, "optimize", duration)
            done = self.call([self.stress, "verify", "O", "400"], check=False)
            problem = None if done.returncode == 0 else "verify: " + done.stdout.strip()[-400:]
            problem = problem or self.check_database("O")
            self.note("optimize", i, victim, problem)

    def op_write(self, kills):
        path = os.path.join(self.home, "databases", "W", "W.kvr")
        target = 0
        for i in range(kills):
            target += 60
            victim, out = self.kill_during([self.stress, "write", "W", path, str(target)],
                                           "write", 0.8)
            saved = [int(line.split()[1]) for line in out.splitlines() if line.startswith("saved ")]
            done = self.call([self.stress, "verify", "W", str(max(saved, default=0))], check=False)
            problem = None if done.returncode == 0 else "verify: " + done.stdout.strip()[-400:]
            problem = problem or self.check_database("W")
            self.note("write", i, victim, problem)

    def report(self):
        print()
        print(f"{'operation':10} {'kills':>6} {'of host':>8} {'survived':>9} {'failed':>7}")
        for op in self.args.ops:
            r = self.results[op]
            print(f"{op:10} {r['kills']:6} {r['host']:8} {r['ok']:9} {len(r['failed']):7}")
        return all(not self.results[op]["failed"] for op in self.args.ops)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--ops", default=",".join(OPS))
    parser.add_argument("--vocabulary",
                        default=os.path.expanduser("~/.local/share/qelix/global.vcz"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    args.ops = args.ops.split(",")
    if not os.path.exists(args.vocabulary):
        sys.exit(f"kill_matrix: no global vocabulary at {args.vocabulary} (--vocabulary)")
    matrix = Matrix(args)
    try:
        for op in args.ops:
            getattr(matrix, "op_" + op)(args.kills)
    finally:
        matrix.stop_hosts()
        good = matrix.report()
        if args.keep:
            print("kept", matrix.root)
        else:
            shutil.rmtree(matrix.root, ignore_errors=True)
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
