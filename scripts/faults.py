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
Calls that cannot fail (getpid, getuid and the like) are left alone.
brk is the exception to the error codes: the kernel reports a failed brk by
returning the unchanged break, so that is what is injected (with address space
randomisation off, the break is the same in every run), and EINTR is not a case.

For the agents served through the terminal (their row says so) the
run's output is what reached its controlling terminal: a pseudo-terminal that
the run's session leader takes as its own, read on the master side. The agents
that start their hooks detached (the rows whose output goes to the ancestor's
terminal: qwen, droid, codex, cline) reach that terminal through the ancestor route:
their hook runs in a session of its own without a terminal, below the session
leader that has it, and writes to the terminal found from /proc (a /proc/PID
path and the terminal's /dev/pts/N compare alike in every run). It is read
as it comes ("tty"), or filled beforehand so that it has room for only part of
the sequence and read once the hook waits in poll ("busy": a write cut short, a
wait, the rest), or filled until it takes nothing and read after the run
("full": the wait runs out); or the hook runs as a background job of a shell
with job control while the terminal has tostop set ("background": a write stops
it with SIGTTOU unless it ignores the signal). Under tmux (TMUX set) each
sequence is one passthrough, under GNU screen (STY set) passthroughs of at most
767 bytes. Such a run must write nothing to standard output. The reader of a
busy terminal may come too late on a loaded machine (the hook waits 100 ms at
most), so a run there that breaks a rule is tried again, twice at most, and
counts only when every try breaks it.

Copilot CLI and pi give neither an edited file's previous content nor a diff,
and opencode (and Kilo Code CLI) only a diff: the hook reads the file before
the edit (PreToolUse, tool.execute.before, tool_call), keeps it as the
baseline snapshot and as the edit's pending copy (".NAME.pending" in the
session directory, written under a temporary name and renamed into place),
and after the edit reads the pending copy and the file again, diffs, and
removes the pending copy. Their scenarios
have real files in a directory of their own, which their events name
(/home/dev/app rewritten to it); a finished edit's scenario starts from what
the event before it, run on the files before the edit, left in the snapshot
tree.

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
     the temporary file stands for the snapshot or pending copy it becomes,
     and getrandom for the snapshot whose name it draws (for an agent whose
     edits are measured, any snapshot or pending copy of the files named). A directory
     the normal run made from that call on, above such a path, may be left
     unmade too;
   * a call that reads the run's terminal device from /proc (Letta Code's,
     for the session kept for the terminal in terminal/), or getrandom, may
     leave uncreated what the normal run created there;
   * a call on an edited file (Copilot CLI, opencode, Kilo Code CLI, pi) stands for the snapshot and the
     pending copy of that file; a call on the edited file or on (a directory
     above) its pending copy may leave out of the line what is measured from
     them, "r" and "k";
   * the line names a snapshot ("n") only when it is stored, and leaves out the
     name of one it stored only when the failed call concerns that snapshot;
     the line's other members are those of the normal run;
   * nothing else may differ: the rest of the line, every other file, and the
     outside targets of the symbolic links in the session directories;
   * a call of the terminal write (every call from the opening of /dev/tty on,
     or for the ancestor route from its first look at /proc on)
     changes no file and leaves on the terminal the whole sequence, nothing,
     or a part of it followed by at most 16 bytes that leave the terminal at
     rest (no string open, neither in the multiplexer nor in the terminal
     behind it);
     any other failure leaves the whole sequence or nothing; where the
     normal run shows nothing (a full terminal, a failed edit), nothing is
     shown in any case.
Prints each violation with its scenario, call, occurrence and error, and the
counts; exits 1 on any violation, 2 when the sweep cannot run.
  usage: faults.py BINARY [-j JOBS] [--keep] [SCENARIO...]
