#!/usr/bin/env bash
# Fails when a source of the build, or a fuzz target, does not compile with the clang that the
# fuzz build uses (README: -DORVANE_FUZZ=ON with clang++-16): each file of the build's
# compile_commands.json, and each fuzz/*.cpp, through clang's front end only (-fsyntax-only),
# so that a change that only the other compiler refuses is seen by the test command and not
# first by the next fuzzing session. Without clang++-16 it says so and passes.
#   check-clang.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${ORVANE_BUILD_DIR:-$here/build}}" && pwd)
clang=${ORVANE_CLANG:-clang++-16}
if ! command -v "$clang" >/dev/null; then
  echo "check-clang: $clang is not installed; the fuzz build's compiler is not checked"
  exit 0
fi
jobs=${ORVANE_CLANG_JOBS:-$(nproc)}
python3 - "$here" "$build" "$clang" "$jobs" <<'EOF'
import glob, json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

here, build, clang, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
entries = json.load(open(os.path.join(build, "compile_commands.json")))

def clang_command(entry, source):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD", "-Werror") or a.startswith("-Werror=") or a == entry["file"]:
            continue
        out.append(a)
    # Errors only: warnings are each compiler's own.
    return out + ["-w", "-fsyntax-only", source]

jobs_list = {}
by_folder = {}
for e in entries:
    f = os.path.realpath(os.path.join(e["directory"], e["file"]))
    # The project's own sources; what the build generates (moc) is Qt's.
    if not f.startswith(here + "/") or f.startswith(build + "/") or not f.endswith(".cpp") or not os.path.exists(f):
        continue
    jobs_list[f] = (e, f)
    by_folder.setdefault(os.path.dirname(f), e)
# Fuzz targets the ordinary build does not compile take their library's flags.
for f in glob.glob(os.path.join(here, "**", "fuzz", "*.cpp"), recursive=True):
    f = os.path.realpath(f)
    if "/build" in f[len(here):] or f in jobs_list:
        continue
    owner = by_folder.get(os.path.dirname(os.path.dirname(f)))
    if owner:
        jobs_list[f] = (owner, f)

def check(item):
    entry, source = item
    r = subprocess.run(clang_command(entry, source), cwd=entry["directory"], capture_output=True, text=True)
    return source, r.returncode, r.stderr

failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for source, code, err in pool.map(check, sorted(jobs_list.values(), key=lambda i: i[1])):
        if code != 0:
            failed += 1
            print(f"check-clang: {os.path.relpath(source, here)} does not compile with {clang}:\n{err}", file=sys.stderr)
print(f"check-clang: {len(jobs_list)} sources, {failed} refused by {clang}")
sys.exit(1 if failed else 0)
EOF
