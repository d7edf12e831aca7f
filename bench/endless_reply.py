#!/usr/bin/env python3
"""The real korvane program against an FTP server whose greeting never ends.

    bench/endless_reply.py KORVANE [flood|trickle] [LIMIT_SECONDS] [LIMIT_MIB]

Prepares a program folder (KORVANE_HOME) with one set that has an FTP destination on 127.0.0.1
and is due at the next minute, starts korvane there (QT_QPA_PLATFORM=offscreen, a fresh
XDG_CONFIG_HOME) under /usr/bin/time -v, and serves the FTP port itself: each connection gets
"220-" continuation lines without end, at full speed ("flood") or one every half second
("trickle"). Prints, from the first connection on: the seconds until the set file records the
run's failure, the connections made and the peak resident memory of the korvane process. A
program that has not failed after LIMIT_SECONDS (default 300), or whose memory passes LIMIT_MIB
(default 3072), is stopped and reported as such. Not a test: a figure for the record.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta

LINE = b"220-Welcome to a server that never finishes its greeting\r\n"


def serve(listener, mode, stop, connections):
    def talk(conn):
        chunk = LINE * 1024
        try:
            while not stop.is_set():
                if mode == "flood":
                    conn.sendall(chunk)
                else:
                    conn.sendall(LINE)
                    time.sleep(0.5)
        except OSError:
            pass
        finally:
            conn.close()

    listener.settimeout(0.5)
    while not stop.is_set():
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        connections.append(time.monotonic())
        threading.Thread(target=talk, args=(conn,), daemon=True).start()


def set_text(port, source, start):
    crlf = "\r\n"
    lines = [
        "<STATS>", "CreationTime=01/12/2026 10:00:00", "LastRunTime=", "ItemType=0", "Ran=0",
        "ArchiveCount=0", "Status=", "CurrentDestination=1", "Duration=", "</STATS>", "",
        "<GENERAL>", "AppVersion=1.0.0", "ItemName=Endless", "ItemType=0", "Exclude=", "Include=*.*",
        "ExcludeFolders=0", "Destination=0", "LastFolder=", "BackupType=0", "UseTimeStamp=0",
        "Compression=1", "ProtectData=0", "BFPassword=", "ZIPName=endless.zip", "Quality=5",
        "Incremental=False", "Scheduler=-1", "DestCount=1", "RotationType=1", "</GENERAL>", "",
        "<TIMESTAMP>", "Accurancy=1", "TimeStampFormat=yyyy-mm-dd#hh-nn", "FormatIndex=2",
        "DeleteBackups=0", "KeepVersions=3", "</TIMESTAMP>", "",
        "<SCHEDULER>", "StartDate=" + start.strftime("%d/%m/%Y"),
        "StartTime=" + start.strftime("%H:%M:00"), "Repeat=0", "SAccurancy=0", "Period=",
        "RunOnStart=0", "RunOnEnd=0", "</SCHEDULER>", "",
        "<FILES>", source, "</FILES>", "", "<VERSIONS>", "</VERSIONS>", "",
        "<DEST1>", "Type=2", "FTPHost=127.0.0.1", "FTPPort=%d" % port, "FTPUser=",
        "FTPPass=", "FTPFolder=/up", "FTPPassive=1", "</DEST1>", "",
    ]
    return crlf.join(lines)


def status_of(set_file):
    try:
        with open(set_file, encoding="utf-8", errors="replace") as f:
            m = re.search(r"^Status=(.*)$", f.read(), re.M)
            return m.group(1).strip() if m else ""
    except OSError:
        return ""


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])
    except (OSError, KeyError, ValueError):
        return 0, 0


def main():
    korvane = os.path.realpath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else "flood"
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 300
    limit_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 3072

    work = tempfile.mkdtemp(prefix="endless-reply-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "data"))
    # A known language, so the first start does not stop at the language window.
    os.makedirs(os.path.join(work, "config", "korvane"))
    with open(os.path.join(work, "config", "korvane", "user.conf"), "w") as f:
        f.write("[Software]\n"
                "VB%20and%20VBA%20Program%20Settings\\Korvane\\Settings\\Language=English\n"
                "VB%20and%20VBA%20Program%20Settings\\Korvane\\Settings\\showHelp=0\n")
    source = os.path.join(work, "src")
    os.makedirs(source)
    with open(os.path.join(source, "a.txt"), "w") as f:
        f.write("alpha\n")

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    now = datetime.now()
    start = (now + timedelta(minutes=1)).replace(second=0, microsecond=0)
    set_file = os.path.join(home, "data", "Endless.sbd")
    with open(set_file, "w", encoding="utf-8", newline="") as f:
        f.write(set_text(port, source, start))

    stop = threading.Event()
    connections = []
    threading.Thread(target=serve, args=(listener, mode, stop, connections), daemon=True).start()

    env = dict(os.environ, KORVANE_HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_QPA_PLATFORM="offscreen")
    time_file = os.path.join(work, "time.txt")
    proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", time_file, korvane], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child = None
    outcome = "no failure recorded"
    failed_at = None
    peak_seen = 0
    deadline_wait = time.monotonic() + 120 + limit
    while time.monotonic() < deadline_wait:
        time.sleep(0.2)
        if child is None:
            try:
                with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                    kids = f.read().split()
                child = int(kids[0]) if kids else None
            except OSError:
                pass
        if child:
            rss, hwm = rss_kib(child)
            peak_seen = max(peak_seen, hwm)
            if rss > limit_mib * 1024:
                outcome = "stopped at the memory limit of %d MiB" % limit_mib
                break
        if connections and time.monotonic() - connections[0] > limit:
            outcome = "stopped after %d s without an end" % limit
            break
        status = status_of(set_file)
        if status.upper().startswith("FAILURE"):
            failed_at = time.monotonic()
            outcome = "failure recorded: " + status
            break
        if proc.poll() is not None:
            outcome = "korvane ended by itself"
            break
    if child:
        peak_seen = max(peak_seen, rss_kib(child)[1])
        os.kill(child, signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        if child:
            os.kill(child, signal.SIGKILL)
        proc.wait()
    stop.set()
    peak_time = ""
    try:
        with open(time_file) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            peak_time = m.group(1) if m else ""
    except OSError:
        pass
    first = connections[0] if connections else None
    print("mode:", mode)
    print("outcome:", outcome)
    if first is not None and failed_at is not None:
        print("seconds from the first connection to the recorded failure: %.1f" % (failed_at - first))
    print("connections:", len(connections),
          "at seconds", ", ".join("%.1f" % (c - first) for c in connections) if first else "")
    print("peak RSS (VmHWM) while running: %.1f MiB" % (peak_seen / 1024))
    if peak_time:
        print("peak RSS (/usr/bin/time -v): %.1f MiB" % (int(peak_time) / 1024))
    print("program folder:", home)


if __name__ == "__main__":
    main()
