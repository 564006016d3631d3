// The colours and linetypes of the pictures: the indexed colours as drawn
// on a light or a dark ground, and the layer and linetype tables of a drawing read
// once, so that each entity's pen is resolved by layer, by block or as its
// own.
#include "hostsim/pictures/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "hostsim/drawing/file_parts.h"

namespace hostsim {

namespace {

// The result is a view into the caller's text, so it lasts no longer than that text. A carriage
// return is dropped at the back alone, where a CRLF line ending leaves one.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Accepts the text only if all of it is one finite number. On false, value may already have been
// overwritten: "12abc" leaves 12 in it, so callers must test the result first.
bool raw_number(std::string_view text, double& value) {
    text = trimmed(text);
    // std::from_chars takes a minus sign but not a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool raw_integer(std::string_view text, std::int64_t& value) {
    double real = 0;
    // The limit is tested before the cast, which would be undefined for a real too large for the
    // integer. A fraction is cut towards zero, so "7.9" gives 7.
    if (!raw_number(text, real) || std::fabs(real) > 1e9) return false;
    value = static_cast<std::int64_t>(real);
    return true;
}

// The colours 10 to 249: 24 hues 15 degrees apart, each in five shades,
// full and half saturated in turn.
Rgb hue_colour(int index) {
    static const double levels[5] = {255, 165, 127, 76, 38};
    // The last digit picks the shade: its half selects the level, and an odd digit halves the
    // saturation. The tens pick the hue. Index 30 has level 255, full saturation and hue 30, so
    // sector 0 with fraction 0.5; r is 255, g is 127.5 cut to 127 and b is 0, giving 0xff7f00.
    const int offset = index % 10;
    const double value = levels[offset / 2];
    const double saturation = offset % 2 == 0 ? 1.0 : 0.5;
    const double hue = (index / 10 - 1) * 15.0;
    const int sector = static_cast<int>(hue / 60);
    const double fraction = hue / 60 - sector;
    // Within a sector one channel stays at value, one at the floor p, and the third falls (q) or
    // rises (t) with the fraction.
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * fraction);
    const double t = value * (1 - saturation * (1 - fraction));
    double r = value, g = t, b = p;
    switch (sector) {
        case 0: r = value; g = t; b = p; break;
        case 1: r = q; g = value; b = p; break;
        case 2: r = p; g = value; b = t; break;
        case 3: r = p; g = q; b = value; break;
        case 4: r = t; g = p; b = value; break;
        default: r = value; g = p; b = q; break;
    }
    return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

}  // namespace

// Indexes outside 1 to 255 give black. So does 7, whose real colour depends on the ground and is
// settled in shown_colour.
Rgb indexed_colour(int index) {
    static const Rgb first[10] = {0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                  0x0000ff, 0xff00ff, 0x000000, 0x808080, 0xc0c0c0};
    static const Rgb greys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xbebebe, 0xffffff};
    if (index >= 1 && index <= 9) return first[index];
    if (index >= 10 && index <= 249) return hue_colour(index);
    if (index >= 250 && index <= 255) return greys[index - 250];
    return 0;
}

std::string colour_text(Rgb colour) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "#000000";
    // Digits are filled from the right: k = 0 puts the lowest four bits at position 6, and
    // position 0 keeps the '#'.
    for (int k = 0; k < 6; ++k) text[static_cast<std::size_t>(6 - k)] = digits[(colour >> (4 * k)) & 0xf];
    return text;
}

Rgb ground_colour(Ground ground) { return ground == Ground::dark ? 0x101214 : 0xffffff; }

