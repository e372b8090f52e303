#!/usr/bin/env python3
"""Fault sweep of the hook binary: fails every system call it makes once the
input is being read, one occurrence at a time, and checks what each failure
changed.

For every scenario (an event, a terminal and a furnished HOME) a normal run is
traced with `strace -f -y`. Every system call from the first read of standard
input on (that read included) is then failed on its own in a fresh copy of the
scenario, by strace's `inject=NAME:...:when=N`: once with an error that fits the
call and once with EINTR. The calls are taken from the trace whatever their
names, including those the C library and libsodium make on the program's behalf.
brk is the exception to the error codes: the kernel reports a failed brk by
returning the unchanged break, so that is what is injected (with address space
randomisation off, the break is the same in every run), and EINTR is not a case.

The normal run may change nothing outside the snapshot tree. Every run must
exit 0, write nothing to standard error and finish. Then:
 - EINTR (close excepted) must change nothing: the output and every file as in
   the normal run. close is never repeated (the descriptor is gone even when it
   is interrupted), so EINTR on close is judged as an error of close.
 - An error may change only what that call is for:
   * a call on standard input or output, on hook.conf, the opening of the
     state directory itself, or one that allocates memory (mmap, mremap, brk)
     may end the run: no output, and the files exactly as in a run killed at
     that call;
   * a call on link.sock or link.key may leave the line unsigned;
   * a call on a path in the state directory (a directory, a session, a
     snapshot or its temporary file) may leave in place what the normal run
     removed at or below that path, with the directories above it, and may
     leave uncreated what the normal run created there from that call on;
     the temporary file may be left only when its own removal failed. A call on
     the temporary file stands for the snapshot it becomes, and getrandom for
     the snapshot whose name it draws;
   * the line names a snapshot ("n") only when it is stored, and leaves out the
     name of one it stored only when the failed call concerns that snapshot;
   * nothing else may differ: the rest of the line, every other file, and the
     outside targets of the symbolic links in the session directories.
Prints each violation with its scenario, call, occurrence and error, and the
counts; exits 1 on any violation, 2 when the sweep cannot run.
  usage: faults.py BINARY [-j JOBS] [--keep] [SCENARIO...]
"""
import argparse
import base64
import concurrent.futures
import hashlib
import hmac
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")
KEY = b"0123456789abcdef0123456789ABCDEF"
SESSION = "5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11"  # that of the sample events
STATE = "home/.quarvo"
BASE = STATE + "/base"
OLD = time.time() - 3 * 86400
RUN_TIMEOUT = 30

# The error injected into a call besides EINTR; EIO for any call not named.
ERRORS = {
    "read": ["EIO"],
    "write": ["EIO", "ENOSPC"],
    "openat": ["EACCES"], "open": ["EACCES"],
    "mkdirat": ["EACCES"], "mkdir": ["EACCES"],
    "unlinkat": ["EACCES"], "unlink": ["EACCES"], "rmdir": ["EACCES"],
    "linkat": ["EPERM"], "link": ["EPERM"],
    "newfstatat": ["EACCES"], "stat": ["EACCES"], "lstat": ["EACCES"], "statx": ["EACCES"],
    "fstat": ["EIO"],
    "fcntl": ["EBADF"],
    "getdents64": ["EIO"],  # ENOENT would read as the end of the directory
    "close": ["EIO"],
    "mmap": ["ENOMEM"], "mremap": ["ENOMEM"],
    "munmap": ["EINVAL"], "madvise": ["EINVAL"],
    "getrandom": ["ENOSYS"],
}
MEMORY = {"mmap", "mremap", "brk"}  # their failure is a failed allocation
TEMP_RE = re.compile(r"^\.([0-9a-f]{32})\.[0-9a-f]{12}$")


def stale_session(path):
    """A session directory as the snapshot store leaves it, and more: files, a
    subdirectory and symbolic links to a file and a directory outside."""
    os.makedirs(path + "/sub/deeper")
    write(path + "/0123456789abcdef0123456789abcdef", b"QUARVO-BASE 1 content\nold\n")
    write(path + "/notes", b"notes\n")
    write(path + "/sub/deeper/file", b"deep\n")
    os.symlink("../../../../canary", path + "/link-to-canary")
    os.symlink("../../../../../canary-dir", path + "/sub/link-to-dir")


