// The steps the three import commands share: command echo off for the run
// and back on at every way out, the scale, the file dialog, the delimiter
// prompt, the open point file, and the messages of lines skipped or of an
// import that stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "points/formats.h"
#include "points/layout.h"

namespace importing {

// Sets CMDECHO to 0 when made and to 1 when it ends, whichever way the run
// leaves, so every run that got this far leaves command echo at 1.
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

// LTSCALE, the scale of every insert of the run; 1 when the host has none.
double insert_scale();

// Asks for the point file with the host's file dialog. nullopt when the user
// chose none (or the host could not ask).
std::optional<std::string> choose_point_file();

// Asks for the delimiter. The comma form when the answer begins with "1",
// else the space form; nullopt when the prompt was cancelled or failed.
std::optional<points::Form> choose_form();

struct FileClose {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileClose>;

// Reports a line that does not fit its layout. The first few are named one
// by one; report_total then says how many there were when more were.
class SkippedLines {
public:
    explicit SkippedLines(const std::string& file) : file_(file) {}
    void skip(long line);
    void report_total() const;

private:
    static constexpr long named = 20;  // lines named one by one
    const std::string& file_;
    long count_ = 0;
};

// The message of an import that stops at line of file for reason.
void report_stop(long line, const std::string& file, const std::string& reason);

// The message of a point file that could not be read to its end.
void report_read_failure(long line, const std::string& file);

}  // namespace importing
