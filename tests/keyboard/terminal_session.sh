#!/usr/bin/env bash
# tavrin-host at a real terminal, a tmux pane: Ctrl-C at a prompt cancels it
# and the session goes on, Up recalls the line typed before, Enter alone at
# "Command:" repeats the last command, QUIT then writes --save, and the
# lines typed are kept in the history file under the home. Then the same
# cancel with the output going to a pipe (| tee -i), where the terminal
# edits the line itself. Then Ctrl-C half a second into an import of POINTS
# points breaks it off within SECONDS, UNDO takes back what it placed, a
# drawing saved after a broken-off import reads cleanly in ezdxf, and QUIT
# with changes not saved asks.
#
#   terminal_session.sh TAVRIN_HOST EXAMPLES_DIR [POINTS [SECONDS]]
set -euo pipefail
host=$1
examples=$2
points=${3:-1000000}
allowed=${4:-1}
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: not run"
    exit 77
fi

work=$(mktemp -d)
socket="tavrin-keyboard-$$-0"
sessions=0
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$examples" "$work/examples"
mkdir "$work/home"
# A history longer than the editor keeps: the oldest lines fall off.
{
    echo "_HiStOrY_V2_"
    seq -f "old%g" 1 1500
} >"$work/home/.tavrin_history"

# Starts a new terminal session running the host in the copy of examples/
# with the home of its own, the environment ENV and the arguments ARGS;
# the shell then says how it ended.
plain_session() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    # kill-server returns before the server has gone, and a new session on
    # the same socket can meet it on its way out ("server exited
    # unexpectedly"): each session gets a server of its own.
    sessions=$((sessions + 1))
    socket="tavrin-keyboard-$$-$sessions"
    cat >"$work/pane.sh" <<PANE
cd '$work/examples'
HOME='$work/home' $1 '$host' --drive-c drive_c $2
echo "exit status \${PIPESTATUS[0]}"
sleep 600
PANE
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 50 "bash '$work/pane.sh'"
}

# The same with the drawing saved to SAVE at the end, and ARGS.
session() { plain_session "" "--save '$work/$1' $2"; }

screen() { tmux -L "$socket" capture-pane -p -S -500; }
keys() { tmux -L "$socket" send-keys "$@"; }
fail() {
    echo "FAIL: $1; the screen:"
    screen
    exit 1
}
# Waits until count lines of the screen (one if not given) hold text.
wait_for() {
    local text=$1 count=${2:-1} tries
    for tries in $(seq 200); do
        [ "$(screen | grep -cF -- "$text")" -ge "$count" ] && return 0
        sleep 0.05
    done
    fail "no $count line(s) with \"$text\""
}

# At the first "Command:" of a session: an import, its file prompt
# cancelled with Ctrl-C, and the next "Command:".
cancel_an_import() {
    wait_for "Command:"
    keys kvimprtz1 Enter
    wait_for "Select a point file:"
    keys C-c
    wait_for "*Cancel*"
    wait_for "Command:" 2
}

session out.dxf ""
cancel_an_import
keys Up
wait_for "Command: kvimprtz1" 2
keys Enter
wait_for "Select a point file:" 2
keys -l "surv"
# The terminal throws away what it has not handed over yet when Ctrl-C
# comes, as any terminal does: the typed text must be on screen first.
wait_for "Select a point file: surv"
keys C-c
wait_for "Select a point file: surv^C"
wait_for "Command:" 3
keys Enter
wait_for "Select a point file:" 3
keys survey.asc Enter
wait_for "Enter 1 for comma delimited file"
keys 1 Enter
wait_for "Command:" 4
# The import placed its points with INSERT; Enter repeats the import.
keys Enter
wait_for "Select a point file:" 4
keys C-c
wait_for "Command:" 5
keys QUIT Enter
wait_for "exit status"

screen | grep -qF "exit status 0" || fail "the session did not end with status 0"
screen | grep -qF "Drawing saved to $work/out.dxf" || fail "QUIT did not write --save"
grep -q "KVNODE" "$work/out.dxf" || fail "the saved drawing holds no point node"
[ "$(screen | grep -cF "*Cancel*")" -eq 3 ] || fail "three cancels, each said once"
if screen | grep -qF '^[['; then fail "an escape sequence was echoed"; fi
history="$work/home/.tavrin_history"
grep -qx "kvimprtz1" "$history" || fail "the history file lacks kvimprtz1"
[ "$(wc -l <"$history")" -eq 1001 ] || fail "the history holds $(($(wc -l <"$history") - 1)) lines, not 1000"
[ "$(tail -n 1 "$history")" = "QUIT" ] || fail "the history does not end with the last line typed"
grep -qx "old1" "$history" && fail "the oldest line was kept"

