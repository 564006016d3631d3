// The stand-in host's drawing files: ASCII DXF R12 read into the drawing
// database and written from it, and symbol drawings defined as blocks.
//
// Entities and blocks are read into tag lists (points joined from their
// x/y/z codes, extended data after a -3 marker), so whatever the host does
// not understand is written back as it came. Header variables, table
// entries and sections that the host does not model are kept as raw tags in
// the drawing's FileParts and written back verbatim.
//
//   std::string error;
//   auto drawing = hostsim::load_dxf("site.dxf", error);   // nullptr: error says why
//   if (drawing && !hostsim::save_dxf(*drawing, "out.dxf", error)) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/file_parts.h"

namespace hostsim {

// Reads the DXF drawing at path. nullptr when it is refused, with the reason
// in error: a missing or unreadable file, a binary DXF or one of a later
// version than R12 (naming the version), a malformed file (naming the
// line). A refused file leaves nothing behind.
// With files_only, a named pipe or a device is refused at once, without
// waiting for a writer (symbol drawings, which the module's thread reads).
std::unique_ptr<Drawing> load_dxf(const std::string& path, std::string& error, bool files_only = false);

// The same from DXF text in memory; name stands for the file in messages.
std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error);

// How the ENTITIES section of a large drawing is read on several threads:
// with up to workers threads (1: on the reading thread alone), once batch
// bytes of text are at hand, in parts of at least part bytes. The drawing
// read and any refusal are the same whatever these are.
struct DxfLoadThreads {
    unsigned workers = 1;
    std::size_t batch = 0;
    std::size_t part = 0;
};

// What load_dxf and read_dxf use: the machine's processors, at most 8, for
// batches of 256 KB in parts of 64 KB.
DxfLoadThreads default_load_threads();

// read_dxf with threads of the caller's choosing (the tests and fuzzing
// use small parts, so that small texts take the threaded path).
std::unique_ptr<Drawing> read_dxf(std::string_view text, const std::string& name, std::string& error,
                                  const DxfLoadThreads& threads);

// Writes drawing to path as ASCII DXF in its save version (the version it
// was read in, or the one chosen). A regular file is written beside
// its target and renamed over it when complete, so a failed save leaves any
// earlier file whole; a device or pipe is written in place. False with the
// reason in error.
bool save_dxf(const Drawing& drawing, const std::string& path, std::string& error);

// Saving a drawing in R12 that holds entities of later versions leaves out
// what R12 cannot hold: the message that says what, to be shown before the
// save; empty when nothing is left out.
std::string r12_losses(const Drawing& drawing);

// The DXF text save_dxf would write.
std::string dxf_text(const Drawing& drawing);

// Defines block name in drawing from the model space of the DXF drawing at
// path, with the blocks its inserts need that drawing lacks, the layers and
// the registered applications it uses. Its base point is the file's
// $INSBASE. False with the reason in error, and drawing left unchanged;
// true with what the reader mended in the file in error (its notes, one a
// line), or error empty.
bool load_symbol(Drawing& drawing, const std::string& path, const std::string& name, std::string& error);

}  // namespace hostsim
