// The skeleton of a later drawing, entry by entry.
#include "hostsim/dxf/skeleton.h"

#include <initializer_list>
#include <string>

#include "hostsim/drawing/tags.h"
#include "hostsim/dxf/checks.h"

namespace hostsim::dxf {

namespace {

using Pairs = std::initializer_list<RawTag>;

// Copies the tags to the end of into and leaves those already there, so calls made one after
// another build a section in the order it is written.
void add(RawTags& into, Pairs tags) { into.insert(into.end(), tags.begin(), tags.end()); }

// Hands out handles one by one from first and builds tables and entries that carry them. Each call
// of take moves the counter on, so no two objects made through one Builder share a handle, and the
// order of the calls decides which object gets which number.
class Builder {
public:
    explicit Builder(std::uint64_t first) : next_(first) {}
    std::string take() { return hex(next_++); }
    std::uint64_t next() const { return next_; }

    // A table entry of table: its type, handle, owner and markers, then rest.
    RawTags entry(const FileParts::Table& table, const char* marker, Pairs rest, int handle_code = group::handle,
                  std::string handle = {}) {
        // An empty handle means the entry takes the next free one. A caller that had to know the
        // handle beforehand passes it in, and the counter then stays where it is.
        if (handle.empty()) handle = take();
        RawTags tags{{group::entity_type, table.name}, {handle_code, handle}, {group::owner, handle_of(table)},
                     {group::subclass, "AcDbSymbolTableRecord"}, {group::subclass, marker}};
        add(tags, rest);
        return tags;
    }

    FileParts::Table table(const char* name) {
        FileParts::Table table;
        table.name = name;
        // The handle must stay the first tag, since handle_of reads it from the front to give
        // entries their owner. The flags value is a placeholder until later_skeleton knows how
        // many entries the table has.
        table.head = {{group::handle, take()}, {group::owner, "0"}, {group::subclass, "AcDbSymbolTable"}, {group::flags, "0"}};
        if (table.name == "DIMSTYLE") table.head.push_back({group::subclass, "AcDbDimStyleTable"});
        return table;
    }

    static std::string handle_of(const FileParts::Table& table) { return table.head.front().value; }

private:
    std::uint64_t next_;
};

// The plot settings of a layout: none chosen, the paper in millimetres.
void plot_settings(RawTags& tags, bool model) {
    // Appends only this part of a LAYOUT: the caller writes the object's type, handle and owner
    // before it and the AcDbLayout part after it. Only the 70 value depends on model.
    add(tags, {{100, "AcDbPlotSettings"}, {1, ""}, {4, ""}, {6, ""}, {40, "0.0"}, {41, "0.0"}, {42, "0.0"}, {43, "0.0"},
               {44, "0.0"}, {45, "0.0"}, {46, "0.0"}, {47, "0.0"}, {48, "0.0"}, {49, "0.0"}, {140, "0.0"},
               {141, "0.0"}, {142, "1.0"}, {143, "1.0"}, {70, model ? "1712" : "0"}, {72, "1"}, {73, "0"},
               {74, "5"}, {7, ""}, {75, "16"}, {147, "1.0"}, {148, "0.0"}, {149, "0.0"}});
}

}  // namespace

// Takes 28 handles in a fixed order: with first 1, VPORT gets 1 and its entry 2, LTYPE gets 3 and
// its entries 4 to 6, and so on up to the last ENDBLK, which gets 28, so next_handle is 29.
Skeleton later_skeleton(std::uint64_t first) {
    Builder make(first);
    Skeleton skeleton;
    FileParts::Table vport = make.table("VPORT");
    vport.entries.push_back(make.entry(vport, "AcDbViewportTableRecord",
                                       {{2, "*Active"}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "1.0"},
                                        {12, "0.0"}, {22, "0.0"}, {40, "1000.0"}, {41, "1.34"}}));
    FileParts::Table ltype = make.table("LTYPE");
    for (const char* name : {"ByBlock", "ByLayer", "Continuous"}) {
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        ltype.entries.push_back(make.entry(ltype, "AcDbLinetypeTableRecord",
                                           {{2, name}, {70, "0"}, {3, name == std::string("Continuous") ? "Solid line" : ""},
                                            {72, "65"}, {73, "0"}, {40, "0.0"}}));
    }
    FileParts::Table layer = make.table("LAYER");
    layer.entries.push_back(
        make.entry(layer, "AcDbLayerTableRecord", {{2, "0"}, {70, "0"}, {62, "7"}, {6, "Continuous"}}));
    FileParts::Table style = make.table("STYLE");
    style.entries.push_back(make.entry(style, "AcDbTextStyleTableRecord",
                                       {{2, "Standard"}, {70, "0"}, {40, "0.0"}, {41, "1.0"}, {50, "0.0"}, {71, "0"},
                                        {42, "0.2"}, {3, "txt"}, {4, ""}}));
    FileParts::Table view = make.table("VIEW");
    FileParts::Table ucs = make.table("UCS");
    FileParts::Table appid = make.table("APPID");
    appid.entries.push_back(make.entry(appid, "AcDbRegAppTableRecord", {{2, "ACAD"}, {70, "0"}}));
    FileParts::Table dimstyle = make.table("DIMSTYLE");
    // The entry's handle is written under the DIMSTYLE code instead of the usual one.
    dimstyle.entries.push_back(
        make.entry(dimstyle, "AcDbDimStyleTableRecord", {{2, "Standard"}, {70, "0"}}, group::dimstyle_handle));
    FileParts::Table records = make.table("BLOCK_RECORD");

