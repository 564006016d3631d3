// Reading point nodes back from the drawing: the selection of every point
// node, the insertion point of one, and its attributes in their order
// (number, elevation, description). The one reader that gathering, both
// queries and the numbering of the XYZ import share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/list.h"
#include "host/sds.h"
#include "points/layout.h"

namespace points {

// A description longer than this is given as empty (never cut): the readers
// of exported files hold at most this many characters.
constexpr std::size_t description_limit = 32;

// One survey point as read back from its point node.
struct PointRecord {
    std::int32_t number = 0;  // number attribute's text by the number rule
    double x = 0;             // 10: easting of the KVNODE insert
    double y = 0;             // 20: northing
    double z = 0;             // 30: elevation (the elevation attribute is never read)
    std::string description;  // description attribute's text, empty when too long
    bool long_description = false;  // the attribute's text was longer than description_limit
};

// The selection filter of point nodes: inserts of the KVNODE block. Empty
// when the host has no memory for it.
host::List point_node_filter();

enum class Selection {
    made,    // set is filled
    none,    // the host found no point node (SDS_ERROR)
    failed,  // the host could not select (any other answer, or no filter)
};

// Selects every point node of the drawing (mode "X", the KVNODE filter).
// Only Selection::made fills set; a set not filled is never to be read.
Selection select_all_point_nodes(sds_name set);

// The insertion point (10/20/30) of the insert named insert; nullopt when it
// has none or its data cannot be read.
std::optional<Point3> insertion_of(const sds_name insert);

// The value text of an attribute, viewed where its entity data holds it:
// the data is held with it, so the view is valid while this lives (and
// until it is filled again).
struct AttributeText {
    host::List data;
    std::string_view text;
};

// The value text (group 1) of the entity right after entity, into
// attribute, with next set to that entity; false when there is no next
// entity or it is no ATTRIB with a value (an insert without attributes,
// the last entity, an exploded node).
bool next_attribute(const sds_name entity, sds_name next, AttributeText& attribute);

// The number attribute's text of the point node named insert: the value of
// the ATTRIB right after it, by next_attribute.
bool number_text_of(const sds_name insert, AttributeText& number);

enum class NodeRead {
    read,                // record holds the point
    no_attributes,       // no insertion point, or not followed by its three attributes
    number_out_of_range, // its number text lies outside the 32-bit range
};

// Reads the point node named insert into record. record is to be used only
// when this gives NodeRead::read.
NodeRead read_point_node(const sds_name insert, PointRecord& record);

// The largest point number of all point nodes in the drawing: 0 when there
// is none or every number is 0 or below. A point node without a number
// attribute is passed over. nullopt when the point nodes could not be
// selected or read one by one, so that the largest is not known.
std::optional<std::int32_t> largest_point_number();

}  // namespace points
