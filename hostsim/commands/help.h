// What HELP at "Command:" and tavrin-host --help say: a line for each of
// the host's commands and for each command and LISP function the module
// registered, and at more length what each of the module's reads or
// writes, in which layout, and where its fixed files lie.
#pragma once

#include <map>
#include <string>

namespace hostsim {

// What can be typed at "Command:": the host's commands, the module's
// commands and LISP functions as registered (name -> function code), and
// the LISP functions the host answers itself. Lines of text, each ended.
std::string command_help(const std::map<std::string, int>& registered);

// What one of them does, in a few lines, each ended: name as typed at
// "Command:" (INSERT, kvimprtz1, c:kvimprtz1) or as a LISP call ((getnum),
// getnum), in any case. Empty when it is none of them.
std::string help_on(const std::string& name, const std::map<std::string, int>& registered);

// Every command and function the module registered, at length, then where
// drive C is: for --help.
std::string module_help(const std::map<std::string, int>& registered);

// Whether the host has words of its own for the module's registered name
// (c:kvimprtz1, getnum).
bool has_module_help(const std::string& registered_name);

}  // namespace hostsim
