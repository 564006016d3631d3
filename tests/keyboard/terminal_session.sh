#!/usr/bin/env bash
# tavrin-host at a real terminal, a tmux pane: Ctrl-C at a prompt cancels it
# and the session goes on, Up recalls the line typed before, Enter alone at
# "Command:" repeats the last command, QUIT then writes --save, and the
# lines typed are kept in the history file under the home. Then the same
# cancel with the output going to a pipe (| tee -i), where the terminal
# edits the line itself.
#
#   terminal_session.sh TAVRIN_HOST EXAMPLES_DIR
set -euo pipefail
host=$1
examples=$2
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
# with the home of its own; the shell then says how it ended.
session() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    # kill-server returns before the server has gone, and a new session on
    # the same socket can meet it on its way out ("server exited
    # unexpectedly"): each session gets a server of its own.
    sessions=$((sessions + 1))
    socket="tavrin-keyboard-$$-$sessions"
    cat >"$work/pane.sh" <<PANE
cd '$work/examples'
HOME='$work/home' '$host' --drive-c drive_c --save '$work/$1' $2
echo "exit status \${PIPESTATUS[0]}"
sleep 600
PANE
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 50 "bash '$work/pane.sh'"
}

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
echo "terminal session: ok"
