#!/usr/bin/env bash
# Sends SIGINT, SIGTERM and SIGHUP to tavrin-host at twenty points of a
# million-point save and of a million-point export, and checks after every
# run that the target is either as it was or whole, and that no temporary
# file is left beside it. A manual check, not part of ./scripts/test: it
# takes about ten minutes and 2 GB of disk.
#
#   bench/signal_stress.sh [BUILD_BIN_FOLDER] [WORK_FOLDER]
#
# Prints one line per scenario and signal: runs, targets left as they were,
# targets whole, targets broken, temporary files left, and the exit statuses
# seen. Ends with status 1 when any target was broken or any temporary left.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build/release/bin}"
work="${2:-/tmp/tavrin-signal-stress}"
host="$bin/tavrin-host"
points=1000000
mkdir -p "$work"
cd "$work"
rm -rf drive_c
cp -R "$here/examples/drive_c" drive_c

if [ ! -f million.dxf ]; then
    /usr/bin/python3 "$here/bench/generate.py" "$points" million.asc
    printf 'kvimprtz1\nmillion.asc\n1\nQUIT\n' > import.scr
    "$host" --drive-c drive_c --script import.scr --save million.dxf > /dev/null
fi
printf 'QUIT\n' > quit.scr
printf '(kvexprtz1)\nALL\n\nout.asc\n1\nQUIT\n' > export.scr

# The two scenarios: what is run, and the target it writes. exec, so that
# the process started in the background is the host itself and the signal
# reaches it, not a shell around it.
run_save() { exec "$host" million.dxf --drive-c drive_c --script quit.scr --save out.dxf; }
run_export() { exec "$host" million.dxf --drive-c drive_c --script export.scr; }
target_save=out.dxf
target_export=out.asc

seconds() { date +%s.%N; }

# The whole target of each scenario, and how long a run without a signal takes.
declare -A whole duration
for scenario in save export; do
    target_var="target_$scenario"
    target="${!target_var}"
    rm -f "$target"
    start=$(seconds)
    ("run_$scenario" > /dev/null 2>&1)
    duration[$scenario]=$(echo "$(seconds) - $start" | bc)
    mv "$target" "whole.$target"
    whole[$scenario]="whole.$target"
    echo "$scenario: a run without a signal takes ${duration[$scenario]} s"
done

printf 'the earlier file\n' > earlier
failed=0
for scenario in save export; do
    target_var="target_$scenario"
    target="${!target_var}"
    for signal in INT TERM HUP; do
        old=0 complete=0 broken=0 left=0 statuses=""
        for point in $(seq 1 20); do
            cp earlier "$target"
            delay=$(echo "scale=3; ${duration[$scenario]} * $point / 21" | bc)
            "run_$scenario" > run.out 2> run.err &
            pid=$!
            sleep "$delay"
            kill "-$signal" "$pid" 2> /dev/null || true
            status=0
            wait "$pid" || status=$?
            statuses="$statuses $status"
            if cmp -s "$target" earlier; then
                old=$((old + 1))
            elif cmp -s "$target" "${whole[$scenario]}"; then
                complete=$((complete + 1))
            else
                broken=$((broken + 1))
                echo "  $scenario SIG$signal at ${delay} s: $target broken" >&2
            fi
            temporaries=$(find . -maxdepth 1 -name '.*.tavrin-*.tmp' | wc -l)
            if [ "$temporaries" -gt 0 ]; then
                left=$((left + temporaries))
                echo "  $scenario SIG$signal at ${delay} s: $temporaries temporary files left" >&2
                find . -maxdepth 1 -name '.*.tavrin-*.tmp' -delete
            fi
        done
        echo "$scenario SIG$signal: 20 runs, $old old, $complete whole, $broken broken, $left temporaries left; statuses:$statuses"
        if [ "$broken" -gt 0 ] || [ "$left" -gt 0 ]; then failed=1; fi
    done
done
rm -f out.asc out.dxf run.out run.err earlier
exit "$failed"
