// The steps the three import commands share: command echo off for the run
// and back on at every way out, the scale, the file dialog, the delimiter
// prompt, the open point file, the messages of lines skipped or of an import
// that stops, and the one loop that reads, skips, places and reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/sds.h"
#include "platform/files.h"
#include "points/formats.h"
#include "points/layout.h"
#include "points/messages.h"

namespace importing {

// Sets CMDECHO to 0 when made and to 1 when it ends, whichever way the run
// leaves, so every run that got this far leaves command echo at 1. A normal
// end calls restore first, so that command echo is 1 before the closing
// message; the guard then sets nothing more. Both writes go through the
// cell sds_getvar gave for CMDECHO, as the host shaped it.
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // Sets CMDECHO to 1 now, once.
    void restore();

private:
    void set(int value);

    sds_resbuf cell_{};
    bool off_ = true;
};

// LTSCALE, the scale of every insert of the run; 1 when the host has none.
double insert_scale();

// Asks for the point file with the host's file dialog. nullopt when the user
// chose none (or the host could not ask).
std::optional<std::string> choose_point_file();

// Asks for the delimiter. The comma form when the answer begins with "1",
// else the space form; nullopt when the prompt was cancelled or failed.
std::optional<points::Form> choose_form();

using platform::InputFile;

// Reports a line that does not fit its layout. The first few are named one
// by one; report_total then says how many there were when more were.
class SkippedLines {
public:
    explicit SkippedLines(const std::string& file) : file_(file) {}
    void skip(long line);
    void report_total() const;
    // Whether any line was skipped, and so a message given.
    bool any() const { return count_ > 0; }

private:
    static constexpr long named = points::messages_named;  // lines named one by one
    const std::string& file_;
    long count_ = 0;
};

// The message of an import that stops at line of file for reason.
void report_stop(long line, const std::string& file, const std::string& reason);

// The message of a point file that could not be read to its end.
void report_read_failure(long line, const std::string& file);

// What one import does with the lines of its point file.
class PointImport {
public:
    virtual ~PointImport() = default;
    // Reads the next point of source in form, as the point file readers do.
    virtual points::ReadResult read(points::LineSource& source, points::Form form) = 0;
    // Places the point just read, every insert at scale: false, with the
    // reason in why, when the import must stop there. A point whose inserts
    // the host cancels (the user broke the command off) is no reason to
    // stop: the import reads on to the end, as it does when it examines no
    // result, and the host answers every later insert with a cancel.
    virtual bool place(double scale, std::string& why) = 0;
};

// How an import's run differs from the others'.
struct ImportRules {
    const char* cannot_open;    // message when the chosen point file does not open
    bool closes_on_no_answer;   // "Done!" also when the file or the delimiter is not given
};

// The run the three imports share, after each one's own preparations:
// command echo off, the scale, the point file, the marker's application,
// the delimiter, then every line read and placed; bad lines skipped with a
// message, the first failed placement or read stops the run. A normal end
// sets command echo to 1 and then prints "Done!" where the host's cursor
// is; every other way out leaves command echo at 1 as well. SDS_NORMAL, or
// SDS_ERROR when the run stopped on a fault.
int run_import(PointImport& import, const ImportRules& rules);

}  // namespace importing
