// The command line of the stand-in host: a line typed at "Command:" is a
// LISP call "(name arg ...)", a command the module registered as C:NAME,
// or one of the host's own commands in the table below.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"

namespace hostsim {

// What one line came to. A failed line has told the user why; the run goes
// on after it as after a done one, and ends only at quit.
enum class Outcome { done, failed, quit };

// One of the host's own commands: its name as typed (in upper case), what
// it does in a few words, and what runs it, given the rest of the line with
// its blanks trimmed.
struct HostCommand {
    const char* name;
    const char* summary;
    Outcome (*run)(Session& session, const std::string& rest);
};

// The host's commands, the only place their names appear; a module's
// C:NAME of the same name comes first.
const std::vector<HostCommand>& host_commands();

// Runs one line typed at "Command:".
Outcome run_command_line(Session& session, const std::string& line);

// Runs one line as typed at "Command:", noting it when it fails; false when
// it was QUIT.
bool run_line(Session& session, const std::string& line);
// Reads and runs lines until QUIT, the end of the input or a stop request.
void run_lines(Session& session);

// Splits a LISP call "(name arg ...)" into its name and atoms; strings keep
// their quotes so that they can be told from symbols and numbers. False
// with the reason in error when line is no call read here.
bool parse_call(const std::string& line, std::vector<std::string>& words, std::string& error);

// The value of one atom: a quoted string, a 32-bit integer, a real, or a
// symbol taken as its text.
Item item_from_atom(const std::string& atom);

}  // namespace hostsim