# The next session recalls the lines of the one before.
session again.dxf ""
wait_for "Command:"
keys Up
wait_for "Command: QUIT"
keys Enter
wait_for "exit status 0"

session piped.dxf "| tee -i '$work/log'"
cancel_an_import
keys QUIT Enter
wait_for "exit status"
screen | grep -qF "exit status 0" || fail "the piped session did not end with status 0"
grep -qF "*Cancel*" "$work/log" || fail "the log lacks the cancel"
grep -qF "Drawing saved to $work/piped.dxf" "$work/log" || fail "QUIT did not write --save in the piped session"
# A survey of count points, one in four with a listed code (a symbol).
survey() {
    awk -v count="$1" 'BEGIN {
        for (n = 1; n <= count; n++)
            printf "%d,%d.5,%d.25,1.5,%s\n", n, 5000 + n % 1000, 3000 + int(n / 1000), n % 4 ? "PT" : "TREE"
    }' >"$work/examples/$2"
}
# The number (getnum) gave last, read off the screen.
next_number() { screen | grep -A1 -F "Command: (getnum)" | tail -n 1 | tr -d ' '; }
# Starts an import of file and waits for its progress line, which shows
# once it has run the seconds that TAVRIN_PROGRESS_AFTER gives.
import_until_progress() {
    wait_for "Command:" "$2"
    keys kvimprtz1 Enter
    wait_for "Select a point file:" "$2"
    keys "$1" Enter
    wait_for "Enter 1 for comma delimited file" "$2"
    keys 1 Enter
    wait_for "inserts placed"
}

# Ctrl-C half a second into the long import (a million points take well
# over a second, a fast import too): the import ends within the seconds
# allowed, saying how many inserts were not made; the rest of the
# points is not there, and UNDO takes back those that are.
survey "$points" big.asc
plain_session "TAVRIN_PROGRESS_AFTER=0.5" ""
import_until_progress big.asc 1
keys C-c
started=$(date +%s.%N)
wait_for "cancelled with Ctrl-C"
took=$(awk -v from="$started" -v to="$(date +%s.%N)" 'BEGIN { printf "%.2f", to - from }')
awk -v took="$took" -v allowed="$allowed" 'BEGIN { exit !(took <= allowed) }' ||
    fail "the import took $took s to end after Ctrl-C, over $allowed s"
screen | grep -qE "kvimprtz1 cancelled with Ctrl-C: [0-9,]+ inserts? not made\." || fail "no count of inserts not made"
wait_for "Command:" 2
keys "(getnum)" Enter
wait_for "Command:" 3
placed=$(($(next_number) - 1))
[ "$placed" -gt 0 ] && [ "$placed" -lt "$points" ] || fail "$placed of $points points placed: not broken off"
keys UNDO Enter
wait_for "kvimprtz1 undone."
keys "(getnum)" Enter
wait_for "Command:" 5
[ "$(next_number)" = 1 ] || fail "UNDO left points in the drawing"
keys QUIT Enter
wait_for "exit status 0"
if screen | grep -qF "Save changes"; then fail "QUIT asked with nothing changed since the start"; fi

# A drawing saved after a broken-off import (a smaller one: ezdxf reads a
# drawing of a million points too slowly) reads in ezdxf with no audit
# error or fix; QUIT after a change since the save asks, and No leaves it.
survey 200000 medium.asc
plain_session "TAVRIN_PROGRESS_AFTER=0.1" ""
import_until_progress medium.asc 1
keys C-c
wait_for "cancelled with Ctrl-C"
wait_for "Command:" 2
keys "SAVE $work/broken" Enter
wait_for "Saved $work/broken.dxf"
/usr/bin/python3 - "$work/broken.dxf" <<'PY' || fail "ezdxf did not read the drawing saved after Ctrl-C cleanly"
import sys
import ezdxf
doc = ezdxf.readfile(sys.argv[1])
audit = doc.audit()
nodes = doc.modelspace().query('INSERT[name=="KVNODE"]')
assert len(audit.errors) == 0 and len(audit.fixes) == 0, (audit.errors, audit.fixes)
assert len(nodes) > 0, "no point node"
# A point cut off by Ctrl-C between its node and its marker is still whole.
assert all(len(node.attribs) == 3 for node in nodes), "a point node without its three attributes"
PY
keys UNDO Enter
wait_for "kvimprtz1 undone."
keys QUIT Enter
wait_for "Save changes to $work/broken.dxf? [Yes/No] <Yes>:"
keys n Enter
wait_for "exit status 0"
echo "terminal session: ok"
