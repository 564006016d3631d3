// Fuzz target for the pictures: a DXF drawing, loaded as the host loads
// it, written as the SVG picture and as the viewer page. What must hold:
// - the SVG is well-formed XML; every number in its attributes is finite
//   and within a browser's single precision; its view box has an area;
// - the page's data is valid JSON (valid UTF-8 in its strings) with
//   finite numbers, ending where the page's first "</script>" stands;
// - the work is bounded: each picture is within a fixed multiple of the
//   drawing's own DXF text, and what the SVG's inserts and its blocks'
//   definitions draw, counted from the SVG itself (each element at the
//   depth of <use> it is drawn through), is within the picture's budget.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "hostsim/dxf/dxf.h"
#include "hostsim/pictures/html.h"
#include "hostsim/pictures/scene.h"
#include "hostsim/pictures/svg.h"

namespace {

void require(bool holds, const char* what) { fuzz_support::require(holds, "picture fuzz", what); }

// Each picture is at most this many times the drawing's DXF text, and a
// little more.
constexpr std::size_t growth = 64;
constexpr std::size_t slack = 64 * 1024;

std::string_view attribute_name(const xmlAttr* attribute) { return reinterpret_cast<const char*>(attribute->name); }

std::string value_of(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Every number of an attribute's value: finite and within single precision.
void check_numbers(const std::string& value) {
    const char* at = value.c_str();
    while (*at != '\0') {
        if ((*at >= '0' && *at <= '9') || *at == '.') {
            char* end = nullptr;
            const double number = std::strtod(at, &end);
            require(end > at, "an attribute number does not read");
            require(std::isfinite(number) && std::fabs(number) <= 3.4e38, "an attribute number beyond single precision");
            at = end;
        } else {
            require(!(at[0] == 'n' && at[1] == 'a' && at[2] == 'n') && !(at[0] == 'i' && at[1] == 'n' && at[2] == 'f'),
                    "an attribute holds nan or inf");
            ++at;
        }
    }
}

// What the <use> elements draw, as the writer's budget counts it: each
// element of a group drawn at depth d costs d, a <use> also what its group
// costs a level deeper.
class MemberCount {
public:
    explicit MemberCount(xmlNode* root) { index(root); }

    std::uint64_t of_group(xmlNode* group, std::uint64_t depth) {
        const auto known = counted_.find({group, depth});
        if (known != counted_.end()) return known->second;
        require(open_.insert(group).second, "the SVG's <use> references go round");
        std::uint64_t count = 0;
        for (xmlNode* child = group->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            count = std::min(hostsim::BlockPlan::member_limit, count + depth + of_use(child, depth + 1));
        }
        counted_[{group, depth}] = count;
        open_.erase(group);
        return count;
    }

    // What a <use> draws at depth of the group it refers to (0 for
    // anything else).
    std::uint64_t of_use(xmlNode* node, std::uint64_t depth) {
        if (std::string_view(reinterpret_cast<const char*>(node->name)) != "use") return 0;
        xmlChar* href = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("href"),
                                     reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xlink"));
        const std::string target = href ? reinterpret_cast<const char*>(href) : "";
        xmlFree(href);
        require(target.size() > 1 && target[0] == '#', "a <use> refers to no group");
        const auto found = groups_.find(target.substr(1));
        require(found != groups_.end(), "a <use> refers to a group that is not there");
        return of_group(found->second, depth);
    }

private:
    void index(xmlNode* node) {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string id = value_of(node, "id");
            if (!id.empty()) require(groups_.emplace(id, node).second, "two elements share an id");
            index(node->children);
        }
    }

    std::map<std::string, xmlNode*> groups_;
    std::map<std::pair<xmlNode*, std::uint64_t>, std::uint64_t> counted_;
    std::set<xmlNode*> open_;  // the groups being counted
};

void check_svg(const std::string& svg, const hostsim::Drawing& drawing) {
    xmlDoc* document = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    require(document != nullptr, "the SVG is not well-formed XML");
    xmlNode* root = xmlDocGetRootElement(document);
    std::uint64_t drawn = 0;
    MemberCount members(root);
    // Depth first over every element: its attributes' numbers, and the
    // members the inserts of model space draw.
    std::vector<xmlNode*> stack{root};
    while (!stack.empty()) {
        xmlNode* node = stack.back();
        stack.pop_back();
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            if (attribute_name(attribute) == "font-family") continue;
            check_numbers(value_of(node, reinterpret_cast<const char*>(attribute->name)));
        }
        // A block's definition costs what it draws, once: a browser builds it
        // whether or not anything uses it.
        const std::string id = value_of(node, "id");
        if (!id.empty() && id[0] == 'b') drawn += members.of_group(node, 1);
        if (value_of(node, "transform") == "scale(1,-1)") {
            for (xmlNode* child = node->children; child != nullptr; child = child->next) {
                if (child->type == XML_ELEMENT_NODE) drawn += members.of_use(child, 1);
            }
        }
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) stack.push_back(child);
        }
    }
    double box[4] = {0, 0, 0, 0};
    const std::string view = value_of(root, "viewBox");
    require(std::sscanf(view.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4,
            "the SVG has no view box");
    require(box[2] > 0 && box[3] > 0, "the SVG's view box has no area");
    require(drawn <= hostsim::member_budget(drawing), "the SVG's inserts draw more than its budget");
    xmlFreeDoc(document);
}

void check_page(const std::string& page) {
    const std::string start = "<script type=\"application/json\" id=\"drawing\">\n";
    const auto from = page.find(start);
    require(from != std::string::npos, "the page has no data");
    const auto to = page.find("</script>", from);
    require(to != std::string::npos, "the page's data does not end");
    const std::string_view data(page.data() + from + start.size(), to - from - start.size());
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(data);
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        require(false, "the page's data is not valid JSON");
    }
    require(json.is_object() && json["extent"].size() == 4 && json["notes"].is_array(), "the page's data lacks its parts");
    // Every number finite, walking with a stack of our own.
    std::vector<const nlohmann::json*> stack{&json};
    while (!stack.empty()) {
        const nlohmann::json* value = stack.back();
        stack.pop_back();
        if (value->is_number_float()) require(std::isfinite(value->get<double>()), "a number in the page is not finite");
        if (value->is_structured()) {
            for (const auto& inner : *value) stack.push_back(&inner);
        }
    }
    require(json["extent"][2].get<double>() >= json["extent"][0].get<double>() &&
                json["extent"][3].get<double>() >= json["extent"][1].get<double>(),
            "the page's extent is upside down");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto drawing = hostsim::read_dxf(text, "fuzz.dxf", error);
    if (!drawing) return 0;
    const std::size_t bound = growth * hostsim::dxf_text(*drawing).size() + slack;
    const std::string svg = hostsim::svg_text(*drawing);
    require(svg.size() <= bound, "the SVG grows past its bound");
    check_svg(svg, *drawing);
    const std::string page = hostsim::html_text(*drawing, "fuzz");
    require(page.size() <= bound + hostsim::viewer_script().size(), "the page grows past its bound");
    check_page(page);
    return 0;
}
