// LAYER, in its command-line form: Make (make a layer and set it current),
// Set (set one current), Color and Ltype (of the layers named), until Enter.
// Nothing changes before Enter: a cancel leaves the drawing as it was. The
// current layer (CLAYER) that 3DPOLY and PLINE draw on, and the linetypes
// the host knows without a file of them.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hostsim/drawing/file_parts.h"
#include "hostsim/runtime/prompter.h"
#include "hostsim/runtime/session.h"

namespace hostsim {

namespace {

// The linetypes the host defines in a drawing when a layer is given one
// that the drawing lacks, as a real host loads them from its linetype file.
const std::vector<LinetypeDefinition>& host_linetypes() {
    static const std::vector<LinetypeDefinition> types = {
        {"DASHED", "__ __ __ __ __ __ __ __", {0.5, -0.25}},
        {"HIDDEN", "_ _ _ _ _ _ _ _ _ _ _ _", {0.25, -0.125}},
        {"CENTER", "____ _ ____ _ ____ _ __", {1.25, -0.25, 0.25, -0.25}},
        {"PHANTOM", "_____ _ _ _____ _ _ ___", {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}},
        {"DASHDOT", "__ . __ . __ . __ . __", {0.5, -0.25, 0, -0.25}},
        {"DOT", ". . . . . . . . . . . .", {0, -0.25}},
    };
    return types;
}

// The entry of table (LAYER, LTYPE) named name in the file the drawing was
// read from, or nullptr.
const RawTags* file_entry(const Drawing& drawing, std::string_view table, std::string_view name) {
    const FileParts* parts = drawing.file_parts().get();
    if (parts == nullptr) return nullptr;
    for (const FileParts::Table& kept : parts->tables) {
        if (!same_upper(kept.name, table)) continue;
        for (const RawTags& entry : kept.entries) {
            for (const RawTag& tag : entry) {
                if (tag.code != group::name) continue;
                if (same_upper(trim(tag.value), upper(name))) return &entry;
                break;
            }
        }
    }
    return nullptr;
}

// Whether the drawing has linetype name (any case).
bool has_linetype(const Drawing& drawing, std::string_view name) {
    if (same_upper(name, "CONTINUOUS")) return true;
    for (const LinetypeDefinition& own : drawing.linetypes()) {
        if (same_upper(own.name, upper(name))) return true;
    }
    return file_entry(drawing, "LTYPE", name) != nullptr;
}

const LinetypeDefinition* host_linetype(std::string_view name) {
    for (const LinetypeDefinition& type : host_linetypes()) {
        if (same_upper(name, type.name)) return &type;
    }
    return nullptr;
}

// How layer name looks now: as the host set it, or as its file entry says.
LayerLook look_of(const Drawing& drawing, std::string_view name) {
    if (const LayerLook* set = drawing.layer_look(name)) return *set;
    LayerLook look;
    if (const RawTags* entry = file_entry(drawing, "LAYER", name)) {
        for (const RawTag& tag : *entry) {
            if (tag.code == group::colour) look.colour = std::abs(std::atoi(std::string(trim(tag.value)).c_str()));
            if (tag.code == group::linetype_name) look.linetype = std::string(trim(tag.value));
        }
    }
    return look;
}

// What one LAYER command will do at its Enter.
struct LayerPlan {
    std::vector<std::string> made;  // layers to add, in order
    std::vector<std::pair<std::string, LayerLook>> looks;
    std::string current;

    bool has(const Drawing& drawing, std::string_view name) const {
        if (drawing.layer_index(name)) return true;
        return std::any_of(made.begin(), made.end(), [&](const std::string& m) { return same_upper(m, upper(name)); });
    }
    LayerLook& look(const Drawing& drawing, const std::string& name) {
        for (auto& [layer, look] : looks) {
            if (same_upper(layer, upper(name))) return look;
        }
        looks.emplace_back(name, look_of(drawing, name));
        return looks.back().second;
    }
};

// Layer names as hosts take them: 1 to 255 characters, none of those kept
// for lists, wild cards and paths.
bool is_layer_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos;
    });
}