namespace {

double channel_light(Rgb colour, int shift) {
    // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light, not of
    // stored channel values.
    const double c = ((colour >> shift) & 0xff) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance, 0 for black to 1 for white.
double luminance(Rgb colour) {
    return 0.2126 * channel_light(colour, 16) + 0.7152 * channel_light(colour, 8) + 0.0722 * channel_light(colour, 0);
}

// The order of the arguments doesn't matter. The ratio runs from 1 for equal luminance to 21 for
// black on white, and the 0.05 keeps the divisor above zero for black.
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// colour moved a fraction t of the way to target, channel by channel.
Rgb mix(Rgb colour, Rgb target, double t) {
    Rgb out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double c = (colour >> shift) & 0xff, g = (target >> shift) & 0xff;
        out |= static_cast<Rgb>(std::lround(c + (g - c) * t)) << shift;
    }
    return out;
}

}  // namespace

Rgb shown_colour(int index, Ground ground) {
    const Rgb back = ground_colour(ground);
    // Colour 7 is the full opposite of the ground, so it skips the search below.
    if (index == 7) return ground == Ground::dark ? 0xffffff : 0x000000;
    const Rgb colour = indexed_colour(index);
    // Towards black on the light ground, towards white on the dark one, in
    // twentieths, until it stands out.
    const Rgb target = ground == Ground::dark ? 0xffffff : 0x000000;
    for (int step = 0; step <= 20; ++step) {
        const Rgb shown = mix(colour, target, step / 20.0);
        // Step 0 is the colour itself, so one that already stands out is unchanged. Yellow (2) on
        // white starts at a contrast of about 1.07 and first passes 3 at step 8, as 0x999900.
        if (contrast(shown, back) >= 3) return shown;
    }
    return target;
}

Styles::Styles(const Drawing& drawing) {
    for (const std::string& name : drawing.layers()) {
        // For names that differ only in case, the first keeps the index, yet each still gets its
        // own entry, so positions in layers_ follow the drawing's list.
        layer_index_.emplace(upper(name), layers_.size());
        Layer layer;
        layer.name = name;
        layers_.push_back(std::move(layer));
    }
    const auto scale = drawing.variables().find("LTSCALE");
    // Any other LTSCALE is ignored and ltscale_ keeps its default.
    if (scale != drawing.variables().end() && scale->second.kind == Kind::real && std::isfinite(scale->second.real) &&
        scale->second.real > 0) {
        ltscale_ = scale->second.real;
    }
    const FileParts* parts = drawing.file_parts().get();
    if (parts != nullptr) read_tables(*parts);
    // Then what the host itself defined and set.
    for (const LinetypeDefinition& own : drawing.linetypes()) add_linetype(Linetype{upper(own.name), own.pattern});
    // This runs last so that a look overrides what the file's LAYER table gave, and after every
    // linetype is added, because linetype_index finds just those already there. Whether the layer
    // is hidden is left as read.
    for (const std::string& name : drawing.layers()) {
        const LayerLook* look = drawing.layer_look(name);
        if (look == nullptr) continue;
        const auto found = layer_index_.find(upper(name));
        if (found == layer_index_.end()) continue;
        Layer& layer = layers_[found->second];
        layer.colour = look->colour >= 1 && look->colour <= 255 ? look->colour : 7;
        layer.linetype = linetype_index(look->linetype);
    }
}

void Styles::add_linetype(Linetype type) {
    // A pattern of nothing but gaps or dots draws as continuous.
    const bool dashed = std::any_of(type.pattern.begin(), type.pattern.end(), [](double d) { return d < 0; });
    // An empty pattern is what linetype_index takes as the sign of a continuous line.
    if (!dashed) type.pattern.clear();
    if (type.name.empty()) return;
    // The index is taken before the push_back, so it is that of the new entry. A name already
    // present keeps its first definition. Names must arrive in upper case, as lookups use upper().
    linetype_index_.try_emplace(type.name, static_cast<int>(linetypes_.size()));
    linetypes_.push_back(std::move(type));
}