    // The two spaces: each a record, a layout that names it and that it
    // names, and a BLOCK with its ENDBLK.
    const std::string root = make.take();
    const std::string groups = make.take();
    const std::string layouts = make.take();
    struct Space {
        const char* block;
        const char* layout;
        std::string record, layout_handle;
    };
    // The handles are taken before anything is built from them, because record and layout point at
    // each other: the record's 340 tag needs the layout's handle, and the layout's last 330 tag
    // needs the record's. Model space must come first, as the layouts dictionary and the layout
    // order below go by position.
    Space spaces[] = {{"*Model_Space", "Model", make.take(), make.take()},
                      {"*Paper_Space", "Layout1", make.take(), make.take()}};
    for (const Space& space : spaces) {
        // Passes the handle already set aside for the record; a newly taken one would leave the
        // BLOCK, ENDBLK and layout pointing at nothing.
        records.entries.push_back(make.entry(records, "AcDbBlockTableRecord",
                                             {{2, space.block}, {340, space.layout_handle}}, group::handle, space.record));
        skeleton.space_blocks.push_back({{0, "BLOCK"}, {5, make.take()}, {330, space.record}, {100, "AcDbEntity"},
                                         {8, "0"}, {100, "AcDbBlockBegin"}, {2, space.block}, {70, "0"},
                                         {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {3, space.block}, {1, ""}});
        skeleton.space_blocks.push_back({{0, "ENDBLK"}, {5, make.take()}, {330, space.record}, {100, "AcDbEntity"},
                                         {8, "0"}, {100, "AcDbBlockEnd"}});
    }
    // The tables are copied here, so they must have all their entries by now, and the loop below
    // changes the copies, not the locals.
    skeleton.tables = {vport, ltype, layer, style, view, ucs, appid, dimstyle, records};
    for (FileParts::Table& table : skeleton.tables) {
        for (RawTag& tag : table.head) {
            // The head's count becomes the real one: 3 for LTYPE, 2 for BLOCK_RECORD, 0 for the
            // empty VIEW and UCS.
            if (tag.code == group::flags) tag.value = std::to_string(table.entries.size());
        }
    }

    skeleton.classes = {{2, "CLASSES"}};
    RawTags& objects = skeleton.objects;
    objects = {{2, "OBJECTS"}};
    // Each 3 tag is a key and the 350 after it the handle of the object kept under that key, so
    // the pairs must stay together.
    add(objects, {{0, "DICTIONARY"}, {5, root}, {330, "0"}, {100, "AcDbDictionary"}, {281, "1"}, {3, "ACAD_GROUP"},
                  {350, groups}, {3, "ACAD_LAYOUT"}, {350, layouts}});
    add(objects, {{0, "DICTIONARY"}, {5, groups}, {330, root}, {100, "AcDbDictionary"}, {281, "1"}});
    // The keys are listed with Layout1 before Model, the reverse of spaces, hence index 1 before
    // index 0.
    add(objects, {{0, "DICTIONARY"}, {5, layouts}, {330, root}, {100, "AcDbDictionary"}, {281, "1"}, {3, "Layout1"},
                  {350, spaces[1].layout_handle}, {3, "Model"}, {350, spaces[0].layout_handle}});
    // Counts along with spaces: 0 is Model, which also selects the model plot settings, and 1 is
    // Layout1. The number is written as the layout's 71 value.
    int order = 0;
    for (const Space& space : spaces) {
        add(objects, {{0, "LAYOUT"}, {5, space.layout_handle}, {330, layouts}});
        plot_settings(objects, order == 0);
        add(objects, {{100, "AcDbLayout"}, {1, space.layout}, {70, "1"}, {71, std::to_string(order)}, {10, "0.0"},
                      {20, "0.0"}, {11, "420.0"}, {21, "297.0"}, {12, "0.0"}, {22, "0.0"}, {32, "0.0"}, {14, "0.0"},
                      {24, "0.0"}, {34, "0.0"}, {15, "0.0"}, {25, "0.0"}, {35, "0.0"}, {146, "0.0"}, {13, "0.0"},
                      {23, "0.0"}, {33, "0.0"}, {16, "1.0"}, {26, "0.0"}, {36, "0.0"}, {17, "0.0"}, {27, "1.0"},
                      {37, "0.0"}, {76, "0"}, {330, space.record}});
        ++order;
    }
    // Read only after the last take, so that handles given from here on cannot meet one used
    // above.
    skeleton.next_handle = make.next();
    return skeleton;
}

}  // namespace hostsim::dxf