"""
import argparse
import base64
import collections
import concurrent.futures
import fcntl
import hashlib
import hmac
import json
import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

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
    "poll": ["ENOMEM"], "ppoll": ["ENOMEM"],
    "rt_sigaction": ["EINVAL"],
    "renameat": ["EACCES"], "renameat2": ["EACCES"], "rename": ["EACCES"],
}
MEMORY = {"mmap", "mremap", "brk"}  # their failure is a failed allocation
# Calls that have no error return at all: not failed.
INFALLIBLE = {"getpid", "getppid", "getuid", "geteuid", "getgid", "getegid"}
# A temporary file: "." + the name it becomes (a snapshot, or a pending copy
# ".NAME.pending") + "." + 12 random hex digits.
TEMP_RE = re.compile(r"^\.(\.?[0-9a-f]{32}(?:\.pending)?)\.[0-9a-f]{12}$")
# The session an agent last named on a terminal (Letta Code's), by the
# terminal's device, and its temporary file.
TERMINAL = STATE + "/terminal"
TERMINAL_RE = re.compile(r"^(\.?[a-z]+)\.[0-9a-f]+(\.[0-9a-f]{12})?$")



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


def furnish_filled(fs, session):
    stale_session(f"{fs}/{BASE}/{session}")


def furnish_again(fs, session):
    os.makedirs(f"{fs}/{BASE}/{session}")
    write(f"{fs}/{BASE}/{session}/{snapshot_name('/home/dev/app/main.py')}",
          b"QUARVO-BASE 1 content\nearlier\n")


def furnish_sweep(fs, session):
    base = f"{fs}/{BASE}"
    for name in ("old-a", "old-b", session):  # the opening session's own is never swept
        stale_session(f"{base}/{name}")
    os.makedirs(f"{base}/recent")
    write(f"{base}/old-file", b"x\n")
    os.symlink("../../../canary-dir", f"{base}/old-link")
    for name in ("old-a", "old-b", session, "old-file", "old-link"):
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


# event: a file under tests/data or a maker; term: TERM_PROGRAM; extra: what
# the home holds besides the state files; agent: the command; session: that of
# the event; tty: None for an agent whose output is the line on standard
# output, else how the controlling terminal the hook writes to behaves (see
# Terminal): "tty" is read as it comes, "busy" has too little room for the
# sequence and is read once the hook waits, "full" has no room and is read
# only after the run, "background" has the hook in a background job with
# tostop set; env: more of the environment.
# For an agent whose edits the hook measures from the files themselves:
# app, the files of the scenario's app directory, which its events name (their
# /home/dev/app rewritten to it); prior, an event run (untraced) on them
# before, the edit about to happen; after, the files once the edit is done
# (null for one it removed, or that an event names and is not there).
# silent: the normal run shows nothing. detached: the row's output goes to the
# ancestor's terminal, so the hook runs as an agent that starts it detached does
# (a scenario's "detached": false runs it attached, as Cline CLI's tool hooks).
# ancestor: the row's output goes to the ancestor's terminal, attached or not.
Scenario = collections.namedtuple(
    "Scenario", "event term extra agent session tty env app prior after silent detached ancestor",
    defaults=("claude", SESSION, None, {}, None, None, {}, False, False, False))
ENVIRONMENTS = {
    "tmux": {"TMUX": "/tmp/tmux-1000/default,4242,0"},
    "screen": {"STY": "4242.pts-0.dev"},
}


def long_replace():
    """Gemini CLI's replace in a file 1.5 KB deep: a sequence of several of
    GNU screen's pieces."""
    with open(os.path.join(DATA, "gemini/06-AfterTool-replace.json")) as f:
        text = f.read()
    deep = "/home/dev/app/" + ("d" * 60 + "/") * 24 + "hello.py"
    return text.replace("/home/dev/app/hello.py", deep).encode()


HELLO = "def greet(name):\n    return 'hi ' + name\n\n\nprint(greet('x'))\n"
OVER = "line\n" * 600000  # 3 MB: over the snapshot limit
# The texts that scenario files name as "$NAME", too long or too shared to write there.
TEXTS = {
    "HELLO": HELLO,
    "HELLO_EDITED": HELLO.replace("return 'hi ' + name", "return f'hello, {name}'  # ünïcode ✓"),
    "OVER": OVER,
    "OVER_EDITED": OVER + "x\n",
}
MAKERS = {"big_stop": big_stop, "large_write": large_write, "long_replace": long_replace}
FURNISHERS = {"furnish_filled": furnish_filled, "furnish_again": furnish_again, "furnish_sweep": furnish_sweep}


def text_of(value):
    """A file's text in a scenario: itself, "$NAME" for one of TEXTS, or None
    (JSON null) in `after` for a file the edit removed or that is not there."""
    if value is None:
        return None
    return TEXTS[value[1:]] if value.startswith("$") else value


def agent_scenarios(command, destination):
    """The scenarios of one agent's row, from tests/data/<command>/faults.json:
    its session, and each scenario's event (a file under tests/data) or maker,
    what it changes of the defaults (see Scenario) and, in "about", why it is
    there. The output goes to the terminal as the row says."""
    path = os.path.join(DATA, command, "faults.json")
    if not os.path.exists(path):
        sys.exit(f"the agent {command} has no fault scenarios: write {os.path.relpath(path, ROOT)}")
    with open(path, encoding="utf-8") as f:
        spec = json.load(f)
    scenarios = {}
    for name, sc in spec["scenarios"].items():
        app = sc.get("app")
        scenarios[name] = Scenario(
            MAKERS[sc["maker"]] if "maker" in sc else sc["event"],
            sc.get("term", "Quarvo"),
            FURNISHERS[sc["extra"]] if "extra" in sc else None,
            command,
            sc.get("session", spec["session"]),
            None if destination == "stdout" else sc.get("tty", "tty"),
            ENVIRONMENTS[sc["env"]] if "env" in sc else {},
            None if app is None else {k: text_of(v) for k, v in app.items()},
            sc.get("prior"),
            {k: text_of(v) for k, v in sc.get("after", {}).items()},
            sc.get("silent", False),
            sc.get("detached", destination == "ancestor"),
            destination == "ancestor")
    return scenarios


