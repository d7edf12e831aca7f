#!/usr/bin/env bash
# Checks that the Windows code paths compile: the platform layer a Windows build gets and every
# unit or header of ours that holds a block for one operating system, each parsed by the MinGW-w64
# cross compiler with the flags the project's own build gives it. Debian has no Qt for Windows, so
# Qt's Linux headers stand in (they tell Windows from the compiler's own macros): this checks that
# the code parses and warns about nothing; nothing is linked or run. Fails on any error or
# warning. JOBS=n caps the jobs run at once (every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
korvane_install_packages
# The POSIX threads flavour, whose standard library has std::mutex and std::thread (Qt's MinGW
# builds use it too).
korvane_install_missing g++-mingw-w64-x86-64-posix

# The generic layer is what a Windows build gets, so its units have their flags in the compile
# commands: the folder and options are .ci/run's, whose build this reuses.
build=build-generic
cmake -S . -B "$build" -DKORVANE_BUILD_TESTS=ON -DKORVANE_BUILD_BENCH=OFF -DKORVANE_GENERIC_PLATFORM=ON >/dev/null

python3 - "$build" "${JOBS:-$(nproc)}" <<'EOF'
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

build, jobs = sys.argv[1], int(sys.argv[2])
compiler = "x86_64-w64-mingw32-g++-posix"
# Qt's CMake packages define these for every program built against Qt on Windows.
windows_defines = ["-DUNICODE", "-D_UNICODE"]
# Units that need a library whose headers Debian has for Linux only.
left_out = {
    "archive/tests/tst_modhex.cpp": "needs OpenSSL's headers",
}
conditional = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(Q_OS_\w+|_WIN32|_WIN64|WIN32|_MSC_VER|__MINGW\w*)",
                         re.MULTILINE)

units = []
for folder, dirs, files in os.walk("."):
    dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
    path = os.path.relpath(folder)
    # Only Linux and other POSIX systems build these.
    if path in ("platform/posix", "platform/linux"):
        continue
    for name in sorted(files):
        unit = os.path.join(path, name)
        if not name.endswith((".cpp", ".h")) or unit in left_out:
            continue
        with open(unit, encoding="utf-8") as f:
            text = f.read()
        in_platform = path.startswith("platform") and name.endswith(".cpp")
        if in_platform or conditional.search(text):
            units.append(unit)

with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
    commands = {}
    for entry in json.load(f):
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        commands[os.path.relpath(entry["file"])] = (args, entry["directory"])


def borrowed(unit):
    # A unit CMake leaves out here (platform/windows) and a header take the flags of a unit in the
    # nearest folder above that has some: the same library's.
    folder = os.path.dirname(unit)
    while folder:
        for other in sorted(commands):
            if os.path.dirname(other) == folder:
                return commands[other]
        folder = os.path.dirname(folder)
    sys.exit("no compile command near " + unit)


def windows_command(unit):
    args, directory = commands[unit] if unit in commands else borrowed(unit)
    result = [compiler]
    target = None
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in ("-o", "-c"):
            if arg == "-o":
                match = re.match(r"CMakeFiles/([^/]+)\.dir/", args[i + 1])
                target = match.group(1) if match else None
            i += 2
            continue
        # Qt's one header made for each platform; the Linux one does not apply.
        if arg == "-isystem" and "/mkspecs/" in args[i + 1]:
            i += 2
            continue
        if arg != "-fPIC":
            result.append(arg)
        i += 1
    result += windows_defines + ["-Werror", "-fsyntax-only"]
    source = os.path.abspath(unit)
    if unit.endswith(".h"):
        # Through a unit of its own: a header compiled as the main file warns about #pragma once.
        result += ["-x", "c++", "-"]
        return result, directory, target, '#include "%s"\n' % source
    return result + [source], directory, target, None


checks = {unit: windows_command(unit) for unit in units}
# The forms' headers and moc's output that the units include (CMake builds the libraries they link
# first: in CI they are built already).
targets = sorted({target + "_autogen" for _, _, target, _ in checks.values() if target})
if targets:
    generate = subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target", *targets],
                              capture_output=True, text=True)
    if generate.returncode != 0:
        sys.exit(generate.stdout + generate.stderr)


def check(unit):
    command, directory, _, stdin = checks[unit]
    done = subprocess.run(command, cwd=directory, input=stdin, capture_output=True, text=True)
    return unit, done.returncode == 0, done.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for unit, ok, output in pool.map(check, sorted(checks)):
        print(("ok      " if ok else "FAILED  ") + unit)
        if not ok:
            failed += 1
            print(output)
for unit, why in sorted(left_out.items()):
    print("left out " + unit + ": " + why + " (Debian has them for Linux only)")
print("%d of %d units fail to compile for Windows" % (failed, len(checks)))
sys.exit(1 if failed else 0)
EOF