// The names of a list "A,B,C"; empty when one of them is no layer name.
std::vector<std::string> names_of(std::string_view list) {
    std::vector<std::string> names;
    while (true) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view name = trim(list.substr(0, comma));
        if (!is_layer_name(name)) return {};
        names.emplace_back(name);
        if (comma == list.size()) return names;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string Session::current_layer() {
    if (drawing_->layer_index(clayer_)) return *drawing_->layer_name(clayer_);
    // Taken back with the command that made it: made again, as a layer an
    // entity names is.
    drawing_->add_layer(clayer_);
    return clayer_;
}

bool Session::set_current_layer(const std::string& name) {
    const auto stored = drawing_->layer_name(name);
    if (!stored) return false;
    clayer_ = *stored;
    return true;
}

int Session::run_layer(Answers& answers, bool from_module) {
    Prompter prompter(*this, answers, !from_module || echo_commands());
    LayerPlan plan;
    plan.current = current_layer();
    for (;;) {
        enum class Option { make, set, colour, linetype, done } option = Option::done;
        Got got = prompter.ask("Enter an option [Make/Set/Color/Ltype]: ", [&](const CommandItem& item) {
            if (item.type == SDS_TYPE_STRING && trim(item.text).empty()) return Got::empty;
            if (is_keyword(item, "Make")) option = Option::make;
            else if (is_keyword(item, "Set")) option = Option::set;
            else if (is_keyword(item, "Color") || is_keyword(item, "Colour")) option = Option::colour;
            else if (is_keyword(item, "Ltype")) option = Option::linetype;
            else return Got::fail;
            return Got::value;
        });
        if (got == Got::cancel || got == Got::fail) return status_of(got);
        if (got == Got::empty) break;
        std::string chosen;
        auto one_name = [&](const CommandItem& item, bool must_exist) {
            if (item.type != SDS_TYPE_STRING) return Got::fail;
            const std::string_view name = trim(item.text);
            if (name.empty()) {
                chosen = plan.current;
                return Got::value;
            }
            if (!is_layer_name(name)) return Got::fail;
            if (must_exist && !plan.has(*drawing_, name)) {
                console_.message("Layer \"" + std::string(name) + "\" not found.");
                return Got::fail;
            }
            chosen = std::string(name);
            return Got::value;
        };
        if (option == Option::make || option == Option::set) {
            const bool make = option == Option::make;
            got = prompter.ask(std::string(make ? "Name of layer to make current <" : "Layer to make current <") +
                                   plan.current + ">: ",
                               [&](const CommandItem& item) { return one_name(item, !make); });
            if (got != Got::value) return status_of(got);
            if (!plan.has(*drawing_, chosen)) plan.made.push_back(chosen);
            if (const auto stored = drawing_->layer_name(chosen)) chosen = *stored;
            plan.current = chosen;
            continue;
        }
        LayerLook given;
        if (option == Option::colour) {
            got = prompter.ask("Colour number (1 to 255): ", [&](const CommandItem& item) {
                double value = 0;
                if (item.type == SDS_TYPE_SHORT || item.type == SDS_TYPE_LONG || item.type == SDS_TYPE_REAL) {
                    value = item.value[0];
                } else if (item.type != SDS_TYPE_STRING || !parse_real(std::string(trim(item.text)), value)) {
                    return Got::fail;
                }
                if (value < 1 || value > 255 || value != static_cast<double>(static_cast<int>(value))) return Got::fail;
                given.colour = static_cast<int>(value);
                return Got::value;
            });
        } else {
            got = prompter.ask("Linetype <CONTINUOUS>: ", [&](const CommandItem& item) {
                if (item.type != SDS_TYPE_STRING) return Got::fail;
                const std::string_view name = trim(item.text);
                given.linetype = name.empty() ? "CONTINUOUS" : upper(name);
                if (has_linetype(*drawing_, given.linetype) || host_linetype(given.linetype) != nullptr)
                    return Got::value;
                console_.message("Linetype " + given.linetype + " is neither in the drawing nor one the host defines.");
                return Got::fail;
            });
        }
        if (got != Got::value) return status_of(got);
        std::vector<std::string> layers;
        const std::string what = option == Option::colour ? "colour " + std::to_string(given.colour)
                                                          : "linetype " + given.linetype;
        got = prompter.ask("Layer(s) for " + what + " <" + plan.current + ">: ", [&](const CommandItem& item) {
            if (item.type != SDS_TYPE_STRING) return Got::fail;
            layers = trim(item.text).empty() ? std::vector<std::string>{plan.current} : names_of(item.text);
            if (layers.empty()) return Got::fail;
            for (const std::string& layer : layers) {
                if (!plan.has(*drawing_, layer)) {
                    console_.message("Layer \"" + layer + "\" not found.");
                    return Got::fail;
                }
            }
            return Got::value;
        });
        if (got != Got::value) return status_of(got);
        for (const std::string& layer : layers) {
            LayerLook& look = plan.look(*drawing_, layer);
            if (option == Option::colour) look.colour = given.colour;
            else look.linetype = given.linetype;
        }
    }
    // Enter: the plan carried out.
    for (const std::string& layer : plan.made) drawing_->add_layer(layer);
    for (const auto& [layer, look] : plan.looks) {
        if (!has_linetype(*drawing_, look.linetype)) {
            if (const LinetypeDefinition* type = host_linetype(look.linetype)) {
                drawing_->add_linetype(*type);
                console_.message("Linetype " + type->name + " defined from the host's set.");
            }
        }
        drawing_->set_layer_look(layer, look);
    }
    set_current_layer(plan.current);
    return SDS_NORMAL;
}

}  // namespace hostsim
