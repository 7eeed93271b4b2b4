#!/usr/bin/env bash
# kiv x cut short: an end signal (SIGTERM, SIGINT, SIGHUP) while a file is half written ends the
# run as kiv a's does ("Cancelled", code 255, the unfinished output removed), and Ctrl+C at a
# password prompt leaves the terminal with its echo on. Each case waits for the prompt kiv shows
# (a missing volume in the middle of a file, the password) before the signal is sent.
set -uo pipefail
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
command -v python3 >/dev/null || { echo "no python3"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 3000000 /dev/urandom > big.bin
"$kiv" a -q -m0 -v 1m v.kiv big.bin && mv v.part3.kiv away.kiv || exit 1
echo secret > s.txt && "$kiv" a -q -p pw enc.kiv s.txt && "$kiv" a -q -hp pw henc.kiv s.txt || exit 1
KIV="$kiv" python3 - <<'PY'
import os, pty, signal, subprocess, sys, termios, time
kiv = os.environ["KIV"]
fail = 0
def report(label, ok, detail=""):
    global fail
    print(("ok   [%s]" % label) if ok else ("FAIL [%s] %s" % (label, detail)))
    fail |= not ok

def read_until(fd_read, marker):
    seen = b""
    while marker not in seen:
        chunk = fd_read()
        if not chunk:
            break
        seen += chunk
    return seen

# A signal while a file is half written (kiv waits for the missing third volume).
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    os.system("rm -rf d && mkdir d")
    p = subprocess.Popen([kiv, "x", "v.part1.kiv", "-o", "d"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = read_until(lambda: p.stderr.read1(4096), b"is missing")
    p.send_signal(sig)
    out, err = p.communicate()
    report("%s during kiv x: Cancelled, 255, no unfinished file" % sig.name,
           p.returncode == 255 and b"Cancelled" in err and os.listdir("d") == [],
           "code %s, files %s, %r" % (p.returncode, os.listdir("d"), err[-120:]))

# Ctrl+C at a password prompt, on a terminal: echo is on again afterwards, whether the command
# catches the signal (x: cancelled) or ends by it (l of an archive with encrypted headers).
for command in (["x", "enc.kiv", "-o", "e"], ["l", "henc.kiv"]):
    pid, master = pty.fork()
    if pid == 0:
        os.execv(kiv, [kiv] + command)
    seen = read_until(lambda: os.read(master, 4096), b"password")
    # (The prompt is shown just before echo goes off: wait for that state.)
    while termios.tcgetattr(master)[3] & termios.ECHO and os.waitpid(pid, os.WNOHANG) == (0, 0):
        time.sleep(0.01)
    echo_during = termios.tcgetattr(master)[3] & termios.ECHO
    os.write(master, b"\x03")
    try:  # (kiv waits for its output to be read before it puts the terminal back)
        while os.read(master, 4096):
            pass
    except OSError:
        pass
    _, status = os.waitpid(pid, 0)
    echo_after = termios.tcgetattr(master)[3] & termios.ECHO
    report("Ctrl+C at the password prompt of kiv %s: echo was off, is on again" % command[0],
           not echo_during and echo_after, "echo during %s, after %s, status %s" % (echo_during, echo_after, status))
    os.close(master)
sys.exit(fail)
PY