def load_scenarios(rows_program):
    """Every row's scenarios, in the rows' order."""
    rows = subprocess.run([rows_program], capture_output=True, text=True, check=True).stdout.split("\n")
    for line in filter(None, rows):
        command, destination = line.split()
        for name, sc in agent_scenarios(command, destination).items():
            if name in SCENARIOS:
                sys.exit(f"two scenarios named {name}")
            SCENARIOS[name] = sc


SCENARIOS = {}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def snapshot_name(path):
    return hashlib.sha256(path.encode()).hexdigest()[:32]


def furnish(fs, scenario, prepared=None):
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
    sc = SCENARIOS[scenario]
    if sc.extra:
        sc.extra(fs, sc.session)
    if prepared:  # what the event before left in the snapshot tree
        shutil.copytree(prepared, f"{fs}/{BASE}")


def norm_name(rel):
    """`rel` with a temporary file's random part replaced, and the terminal's
    device in a name of TERMINAL's (terminal/letta.8801), so runs compare."""
    head, _, leaf = rel.rpartition("/")
    m = TEMP_RE.match(leaf)
    if m:
        leaf = f".{m.group(1)}.TEMP"
    if head == TERMINAL:
        m = TERMINAL_RE.match(leaf)
        if m:
            leaf = f"{m.group(1)}.TTY{'.TEMP' if m.group(2) else ''}"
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
    # The ancestor route's processes and terminal differ from run to run.
    path = re.sub(r"^/proc/\d+(?=/|$)", "/proc/PID", path)
    path = re.sub(r"^/dev/pts/\d+$", "/dev/pts/N", path)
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


def read_line(out):
    """(message without "h", whether "h" was there) of an output line; raises
    ValueError when the line is malformed or "h" does not verify."""
    if not (out.startswith(HEAD) and out.endswith(TAIL)):
        raise ValueError(f"malformed line: {out[:160]!r}")
    return read_body(out[len(HEAD):-len(TAIL)].decode())


def read_body(body):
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


# --- what reaches the terminal ---------------------------------------------------

ESC, BEL = 0x1B, 0x07
SCREEN_PIECE = 767  # the longest passthrough GNU screen hands on


def multiplexer(sc):
    """The multiplexer that scenario `sc` runs inside: "tmux", "screen" or None."""
    return "tmux" if sc.env.get("TMUX") else "screen" if sc.env.get("STY") else None


def read_output(sc, out):
    """[(message, signed)] of the output of a run of scenario `sc`: one output
    line, or the sequences that reached the terminal (one for each file of
    an edit that names several)."""
    return [read_line(out)] if sc.tty is None else read_terminal(out, multiplexer(sc))


SEQUENCE_RE = re.compile(rb"\x1b\]777;quarvo-link;([A-Za-z0-9_-]*)\x07")
PASSTHROUGH_RE = {
    "tmux": re.compile(rb"\x1bPtmux;((?:[^\x1b]|\x1b\x1b)*)\x1b\\"),  # every ESC inside doubled
    "screen": re.compile(rb"\x1bP((?:[^\x1b]|\x1b[^\\])*)\x1b\\"),
}


def read_terminal(out, mux):
    """[(message, signed)] of the sequences that reached the terminal: bare;
    inside tmux each in a passthrough of its own; inside GNU screen cut into
    passthroughs of at most SCREEN_PIECE bytes. Raises ValueError when the
    bytes are anything else."""
    seqs = [out]
    if mux:
        pass_re = PASSTHROUGH_RE[mux]
        if not re.fullmatch(rb"(?:" + pass_re.pattern + rb")+", out):
            raise ValueError(f"not {mux} passthroughs: {out[:160]!r}")
        pieces = [m.group(1) for m in pass_re.finditer(out)]
        if mux == "tmux":
            seqs = [p.replace(b"\x1b\x1b", b"\x1b") for p in pieces]
            if any(seq.count(b"\x1b") != 1 for seq in seqs):
                raise ValueError(f"not one sequence to a passthrough: {out[:160]!r}")
        else:
            if any(len(p) > SCREEN_PIECE for p in pieces[:-1]) or len(pieces[-1]) > SCREEN_PIECE:
                raise ValueError(f"a passthrough longer than screen hands on: {out[:160]!r}")
            seqs = [b"".join(pieces)]
    bodies = []
    for seq in seqs:
        if not re.fullmatch(rb"(?:" + SEQUENCE_RE.pattern + rb")+", seq):
            raise ValueError(f"not OSC 777 sequences: {out[:160]!r}")
        bodies += [m.group(1).decode() for m in SEQUENCE_RE.finditer(seq)]
    return [read_body(b) for b in bodies]