def age(path):
    """Makes `path` and everything below it three days old."""
    for top, dirs, files in os.walk(path, topdown=False):
        for name in dirs + files:
            os.utime(os.path.join(top, name), (OLD, OLD), follow_symlinks=False)
    os.utime(path, (OLD, OLD), follow_symlinks=False)


def furnish_filled(fs):
    stale_session(f"{fs}/{BASE}/{SESSION}")


def furnish_again(fs):
    os.makedirs(f"{fs}/{BASE}/{SESSION}")
    write(f"{fs}/{BASE}/{SESSION}/{snapshot_name('/home/dev/app/main.py')}",
          b"QUARVO-BASE 1 content\nearlier\n")


def furnish_sweep(fs):
    base = f"{fs}/{BASE}"
    for name in ("old-a", "old-b", SESSION):  # the opening session's own is never swept
        stale_session(f"{base}/{name}")
    os.makedirs(f"{base}/recent")
    write(f"{base}/old-file", b"x\n")
    os.symlink("../../../canary-dir", f"{base}/old-link")
    for name in ("old-a", "old-b", SESSION, "old-file", "old-link"):
        age(f"{base}/{name}")


def big_stop():
    """A stop event of 100 KiB: past the input buffer on the stack."""
    with open(os.path.join(DATA, "stop.json"), "rb") as f:
        text = f.read().rstrip()
    return text[:-1] + b" " * 102400 + b"}\n"


def large_write():
    """A Write over a file of 1.5 MiB: the previous content gets a mapping of
    its own and is stored in several writes."""
    with open(os.path.join(DATA, "post-tool-use-write-update.json")) as f:
        event = json.load(f)
    event["tool_response"]["originalFile"] = "".join(
        f'line {i}\twith "quotes"\n' for i in range(60000))
    return json.dumps(event).encode()


# name: (event file or maker, TERM_PROGRAM, what the home holds besides the state files)
SCENARIOS = {
    "stop": ("stop.json", "Quarvo", None),
    "substop": ("subagent-stop.json", "Quarvo", None),
    "pre": ("pre-tool-use-edit.json", "Quarvo", None),
    "edit": ("post-tool-use-edit.json", "Quarvo", None),  # makes base/, the session and a snapshot
    "again": ("post-tool-use-edit.json", "Quarvo", furnish_again),  # its snapshot is stored already
    "create": ("post-tool-use-write-create.json", "Quarvo", None),
    "prompt": ("user-prompt-submit.json", "Quarvo", furnish_filled),
    "unlinked": ("user-prompt-submit.json", "xterm-256color", furnish_filled),  # through hook.conf
    "end": ("session-end.json", "Quarvo", furnish_filled),
    "open": ("session-start.json", "Quarvo", furnish_sweep),
    "big": (big_stop, "Quarvo", None),
    "large": (large_write, "Quarvo", None),
}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def snapshot_name(path):
    return hashlib.sha256(path.encode()).hexdigest()[:32]


def furnish(fs, scenario):
    state = f"{fs}/{STATE}"
    os.makedirs(state)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(f"{state}/link.sock")
    sock.close()
    write(f"{state}/link.key", KEY)
    write(f"{state}/hook.conf", b"# written by the terminal\nalways = 1\n")
    write(f"{fs}/canary", b"canary\n")
    os.makedirs(f"{fs}/canary-dir")
    write(f"{fs}/canary-dir/file", b"inside\n")
    extra = SCENARIOS[scenario][2]
    if extra:
        extra(fs)


def norm_name(rel):
    """`rel` with a temporary file's random part replaced, so runs compare."""
    head, _, leaf = rel.rpartition("/")
    m = TEMP_RE.match(leaf)
    if m:
        leaf = f".{m.group(1)}.TEMP"
    return f"{head}/{leaf}" if head else leaf


def manifest(fs):
    """Every entry below `fs`: relative path -> (kind, mode, target or digest)."""
    out = {}

    def walk(rel):
        for entry in os.scandir(os.path.join(fs, rel) if rel else fs):
            r = f"{rel}/{entry.name}" if rel else entry.name
            st = os.lstat(entry.path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISDIR(st.st_mode):
                out[norm_name(r)] = ("dir", mode, "")
                walk(r)
            elif stat.S_ISLNK(st.st_mode):
                out[norm_name(r)] = ("link", mode, os.readlink(entry.path))
            elif stat.S_ISREG(st.st_mode):
                with open(entry.path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()[:16]
                out[norm_name(r)] = ("file", mode, f"{st.st_size} bytes {digest}")
            else:
                out[norm_name(r)] = ("other", mode, oct(stat.S_IFMT(st.st_mode)))

    walk("")
    return out


def describe(entry):
    kind, mode, detail = entry
    return f"({kind} {mode:04o}{' ' + detail if detail else ''})"


def under(path, top):
    return path == top or top == "" or path.startswith(top + "/")


def ancestors(path):
    parts = path.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts))]


