// The DXF vocabulary shared by the module and the host: the group codes of
// the entity lists that sds_entget and sds_entmod speak, and the flag bits
// they carry. Every group code and flag either side names is defined here;
// nowhere else is a group code written as a number.
#pragma once

namespace host {

// DXF group codes.
namespace group {
constexpr int entity_type = 0;         // entity or table entry type; section and table markers
constexpr int text = 1;                // text value: attribute value, TEXT string
constexpr int name = 2;                // name: block of an insert, tag of an attribute, table entry, section
constexpr int prompt = 3;              // attribute definition's prompt; second name
constexpr int description = 3;         // linetype's description
constexpr int font_file = 3;           // text style's font file
constexpr int big_font_file = 4;       // text style's big-font file
constexpr int handle = 5;              // entity handle
constexpr int linetype_name = 6;       // linetype of an entity
constexpr int text_style = 7;          // text style
constexpr int layer = 8;               // layer name
constexpr int variable = 9;            // header variable name
constexpr int first_point = 10;        // insertion point, start point, centre (10/20/30)
constexpr int second_point = 11;       // end point, alignment point (11/21/31)
constexpr int third_point = 12;        // third corner (12/22/32)
constexpr int fourth_point = 13;       // fourth corner (13/23/33)
constexpr int point_y_offset = 10;     // y of a point at its code + 10
constexpr int point_z_offset = 20;     // z of a point at its code + 20
constexpr int thickness = 39;          // thickness
constexpr int height = 40;             // text height
constexpr int real_value = 40;         // a header variable's real value
constexpr int radius = 40;             // circle and arc radius
constexpr int x_scale = 41;            // insert's x scale; relative width of a text
constexpr int y_scale = 42;            // insert's y scale; vertex bulge
constexpr int bulge = 42;              // polyline vertex bulge
constexpr int last_height = 42;        // text style's last height used
constexpr int z_scale = 43;            // insert's z scale
constexpr int pattern_length = 40;     // linetype's total pattern length
constexpr int linetype_scale = 48;     // an entity's own linetype scale
constexpr int dash_length = 49;        // one dash (positive) or gap (negative) of a linetype
constexpr int dash_kind = 74;          // a linetype dash's kind after its length, R2000 and later: 0 a plain dash
constexpr int rotation = 50;           // rotation; start angle of an arc
constexpr int end_angle = 51;          // end angle of an arc
constexpr int colour = 62;             // colour number: 0 by block, 256 by layer, negative for a layer that is off
constexpr int paper_space = 67;        // 1 for an entity of paper space
constexpr int attributes_follow = 66;  // insert: 1 when ATTRIBs and a SEQEND follow; polyline: vertices follow
constexpr int flags = 70;              // flags of a block, attribute, table entry, polyline; header integers
constexpr int generation_flags = 71;   // text style's generation flags (mirrored, upside down)
constexpr int alignment = 72;          // linetype's alignment, 65 ('A')
constexpr int text_align = 72;         // text's horizontal alignment: 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
constexpr int dash_count = 73;         // number of dashes of a linetype
constexpr int text_valign = 73;        // TEXT's vertical alignment: 0 baseline, 1 bottom, 2 middle, 3 top
constexpr int attribute_valign = 74;   // ATTRIB's and ATTDEF's vertical alignment, as 73 of a TEXT
constexpr int hatch_edge = 72;         // a HATCH boundary's edge: 1 line, 2 arc, 3 ellipse, 4 spline; of a polyline boundary, whether it has bulges
constexpr int hatch_style = 75;        // HATCH: 0 odd parity, 1 the outermost area only, 2 islands ignored
constexpr int boundary_flags = 92;     // a HATCH boundary's kind, boundary_flag bits
constexpr int source_count = 97;       // a HATCH boundary's count of source objects, which close it
constexpr int subclass = 100;          // subclass marker
constexpr int control_string = 102;    // start or end of an application's group {...}
constexpr int dimstyle_handle = 105;   // handle of a DIMSTYLE table entry
constexpr int owner = 330;             // from R2000 on: the handle of the owner (a block record, table, dictionary)
constexpr int layout = 340;            // a block record's layout object
constexpr int comment = 999;           // comment line, read and dropped
constexpr int entity_name = -1;        // entity name, made on the fly
constexpr int first_block_entity = -2; // name of a block's first entity
constexpr int xdata = -3;              // start of extended data
constexpr int xdata_text = 1000;       // extended data: text
constexpr int xdata_app = 1001;        // extended data: application name
}  // namespace group

// Flag bits of group 70 in a block header.
namespace block_flag {
constexpr int anonymous = 1;        // an anonymous block
constexpr int has_attributes = 2;   // the block holds attribute definitions
constexpr int external = 4;         // an external reference
}  // namespace block_flag

// Flag bits of group 70 in an attribute definition or an attribute.
namespace attribute_flag {
constexpr int invisible = 1;  // not shown
constexpr int constant = 2;   // fixed value, no prompt and no ATTRIB
constexpr int verify = 4;     // confirmed when entered
constexpr int preset = 8;     // takes its default without a prompt
}  // namespace attribute_flag

// Flag bits of group 70 in a polyline and in its vertices.
namespace polyline_flag {
constexpr int closed = 1;      // the last vertex joins the first
constexpr int three_d = 8;     // a 3D polyline
constexpr int vertex_3d = 32;  // a vertex of a 3D polyline
}  // namespace polyline_flag

// Flag bits of group 70 in a HATCH.
namespace hatch_flag {
constexpr int solid = 1;  // a solid fill, not a pattern
}  // namespace hatch_flag

// Flag bits of group 92, the kind of a HATCH's boundary.
namespace boundary_flag {
constexpr int external = 1;    // an outer boundary
constexpr int polyline = 2;    // a polyline, not edges
constexpr int outermost = 16;  // an island of the outermost level, just inside an outer boundary
}  // namespace boundary_flag

}  // namespace host
