// The keyboard of tavrin-host at a terminal: a line editor (arrows, the
// editing keys, a history of the lines typed, kept across sessions in a
// file) in which Ctrl-C cancels the line being typed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "hostsim/terminal/console.h"

namespace hostsim {

// How many lines the history holds, in the session and in its file.
constexpr std::size_t history_lines = 1000;

// The history file under the user's home ($HOME/.tavrin_history); empty
// when there is no home to keep it in.
std::string default_history_path();

// A line editor on standard input and output, which must both be
// terminals. history_path names the file the history is read from at the
// start and written to at the end (empty: the history lasts the session).
// Nothing where the platform has no line editor (Windows): lines are then
// read as from any stream.
//
// While it lives, SIGINT cancels the pending prompt instead of stopping the
// run (set_interrupt_cancels), so that Ctrl-C never ends the session.
std::unique_ptr<Keyboard> open_line_editor(const std::string& history_path);

// The keyboard without a line editor, for a terminal on standard input
// whose output goes elsewhere: the terminal edits the line as it does for
// any program; Ctrl-C cancels the prompt as with the editor. Nothing on
// Windows.
std::unique_ptr<Keyboard> open_plain_keyboard();

}  // namespace hostsim