# --- the trace of a normal run ---------------------------------------------

LINE_RE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(\S+)")
AT_PAIR_RE = re.compile(r'(?:\d+|AT_FDCWD)<([^>]*)>, "((?:[^"\\]|\\.)*)"')
FD_RE = re.compile(r"^(\d+)<([^>]*)>")
STR_RE = re.compile(r'^"((?:[^"\\]|\\.)*)"')


class Call:
    """One system call of the normal run, from the first read of standard input on."""

    def __init__(self, index, name, n, args, ret, text, fs):
        self.index, self.name, self.n, self.ret = index, name, n, ret
        self.text = text.replace(fs + "/", "")  # for messages: paths as the run's directory sees them
        self.subjects = subjects_of(name, args, fs)
        self.brk_before = None  # for brk: the break before the call

    def label(self):
        return f"{self.name}#{self.n}"


def rel_path(path, fs):
    path = path.removesuffix(" (deleted)")
    if path == fs:
        return ""
    if path.startswith(fs + "/"):
        return norm_name(path[len(fs) + 1:])
    return path


def subjects_of(name, args, fs):
    """What the call acts on: paths relative to the run's directory, 'stdin',
    'stdout' or 'stderr'; empty for calls on memory or nothing at all."""
    pairs = AT_PAIR_RE.findall(args) if re.search(r"at2?$|^statx$", name) else []
    if pairs:
        out = []
        for dirpath, leaf in pairs:
            if leaf.startswith("/"):
                full = leaf
            elif leaf == "":
                full = dirpath
            else:
                full = os.path.normpath(f"{dirpath}/{leaf}")
            out.append(rel_path(full, fs))
        return out
    m = FD_RE.match(args)
    if m:
        fd = int(m.group(1))
        if fd <= 2:
            return [("stdin", "stdout", "stderr")[fd]]
        return [rel_path(m.group(2), fs)]
    m = STR_RE.match(args)
    if m and m.group(1).startswith("/"):
        return [rel_path(m.group(1), fs)]
    return []


def parse_trace(path, fs):
    counts, calls, started, brk = {}, [], False, None
    with open(path, errors="replace") as f:
        for line in f:
            m = LINE_RE.match(line)
            if not m:
                continue
            name, args, ret = m.groups()
            counts[name] = counts.get(name, 0) + 1
            if not started and name == "read" and args.startswith("0<"):
                started = True
            if started:
                call = Call(len(calls), name, counts[name], args, ret, line.split(" ", 1)[1].strip(), fs)
                if name == "brk":
                    call.brk_before = brk
                calls.append(call)
            if name == "brk" and ret.startswith("0x"):
                brk = int(ret, 16)
    return calls


# --- the output line -----------------------------------------------------------

HEAD = b'{"terminalSequence":"\\u001b]777;quarvo-link;'
TAIL = b'\\u0007"}\n'
H_RE = re.compile(r'^(.*),"h":"([0-9a-f]{32})"\}$', re.S)
N_RE = re.compile(r',"n":"[0-9a-f]{32}"')


def read_line(out):
    """(message without "h", whether "h" was there) of an output line; raises
    ValueError when the line is malformed or "h" does not verify."""
    if not (out.startswith(HEAD) and out.endswith(TAIL)):
        raise ValueError(f"malformed line: {out[:160]!r}")
    body = out[len(HEAD):-len(TAIL)].decode()
    if not re.fullmatch(r"[A-Za-z0-9_-]*", body):
        raise ValueError(f"not base64url: {body[:80]}")
    text = base64.urlsafe_b64decode(body + "=" * (-len(body) % 4)).decode()
    m = H_RE.match(text)
    if not m:
        return text, False
    message = m.group(1) + "}"
    mac = hmac.new(KEY, message.encode(), hashlib.sha256).hexdigest()[:32]
    if mac != m.group(2):
        raise ValueError(f'"h" does not verify: {text[:200]}')
    return message, True