class Reader:
    """How a terminal reads a byte stream: outside any string, after an ESC, in
    an OSC string (ended by BEL or ESC \\), or in a DCS string, which a
    multiplexer takes for its passthrough and hands on once it ends (tmux
    after "tmux;", an ESC ESC as one ESC; screen as it is). The terminal is at
    rest when neither the multiplexer nor the terminal behind it is in the
    middle of anything."""

    def __init__(self, mux=None):
        self.mux = mux
        self.state = "ground"  # the first reader: the multiplexer, or the terminal itself
        self.inner = Reader() if mux else None
        self.dcs = bytearray()

    def feed(self, data):
        for c in data:
            self.step(c)
        return self

    def step(self, c):
        st = self.state
        if st == "ground":
            self.state = "esc" if c == ESC else "ground"
        elif st == "esc":
            if c == ord("]"):
                self.state = "osc"
            elif c == ord("P"):
                self.state, self.dcs = "dcs", bytearray()
            else:
                self.state = "ground"  # ESC \\ and every two-byte escape
        elif st == "osc":
            self.state = "ground" if c == BEL else "osc-esc" if c == ESC else "osc"
        elif st == "osc-esc":  # ESC \\ ends the string; any other ESC cancels it and begins anew
            self.state = "esc"
            self.step(c)
        elif st == "dcs":
            if c == ESC:
                self.state = "dcs-esc"
            else:
                self.dcs.append(c)
        elif st == "dcs-esc":
            if c == ord("\\"):
                self.state = "ground"
                if self.mux == "screen":
                    self.inner.feed(self.dcs)
                elif self.mux == "tmux" and self.dcs.startswith(b"tmux;"):
                    self.inner.feed(self.dcs[5:])
            else:
                self.dcs.append(ESC)
                if c != ESC or self.mux != "tmux":
                    self.dcs.append(c)
                self.state = "dcs"

    def at_rest(self):
        return self.state == "ground" and (self.inner is None or self.inner.at_rest())


def closed_prefix(out, whole, mux):
    """Whether `out` is a part of `whole` cut short and followed by a few bytes
    that leave the terminal at rest."""
    k = 0
    while k < min(len(out), len(whole)) and out[k] == whole[k]:
        k += 1
    return 0 < k < len(whole) and len(out) - k <= 16 and Reader(mux).feed(out).at_rest()


# --- runs --------------------------------------------------------------------------