void Styles::read_tables(const FileParts& parts) {
    // Linetypes first: layers name theirs.
    for (const FileParts::Table& table : parts.tables) {
        if (upper(table.name) != "LTYPE") continue;
        for (const RawTags& entry : table.entries) {
            Linetype type;
            for (const RawTag& raw : entry) {
                double length = 0;
                if (raw.code == group::name && type.name.empty()) type.name = upper(trimmed(raw.value));
                if (raw.code == group::dash_length && raw_number(raw.value, length)) type.pattern.push_back(length);
            }
            add_linetype(std::move(type));
        }
    }
    for (const FileParts::Table& table : parts.tables) {
        if (upper(table.name) != "LAYER") continue;
        for (const RawTags& entry : table.entries) {
            std::string name;
            Layer layer;
            std::string given;
            for (const RawTag& raw : entry) {
                std::int64_t number = 0;
                if (raw.code == group::name && name.empty()) {
                    given = std::string(trimmed(raw.value));
                    name = upper(given);
                }
                if (raw.code == group::colour && raw_integer(raw.value, number)) {
                    // A negative colour number hides the layer while its magnitude still gives the
                    // colour: -3 is hidden with colour 3. The "or" keeps a flag read earlier in
                    // the entry.
                    layer.hidden = layer.hidden || number < 0;
                    number = number < 0 ? -number : number;
                    layer.colour = number >= 1 && number <= 255 ? static_cast<int>(number) : 7;
                }
                if (raw.code == group::flags && raw_integer(raw.value, number) && (number & 1) != 0) layer.hidden = true;
                if (raw.code == group::linetype_name) layer.linetype = linetype_index(trimmed(raw.value));
            }
            if (name.empty()) continue;
            const auto known = layer_index_.find(name);
            if (known == layer_index_.end()) {
                layer.name = given;
                layer_index_.emplace(name, layers_.size());
                layers_.push_back(std::move(layer));
            } else {
                // The entry replaces the listed layer at the same index, keeping the spelling from
                // the drawing's list.
                layer.name = layers_[known->second].name;
                layers_[known->second] = std::move(layer);
            }
        }
    }
}

// An unknown name and a linetype without dashes both come back as continuous, so any other result
// indexes a pattern with at least one gap.
int Styles::linetype_index(std::string_view name) const {
    const auto found = linetype_index_.find(upper(name));
    if (found == linetype_index_.end()) return continuous;
    return linetypes_[static_cast<std::size_t>(found->second)].pattern.empty() ? continuous : found->second;
}

Pen Styles::pen(std::string_view layer_name, const std::int64_t* colour, std::string_view linetype, double own_scale,
                bool in_block) const {
    Pen pen;
    static const Layer unlisted;
    const auto found = layer_index_.find(upper(trimmed(layer_name)));
    const Layer& layer = found != layer_index_.end() ? layers_[found->second] : unlisted;
    // A block member on layer 0 takes its look from the insert: its colour and linetype by layer
    // become by block, it has no layer index, and layer 0 being hidden doesn't hide it.
    const bool inherits = in_block && trimmed(layer_name) == "0";
    pen.hidden = layer.hidden && !inherits;
    pen.layer = inherits || found == layer_index_.end() ? -1 : static_cast<int>(found->second);
    // No colour, 256 and anything out of range mean by layer; 0 means by block, which outside a
    // block falls back to 7.
    if (colour == nullptr || *colour == 256 || *colour < 0 || *colour > 256) {
        pen.colour = inherits ? by_block : layer.colour;
    } else if (*colour == 0) {
        pen.colour = in_block ? by_block : 7;
    } else {
        pen.colour = static_cast<int>(*colour);
    }
    linetype = trimmed(linetype);
    if (linetype.empty() || same_upper(linetype, "BYLAYER")) {
        pen.linetype = inherits ? linetype_by_block : layer.linetype;
    } else if (same_upper(linetype, "BYBLOCK")) {
        pen.linetype = in_block ? linetype_by_block : continuous;
    } else {
        pen.linetype = linetype_index(linetype);
    }
    // The two scales multiply: 2 for the drawing and 0.5 for the entity give 1. An entity scale
    // that isn't finite and positive counts as 1.
    pen.linetype_scale = ltscale_ * (std::isfinite(own_scale) && own_scale > 0 ? own_scale : 1);
    return pen;
}

}  // namespace hostsim
