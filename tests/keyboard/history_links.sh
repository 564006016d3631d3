#!/usr/bin/env bash
# The history file at a real terminal (a tmux pane), against links: a
# history file that is a symbolic link is written through the link, which
# stays a link, and a link planted where the host makes its temporary file
# is never followed.
#
#   history_links.sh TAVRIN_HOST
set -euo pipefail
host=$(realpath "$1")
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: not run"
    exit 77
fi

work=$(mktemp -d)
socket="tavrin-history-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/home" "$work/kept"
printf '_HiStOrY_V2_\nGETVAR LTSCALE\n' >"$work/kept/history"
ln -s ../kept/history "$work/home/.tavrin_history"
echo "not to be touched" >"$work/victim"

cat >"$work/pane.sh" <<PANE
cd '$work'
HOME='$work/home' '$host'
echo "exit status \$?"
sleep 600
PANE
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 "bash '$work/pane.sh'"

screen() { tmux -L "$socket" capture-pane -p -S -200; }
fail() {
    echo "FAIL: $1; the screen:"
    screen
    exit 1
}
wait_for() {
    local tries
    for tries in $(seq 200); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "no line with \"$1\""
}

wait_for "Command:"
# The temporary file's name is known once the host runs: plant a link there.
shell=$(tmux -L "$socket" display -p '#{pane_pid}')
pid=$(pgrep -P "$shell" -f "$host" | head -n 1)
[ -n "$pid" ] || fail "the host's process was not found"
ln -s "$work/victim" "$work/kept/.history.tavrin-$pid-1.tmp"
tmux -L "$socket" send-keys "GETVAR CMDECHO" Enter
wait_for "CMDECHO = 1"
tmux -L "$socket" send-keys QUIT Enter
wait_for "exit status 0"

[ "$(cat "$work/victim")" = "not to be touched" ] || fail "the planted link was followed"
[ -L "$work/home/.tavrin_history" ] || fail "the history's link was replaced by a file"
# The editor writes a blank in a line as \040.
grep -qx 'GETVAR.040CMDECHO' "$work/kept/history" || fail "the history was not written through its link"
grep -qx 'GETVAR.040LTSCALE' "$work/kept/history" || fail "the history lost its earlier line"
[ -L "$work/kept/.history.tavrin-$pid-1.tmp" ] || fail "the planted link was removed or replaced"
leftover=$(find "$work/kept" -name '.history.tavrin-*' ! -type l)
[ -z "$leftover" ] || fail "a temporary file was left: $leftover"
echo "history links: ok"