class Sweep:
    def __init__(self, binary, work, keep):
        self.binary, self.work, self.keep = binary, work, keep
        self.strace = shutil.which("strace")
        self.setarch = shutil.which("setarch")
        self.setsid = shutil.which("setsid")
        self.normal = {}
        self.kill_states = {}
        self.lock = threading.Lock()
        self.serial = 0
        self.reference_runs = 0
        self.retries = 0  # runs in a busy terminal tried again

    def app(self, scenario):
        """The directory of the files that `scenario`'s events name."""
        return os.path.join(self.work, scenario, "app")

    def event_text(self, scenario, source):
        """The event `source` of `scenario`, its paths in the scenario's app directory."""
        with open(os.path.join(DATA, source), "rb") as f:
            return f.read().replace(b"/home/dev/app", self.app(scenario).encode())

    def prepare(self, scenario):
        """For a scenario with files of its own: makes them (once) and returns
        the snapshot tree that the event before, run on them before the edit,
        leaves (None when it leaves none). The hook only reads these files, so
        every run of the scenario shares them."""
        sc = SCENARIOS[scenario]
        if sc.app is None:
            return None
        top = os.path.join(self.work, scenario)
        with self.lock:
            if not os.path.exists(top):
                os.makedirs(self.app(scenario))
                for name, text in sc.app.items():
                    write(os.path.join(self.app(scenario), name), text.encode())
                if sc.prior:
                    fs = os.path.join(top, "prior")
                    furnish(fs, scenario)
                    before = manifest(fs)
                    r = subprocess.run([self.binary, sc.agent],
                                       input=self.event_text(scenario, sc.prior),
                                       env={"HOME": f"{fs}/home", "TERM_PROGRAM": sc.term},
                                       capture_output=True, start_new_session=True,
                                       timeout=RUN_TIMEOUT)
                    changed = [k for k, v in manifest(fs).items()
                               if before.get(k) != v and not under(k, BASE)]
                    if r.returncode or r.stderr or r.stdout or changed:
                        sys.exit(f"the event before {scenario} failed: status {r.returncode}, "
                                 f"stderr {r.stderr[:200]!r}, changed {changed}")
                for name, text in sc.after.items():
                    if text is None:
                        if os.path.exists(os.path.join(self.app(scenario), name)):
                            os.remove(os.path.join(self.app(scenario), name))
                    else:
                        write(os.path.join(self.app(scenario), name), text.encode())
        prior = os.path.join(top, "prior", BASE)
        return prior if os.path.isdir(prior) else None

    def event(self, scenario):
        source = SCENARIOS[scenario].event
        if SCENARIOS[scenario].app is not None:
            path = os.path.join(self.work, scenario, "event.json")
            with self.lock:
                if not os.path.exists(path):
                    write(path, self.event_text(scenario, source))
            return path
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

    def launch(self, scenario, strace_args, d):
        """Runs the hook under strace in the home furnished in `d`: (status,
        output, stderr, stray). The output is the line on standard output, or
        for an agent served through the terminal what reached the terminal
        (None when it stayed open), and then stray is what came on standard
        output."""
        sc = SCENARIOS[scenario]
        env = {"HOME": f"{d}/fs/home", "TERM_PROGRAM": sc.term, **sc.env}
        cmd = [self.setarch, "-R", self.strace, *strace_args, self.binary, sc.agent]
        if sc.tty is None:
            rc, out, err = run_bounded(cmd, self.event(scenario), env, d)
            return rc, out, err, b""
        # A new session whose controlling terminal is the one on standard input;
        # the hook reads its event all the same, and in the background mode
        # runs as a job of a shell with job control, outside the foreground.
        # Detached: in a session of its own below the session leader, as
        # Qwen Code, Droid and Codex CLI start their hooks.
        run = ('set -m; "$@" & wait $!' if sc.tty == "background"
               else 'setsid "$@"; exit $?' if sc.detached else 'exec "$@"')
        cmd = [self.setsid, "--ctty", "/bin/sh", "-c", 'exec <"$0"; ' + run,
               self.event(scenario), *cmd]
        terminal = Terminal(sc.tty)
        rc, stray, err = run_bounded(cmd, self.event(scenario), env, d, terminal)
        if (sc.tty == "background" or sc.detached) and rc != "timeout" and rc > 128:
            rc = 128 - rc  # the shell's status for a job killed by a signal
        return rc, terminal.finish(), err, stray

    def run(self, scenario, strace_args):
        """Runs the hook under strace in a fresh home; (dir, rc, out, err, stray, files)."""
        d = self.new_dir()
        furnish(os.path.join(d, "fs"), scenario, self.prepare(scenario))
        rc, out, err, stray = self.launch(scenario, ["-qq", "-f", *strace_args], d)
        return d, rc, out, err, stray, manifest(os.path.join(d, "fs"))

    def trace_normal(self, scenario):
        sc = SCENARIOS[scenario]
        traces = []
        for _ in range(2):  # twice: the sweep relies on runs that repeat exactly
            d = self.new_dir()
            fs = os.path.join(d, "fs")
            furnish(fs, scenario, self.prepare(scenario))
            before = manifest(fs)
            trace = os.path.join(d, "trace")
            rc, out, err, stray = self.launch(scenario, ["-f", "-y", "-o", trace], d)
            if rc != 0 or err or stray or out is None or (not out) != (sc.tty == "full" or sc.silent):
                sys.exit(f"the normal run of {scenario} failed: status {rc}, "
                         f"stderr {err[:200]!r}, output {out and out[:200]!r}, "
                         f"standard output {stray[:200]!r}")
            traces.append((before, manifest(fs), out, parse_trace(trace, fs)))
        (before, after, out, calls), (_, after2, out2, calls2) = traces

        def outline(cs):
            return [(c.name, c.n, c.subjects, c.ret if c.name == "brk" else "") for c in cs]

        if outline(calls) != outline(calls2) or after != after2 or out != out2:
            sys.exit(f"two normal runs of {scenario} differ: the sweep needs runs that repeat")
        outside = [k for k in set(before) | set(after)
                   if not under(k, BASE) and not under(k, TERMINAL) and before.get(k) != after.get(k)]
        if outside:
            sys.exit(f"the normal run of {scenario} changed files outside the snapshot tree: "
                     f"{' '.join(sorted(outside))}")
        # The terminal write: every call from the opening of the terminal on.
        # (A terminal route's look at /proc, for the terminal's device, is none;
        # the ancestor route's walk, which starts with it, is.)
        tty_from = next((c.index for c in calls if "/dev/tty" in c.subjects
                         or (sc.ancestor and any(x.startswith("/proc/PID") for x in c.subjects))), None)
        if sc.tty and not sc.silent and tty_from is None:
            sys.exit(f"the normal run of {scenario} did not open the terminal")
        waits = [c for c in calls if c.name in ("poll", "ppoll")]
        if sc.tty in ("busy", "full") and not waits:
            sys.exit(f"the normal run of {scenario} did not wait for room in the terminal")
        first = next((c for c in calls[tty_from or 0:] if c.name == "write"), None)
        if sc.tty == "busy" and not re.search(r", (\d+)\) = (?!\1$)\d+$", first.text):
            sys.exit(f"the normal run of {scenario} wrote its sequence whole: {first.text}")
        messages = read_output(sc, out) if out else []
        norm = {
            "before": before, "after": after, "out": out, "calls": calls,
            "messages": messages, "tty_from": tty_from,
            # the snapshot that each line or sequence names, or None
            "snapshots": [f"{BASE}/{sc.session}/{n.group(1)}" if n else None
                          for n in (re.search(r'"n":"([0-9a-f]{32})"', m) for m, _ in messages)],
            "removed_at": {}, "created_at": {},
        }
        for c in calls:
            ok = c.ret not in ("-1", "?")
            if c.name == "unlinkat" and ok:
                norm["removed_at"][c.subjects[0]] = c.index
            elif ok and (c.name == "mkdirat" or (c.name == "openat" and "O_CREAT" in c.text)):
                norm["created_at"].setdefault(c.subjects[0], c.index)
            elif c.name in ("linkat", "renameat", "renameat2") and ok:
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
                d, rc, out, err, stray, files = self.run(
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
        # A busy terminal is read once the hook waits for room, which a loaded
        # machine can delay past the hook's wait: a run there that breaks a
        # rule is tried again, and counts only when every try breaks it (what
        # a failure does repeats, a late reader does not).
        for tries_left in range(2 if SCENARIOS[scenario].tty == "busy" else 0, -1, -1):
            d, rc, out, err, stray, files = self.run(scenario, ["-o", "/dev/null", "-e", injection])
            problems = self.judge(scenario, call, errno, rc, out, err, stray, files)
            if (not problems or tries_left) and not self.keep:
                shutil.rmtree(d)
            if not problems:
                return None
            if tries_left:
                with self.lock:
                    self.retries += 1
        shown = "unchanged break" if errno == "brk" else errno
        return (f"VIOLATION {scenario} {call.label()} {shown}: " + " | ".join(problems) +
                f"\n    the call: {call.text[:200]}\n    kept in {d}")

    # --- judging -----------------------------------------------------------------

    def judge(self, scenario, call, errno, rc, out, err, stray, files):
        sc, norm = SCENARIOS[scenario], self.normal[scenario]
        problems = []
        if rc == "timeout":
            problems.append(f"still running after {RUN_TIMEOUT} s")
        elif rc != 0:
            problems.append(f"killed by signal {-rc}" if rc < 0 else f"exit status {rc}")
        if err:
            problems.append(f"wrote to stderr: {err[:200]!r}")
        if stray:
            problems.append(f"wrote to standard output: {stray[:200]!r}")
        if out is None:
            problems.append("the terminal stayed open after the run")
            return problems
        if errno == "EINTR" and call.name != "close":
            if out != norm["out"]:
                problems.append(f"EINTR changed the output: {out[:160]!r}")
            diff = compare_exact(files, norm["after"], norm["before"])
            if diff:
                problems.append("EINTR changed the files: " + "; ".join(diff[:5]))
            return problems

        if norm["tty_from"] is not None and call.index >= norm["tty_from"]:
            # The terminal write comes after everything else: it may change
            # only what reaches the terminal, and leave it at rest.
            diff = compare_exact(files, norm["after"], norm["before"])
            if diff:
                problems.append("the terminal write changed the files: " + "; ".join(diff[:5]))
            if out not in (b"", norm["out"]) and not closed_prefix(out, norm["out"], multiplexer(sc)):
                problems.append(f"the terminal got neither the sequence, nor nothing, nor a part "
                                f"of it closed off: {out[-160:]!r}")
            return problems

        subjects = [s for s in call.subjects if s not in ("stdin", "stdout", "stderr")]
        # Opening the state directory itself reaches both the link and the
        # settings: when that fails, the run has neither.
        ends_run = (call.name in MEMORY or "stdin" in call.subjects or "stdout" in call.subjects
                    or f"{STATE}/hook.conf" in subjects
                    or (STATE in subjects and call.name in ("open", "openat")))
        scopes = [s for s in subjects if under(s, STATE)]
        for s in list(scopes):  # a temporary file stands for the file it becomes
            m = re.match(r"^(.*)/\.([^/]+)\.TEMP$", s)
            if m:
                scopes.append(f"{m.group(1)}/{m.group(2)}")
        if call.name == "getrandom":
            scopes += [snap for snap in norm["snapshots"] if snap]
        # The look at /proc for the terminal's device, and getrandom, stand for
        # the session kept for the terminal.
        if call.name == "getrandom" or any(s.startswith("/proc/PID") for s in subjects):
            scopes.append(TERMINAL)
        # An edited file stands for what is made from it (its snapshot and
        # pending copy) and, with the pending copy, for what is measured from
        # it (the line's "r" and "k"); getrandom for any snapshot or pending
        # copy it may name.
        app = self.app(scenario)
        files_named = [f"{app}/{name}" for name in set(sc.app or ()) | set(sc.after)]
        edited = [s for s in call.subjects if s.startswith(app + "/")]
        touched, reached = set(edited), list(scopes)

        def measured(path):  # whether the failed call concerns what the edit of `path` is measured from
            pending = f"{BASE}/{sc.session}/.{snapshot_name(path)}.pending"
            return path in touched or any(under(pending, s) for s in reached)

        if call.name == "getrandom":
            edited += files_named
        for e in edited:
            name = snapshot_name(e)
            scopes += [f"{BASE}/{sc.session}/{name}", f"{BASE}/{sc.session}/.{name}.pending"]

        if not out:
            stopped = self.kill_state(scenario, call) if ends_run else None
            if stopped is not None and not compare_exact(files, stopped, norm["before"]):
                return problems
            if norm["out"]:  # a run that shows nothing (a full terminal) shows nothing in any case
                if not ends_run:
                    problems.append("printed nothing")
                elif stopped is None:
                    problems.append("a run killed at that call did not stop there")
                else:
                    problems.append("the run ended, but its files are not those of a run stopped "
                                    "at that call: " + "; ".join(
                                        compare_exact(files, stopped, norm["before"])[:5]))
                return problems
            return problems + self.compare_allowed(norm, call, scopes, files)
        if not norm["out"]:
            problems.append(f"a run that shows nothing showed {out[:160]!r}")
            return problems

        try:
            messages = read_output(sc, out)
        except ValueError as e:
            problems.append(str(e))
            return problems
        problems += self.compare_allowed(norm, call, scopes, files)
        if len(messages) != len(norm["messages"]):
            problems.append(f"{len(messages)} payloads instead of {len(norm['messages'])}")
            return problems
        may_unsign = any(s in (f"{STATE}/link.key", f"{STATE}/link.sock") for s in subjects)
        for (message, signed), (normal, normally_signed), snap in zip(
                messages, norm["messages"], norm["snapshots"]):
            if signed != normally_signed and not (normally_signed and may_unsign):
                problems.append("the line is signed" if signed else "the line is unsigned")
            # "n" may be left out when the failed call concerns the snapshot, and
            # then no snapshot of this run may be stored.
            named = '"n":' in message
            droppable = {"r", "k"} if measured(json.loads(normal).get("f", "")) else set()
            if snap is not None and any(under(snap, s) for s in scopes):
                droppable.add("n")
            if not same_but_dropped(message, normal, droppable):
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
                final = re.sub(r"/\.([^/]+)\.TEMP$", r"/\1", k)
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
            elif not any(under(k, s) or under(s, k) for s in scopes):  # or a directory above
                problems.append(f"not made: {k}")
        return problems


def run_bounded(cmd, stdin_path, env, cwd, terminal=None):
    """Runs `cmd` in a session of its own with the file on standard input;
    (status, output, standard error). After RUN_TIMEOUT seconds the whole
    session is killed and the status is "timeout". With a Terminal, `cmd`
    makes the session itself and takes the terminal, its standard input, as
    its controlling terminal."""
    with open(stdin_path, "rb") as stdin:
        with subprocess.Popen(cmd, stdin=terminal.slave if terminal else stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                              start_new_session=not terminal) as p:
            if terminal:
                terminal.started(p)
            try:
                out, err = p.communicate(timeout=RUN_TIMEOUT)
                return p.returncode, out, err
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                out, err = p.communicate()
                return "timeout", out, err


# The numbers of poll and ppoll, by machine: a busy terminal is read once the
# hook waits in one of them.
POLL_CALLS = {"x86_64": {"7", "271"}, "aarch64": {"73"}}.get(os.uname().machine, set())


def new_terminal(tostop=False):
    """A pseudo-terminal (master, slave) that hands the bytes on as they are,
    with output processing on, as a terminal's usually is: then a write takes
    what room there is instead of all or nothing. With `tostop`, a process
    outside its foreground group that writes to it is stopped by SIGTTOU."""
    master, slave = os.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[1] = termios.OPOST  # and nothing that would change the bytes
    if tostop:
        attrs[3] |= termios.TOSTOP
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(slave, False)
    return master, slave


def held(master):
    """How many bytes the reading side of the terminal holds."""
    return struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0" * 4))[0]


def settle(master, want):
    """Waits until the reading side of the terminal holds `want` bytes (the
    kernel hands them over in the background), or, should it hold fewer at
    most, until that stays so for 200 ms."""
    last, since = -1, time.time()
    while True:
        now = held(master)
        if now == want or (now == last and time.time() - since > 0.2):
            return
        if now != last:
            last, since = now, time.time()
        time.sleep(0.001)


def fill_terminal(master, slave, room=0):
    """Fills the terminal until it takes no more, then reads `room` bytes of it
    back, which frees about as much room; returns how many bytes are left in
    it. What the reading side holds (4095 bytes) is waited for, so the room is
    the same in every run."""
    total = 0
    for _ in range(2):  # once more after the reading side took its part
        while True:
            try:
                total += os.write(slave, b"x" * 256)
            except BlockingIOError:
                break
        settle(master, min(total, 4095))
    if room:
        got = len(os.read(master, room))
        settle(master, min(total - got, 4095))
        total -= got
    return total


class Terminal:
    """The run's controlling terminal, a pseudo-terminal that the run's new
    session takes as its own (setsid --ctty), and what reached it.
    "tty" and "background" (with tostop set) are read as the bytes come;
    "busy" (filled, with room for about 256 bytes) and "full" (filled until it
    takes no more) are read once the hook waits for room, or after the run
    when it never does."""

    def __init__(self, mode):
        self.mode = mode
        self.master, self.slave = new_terminal(tostop=mode == "background")
        self.filler = 0 if mode in ("tty", "background") else fill_terminal(
            self.master, self.slave, 256 if mode == "busy" else 0)
        self.got = []
        self.done = threading.Event()
        self.reader = threading.Thread(target=self.read, daemon=True)

    def started(self, p):
        self.process = p
        self.reader.start()

    def waiting(self):
        """Whether the hook (strace's child, a few processes down for a
        detached run) is in poll."""
        pids = [str(self.process.pid)]
        try:
            for _ in range(4):
                children = []
                for pid in pids:
                    with open(f"/proc/{pid}/task/{pid}/children") as f:
                        children += f.read().split()
                for child in children:
                    with open(f"/proc/{child}/syscall") as f:
                        if f.read().split(" ", 1)[0] in POLL_CALLS:
                            return True
                pids = children
        except OSError:
            pass
        return False

    def read(self):
        while self.mode in ("busy", "full") and not self.done.is_set():
            if self.mode == "busy" and self.waiting():
                break
            self.done.wait(0.001)
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the terminal is open nowhere any more
                return
            if not chunk:
                return
            self.got.append(chunk)

    def finish(self):
        """What reached the terminal after the filler; None when the
        terminal stayed open after the run."""
        self.done.set()
        os.close(self.slave)  # kept open until now: a terminal open nowhere reads as ended
        self.reader.join(RUN_TIMEOUT)
        alive = self.reader.is_alive()
        os.close(self.master)
        if alive:
            return None
        data = b"".join(self.got)
        if data[:self.filler] != b"x" * self.filler:
            raise RuntimeError("the terminal lost bytes written before the run")
        return data[self.filler:]


def same_but_dropped(message, normal, droppable):
    """Whether the payload `message` is `normal` with none, some or all of the
    members `droppable` left out."""
    got, want = json.loads(message, object_pairs_hook=list), json.loads(normal, object_pairs_hook=list)
    present = {k for k, _ in got}
    return got == [(k, v) for k, v in want if k in present or k not in droppable]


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
    ap.add_argument("--rows", required=True, help="the program that prints the agent rows")
    ap.add_argument("-j", "--jobs", type=int, default=2)
    ap.add_argument("--keep", action="store_true", help="keep every run's directory")
    ap.add_argument("scenarios", nargs="*")
    args = ap.parse_intermixed_args()
    load_scenarios(os.path.abspath(args.rows))
    args.scenarios = args.scenarios or list(SCENARIOS)
    for s in args.scenarios:
        if s not in SCENARIOS:
            sys.exit(f"no scenario {s}; there are: {' '.join(SCENARIOS)}")
    for tool in ("strace", "setarch", "setsid"):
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
            if c.name in INFALLIBLE:
                continue
            if c.name == "brk":
                if c.brk_before is not None:
                    jobs.append((s, c, "brk"))
                continue
            for e in ERRORS.get(c.name, ["EIO"]) + ["EINTR"]:
                jobs.append((s, c, e))
        print(f"{s:11} {len(norm['calls']):3} calls from the first read of standard input on")

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        violations = [v for v in pool.map(lambda j: sweep.inject(*j), jobs) if v]
    for v in violations:
        print(v)
    names = sorted({c.name for n in sweep.normal.values() for c in n["calls"]} - INFALLIBLE)
    print(f"calls failed: {' '.join(names)}")
    print(f"scenarios: {len(args.scenarios)}  runs: {len(jobs)} injections "
          f"(+{sweep.reference_runs} runs killed at a call, +{2 * len(args.scenarios)} traced, "
          f"+{sweep.retries} tried again)  "
          f"violations: {len(violations)}  ({time.time() - start:.0f} s)")
    if violations:
        print(f"run directories of the violations are kept under {work}/r")
        sys.exit(1)
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
