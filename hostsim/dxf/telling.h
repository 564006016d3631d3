// The main DXF reader's Mode (see dxf_entity.h): faults told with the file
// and line, progress shown, layers and applications filed in the drawing.
// The checks of the entities taken (dxf_checks.h) tell through it too.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/drawing/drawing.h"
#include "hostsim/system/file_writer.h"
#include "hostsim/system/progress.h"
#include "hostsim/system/text.h"

namespace hostsim::dxf {

class Telling {
public:
    Telling(std::string name, std::uint64_t size, Drawing& drawing)
        : name_(std::move(name)), progress_("Loading " + name_, size), drawing_(drawing) {}

    // The file's name, as faults and notes give it.
    const std::string& name() const { return name_; }
    // "NAME line N: ", the start of a fault's or a note's text.
    std::string where(std::size_t line) const { return name_ + " line " + std::to_string(line) + ": "; }

    bool fail(std::size_t line, const std::string& message) {
        error_ = name_ + " line " + std::to_string(line) + ": " + message;
        return false;
    }
    template <typename Make>
    bool fault(std::size_t line, const Make& message) {
        return fail(line, message());
    }
    // A fault of the whole file, with no line.
    bool refuse(const std::string& message) {
        error_ = name_ + ": " + message;
        return false;
    }
    void read_to(std::uint64_t consumed) { progress_.update(consumed); }
    void finish() { progress_.finish(); }

    // Layer names are compared as the table's entry names are read:
    // trimmed, so that an entity's layer and a table entry with blanks
    // around the name are one layer, listed where it first appeared. A
    // blank name makes no layer.
    void layer(const std::string& layer) {
        const std::string name(trim(layer));
        if (name.empty()) return;
        drawing_.add_layer(name);
    }
    void application(const std::string& app) {
        if (!app.empty()) drawing_.add_application(app);
    }

    const std::string& error() const { return error_; }

private:
    std::string name_;
    Progress progress_;
    Drawing& drawing_;
    std::string error_;
};

}  // namespace hostsim::dxf