# --- runs --------------------------------------------------------------------------


class Sweep:
    def __init__(self, binary, work, keep):
        self.binary, self.work, self.keep = binary, work, keep
        self.strace = shutil.which("strace")
        self.setarch = shutil.which("setarch")
        self.normal = {}
        self.kill_states = {}
        self.lock = threading.Lock()
        self.serial = 0
        self.reference_runs = 0

    def event(self, scenario):
        source = SCENARIOS[scenario][0]
        if not callable(source):
            return os.path.join(DATA, source)
        path = os.path.join(self.work, f"{scenario}.json")
        if not os.path.exists(path):
            write(path, source())
        return path

    def new_dir(self):
        with self.lock:
            self.serial += 1
            d = os.path.join(self.work, "r", str(self.serial))
        os.makedirs(d)
        return d

    def run(self, scenario, strace_args):
        """Runs the hook under strace in a fresh home; (dir, rc, out, err, files)."""
        d = self.new_dir()
        fs = os.path.join(d, "fs")
        furnish(fs, scenario)
        env = {"HOME": f"{fs}/home", "TERM_PROGRAM": SCENARIOS[scenario][1]}
        cmd = [self.setarch, "-R", self.strace, "-qq", "-f", *strace_args, self.binary, "claude"]
        rc, out, err = run_bounded(cmd, self.event(scenario), env, d)
        return d, rc, out, err, manifest(fs)

    def trace_normal(self, scenario):
        traces = []
        for _ in range(2):  # twice: the sweep relies on runs that repeat exactly
            d = self.new_dir()
            fs = os.path.join(d, "fs")
            furnish(fs, scenario)
            before = manifest(fs)
            trace = os.path.join(d, "trace")
            env = {"HOME": f"{fs}/home", "TERM_PROGRAM": SCENARIOS[scenario][1]}
            rc, out, err = run_bounded([self.setarch, "-R", self.strace, "-f", "-y", "-o", trace,
                                        self.binary, "claude"], self.event(scenario), env, d)
            if rc != 0 or err or not out:
                sys.exit(f"the normal run of {scenario} failed: status {rc}, "
                         f"stderr {err[:200]!r}, output {out[:200]!r}")
            traces.append((before, manifest(fs), out, parse_trace(trace, fs)))
        (before, after, out, calls), (_, after2, out2, calls2) = traces

        def outline(cs):
            return [(c.name, c.n, c.subjects, c.ret if c.name == "brk" else "") for c in cs]

        if outline(calls) != outline(calls2) or after != after2 or out != out2:
            sys.exit(f"two normal runs of {scenario} differ: the sweep needs runs that repeat")
        outside = [k for k in set(before) | set(after)
                   if not under(k, BASE) and before.get(k) != after.get(k)]
        if outside:
            sys.exit(f"the normal run of {scenario} changed files outside the snapshot tree: "
                     f"{' '.join(sorted(outside))}")
        message, signed = read_line(out)
        n = re.search(r'"n":"([0-9a-f]{32})"', message)
        norm = {
            "before": before, "after": after, "out": out, "calls": calls,
            "message": message, "signed": signed,
            "snapshot": f"{BASE}/{SESSION}/{n.group(1)}" if n else None,
            "removed_at": {}, "created_at": {},
        }
        for c in calls:
            ok = c.ret not in ("-1", "?")
            if c.name == "unlinkat" and ok:
                norm["removed_at"][c.subjects[0]] = c.index
            elif ok and (c.name == "mkdirat" or (c.name == "openat" and "O_CREAT" in c.text)):
                norm["created_at"].setdefault(c.subjects[0], c.index)
            elif c.name == "linkat" and ok:
                norm["created_at"].setdefault(c.subjects[-1], c.index)
        self.normal[scenario] = norm
        return norm

    def kill_state(self, scenario, call):
        """The files of a run killed at `call`, before it takes effect."""
        key = (scenario, call.index)
        with self.lock:
            entry = self.kill_states.setdefault(key, [threading.Lock(), None, False])
        with entry[0]:  # one reference run per call, whichever run asks first
            if not entry[2]:
                d, rc, out, err, files = self.run(
                    scenario, ["-o", "/dev/null", "-e",
                               f"inject={call.name}:error=ENOSYS:signal=SIGKILL:when={call.n}"])
                shutil.rmtree(d)
                # None when the call was not reached: no such state to compare with.
                entry[1] = files if rc == -signal.SIGKILL else None
                entry[2] = True
                with self.lock:
                    self.reference_runs += 1
            return entry[1]

    def inject(self, scenario, call, errno):
        if errno == "brk":
            injection = f"inject=brk:retval={call.brk_before}:when={call.n}"
        else:
            injection = f"inject={call.name}:error={errno}:when={call.n}"
        d, rc, out, err, files = self.run(scenario, ["-o", "/dev/null", "-e", injection])
        problems = self.judge(scenario, call, errno, rc, out, err, files)
        if not problems and not self.keep:
            shutil.rmtree(d)
        if not problems:
            return None
        shown = "unchanged break" if errno == "brk" else errno
        return (f"VIOLATION {scenario} {call.label()} {shown}: " + " | ".join(problems) +
                f"\n    the call: {call.text[:200]}\n    kept in {d}")

    # --- judging -----------------------------------------------------------------

    def judge(self, scenario, call, errno, rc, out, err, files):
        norm = self.normal[scenario]
        problems = []
        if rc == "timeout":
            problems.append(f"still running after {RUN_TIMEOUT} s")
        elif rc != 0:
            problems.append(f"killed by signal {-rc}" if rc < 0 else f"exit status {rc}")
        if err:
            problems.append(f"wrote to stderr: {err[:200]!r}")
        if errno == "EINTR" and call.name != "close":
            if out != norm["out"]:
                problems.append(f"EINTR changed the output: {out[:160]!r}")
            diff = compare_exact(files, norm["after"], norm["before"])
            if diff:
                problems.append("EINTR changed the files: " + "; ".join(diff[:5]))
            return problems

        subjects = [s for s in call.subjects if s not in ("stdin", "stdout", "stderr")]
        # Opening the state directory itself reaches both the link and the
        # settings: when that fails, the run has neither.
        ends_run = (call.name in MEMORY or "stdin" in call.subjects or "stdout" in call.subjects
                    or f"{STATE}/hook.conf" in subjects
                    or (STATE in subjects and call.name in ("open", "openat")))
        if not out:
            if not ends_run:
                problems.append("printed nothing")
                return problems
            stopped = self.kill_state(scenario, call)
            if stopped is None:
                problems.append("a run killed at that call did not stop there")
                return problems
            diff = compare_exact(files, stopped, norm["before"])
            if diff:
                problems.append("the run ended, but its files are not those of a run stopped "
                                "at that call: " + "; ".join(diff[:5]))
            return problems

        try:
            message, signed = read_line(out)
        except ValueError as e:
            problems.append(str(e))
            return problems
        may_unsign = any(s in (f"{STATE}/link.key", f"{STATE}/link.sock") for s in subjects)
        if signed != norm["signed"] and not (norm["signed"] and may_unsign):
            problems.append("the line is signed" if signed else "the line is unsigned")
        scopes = [s for s in subjects if under(s, STATE)]
        for s in list(scopes):  # a temporary file stands for its snapshot
            m = re.match(r"^(.*)/\.([0-9a-f]{32})\.TEMP$", s)
            if m:
                scopes.append(f"{m.group(1)}/{m.group(2)}")
        if call.name == "getrandom" and norm["snapshot"]:
            scopes.append(norm["snapshot"])
        problems += self.compare_allowed(norm, call, scopes, files)

        # "n" may be left out when the failed call concerns the snapshot, and
        # then no snapshot of this run may be stored.
        snap = norm["snapshot"]
        named = '"n":' in message
        may_drop_n = snap is not None and any(under(snap, s) for s in scopes)
        if message != norm["message"] and not (
                may_drop_n and not named and message == N_RE.sub("", norm["message"])):
            problems.append(f"the payload differs: {message[:200]}")
        if snap and named and snap not in files:
            problems.append(f"the line names a snapshot that is not stored: {snap}")
        if snap and not named and snap in files and snap not in norm["before"]:
            problems.append(f"a snapshot is stored but the line does not name it: {snap}")
        return problems

    def compare_allowed(self, norm, call, scopes, files):
        before, after = norm["before"], norm["after"]
        removed_at, created_at = norm["removed_at"], norm["created_at"]
        problems = []
        residue = {k for k in files if k not in after and k in before
                   and any(under(k, s) for s in scopes)}
        residue |= {a for k in residue for a in ancestors(k)}
        for k, v in sorted(files.items()):
            if k in after:
                if after[k] != v:
                    problems.append(f"changed: {k} {describe(v)}, normally {describe(after[k])}")
            elif k in before:
                if removed_at.get(k, call.index) < call.index:
                    problems.append(f"left in place, though removed before the failed call: {k}")
                elif k not in residue:
                    problems.append(f"left in place: {k}")
                elif before[k] != v:
                    problems.append(f"changed: {k} {describe(v)}, before {describe(before[k])}")
            elif k.endswith(".TEMP"):
                final = re.sub(r"/\.([0-9a-f]{32})\.TEMP$", r"/\1", k)
                if not (call.name == "unlinkat" and call.subjects == [k]):
                    problems.append(f"temporary file left: {k}")
                elif after.get(final) != v:
                    problems.append(f"temporary file left incomplete: {k} {describe(v)}")
            else:
                problems.append(f"appeared: {k} {describe(v)}")
        for k in sorted(after):
            if k in files:
                continue
            if any(a in after and a not in files for a in ancestors(k)):
                continue  # its directory is missing; that one is judged
            if k in before:
                problems.append(f"removed: {k}")
            elif created_at.get(k, call.index) < call.index:
                problems.append(f"missing, though made before the failed call: {k}")
            elif not any(under(k, s) for s in scopes):
                problems.append(f"not made: {k}")
        return problems


def run_bounded(cmd, stdin_path, env, cwd):
    """Runs `cmd` in a session of its own with the file on standard input;
    (status, output, standard error). After RUN_TIMEOUT seconds the whole
    session is killed and the status is "timeout"."""
    with open(stdin_path, "rb") as stdin:
        with subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, cwd=cwd, start_new_session=True) as p:
            try:
                out, err = p.communicate(timeout=RUN_TIMEOUT)
                return p.returncode, out, err
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                out, err = p.communicate()
                return "timeout", out, err


def compare_exact(got, want, before):
    """How the files `got` differ from `want`, in words."""
    out = []
    for k in sorted(set(got) | set(want)):
        if k not in got:
            out.append(f"{'removed' if k in before else 'missing'}: {k}")
        elif k not in want:
            out.append(f"{'left in place' if k in before else 'appeared'}: {k} {describe(got[k])}")
        elif got[k] != want[k]:
            out.append(f"changed: {k} {describe(got[k])}, expected {describe(want[k])}")
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary")
    ap.add_argument("-j", "--jobs", type=int, default=2)
    ap.add_argument("--keep", action="store_true", help="keep every run's directory")
    ap.add_argument("scenarios", nargs="*", default=list(SCENARIOS))
    args = ap.parse_intermixed_args()
    for s in args.scenarios:
        if s not in SCENARIOS:
            sys.exit(f"no scenario {s}; there are: {' '.join(SCENARIOS)}")
    for tool in ("strace", "setarch"):
        if not shutil.which(tool):
            print(f"{tool} is needed", file=sys.stderr)
            sys.exit(2)

    start = time.time()
    work = tempfile.mkdtemp(prefix="qf-")  # short: socket paths are limited to 108 bytes
    sweep = Sweep(os.path.abspath(args.binary), work, args.keep)
    jobs = []
    for s in args.scenarios:
        norm = sweep.trace_normal(s)
        for c in norm["calls"]:
            if c.name == "brk":
                if c.brk_before is not None:
                    jobs.append((s, c, "brk"))
                continue
            for e in ERRORS.get(c.name, ["EIO"]) + ["EINTR"]:
                jobs.append((s, c, e))
        print(f"{s:9} {len(norm['calls']):3} calls from the first read of standard input on")

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        violations = [v for v in pool.map(lambda j: sweep.inject(*j), jobs) if v]
    for v in violations:
        print(v)
    names = sorted({c.name for n in sweep.normal.values() for c in n["calls"]})
    print(f"calls failed: {' '.join(names)}")
    print(f"scenarios: {len(args.scenarios)}  runs: {len(jobs)} injections "
          f"(+{sweep.reference_runs} runs killed at a call, +{2 * len(args.scenarios)} traced)  "
          f"violations: {len(violations)}  ({time.time() - start:.0f} s)")
    if violations:
        print(f"run directories of the violations are kept under {work}/r")
        sys.exit(1)
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
