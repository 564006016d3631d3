// Point nodes in test drawings.
#include "support/nodes.h"

#include <gtest/gtest.h>

#include "host/sds.h"

namespace testing_support {

using hostsim::Tag;

// Fills test drawings in two ways: point nodes go through the host's INSERT command, while bare
// nodes and block definitions are appended directly as tag lists. The direct way allows entities
// that lack the parts a query looks for.
void place_node(hostsim::Host& host, const std::string& number, double x, double y, double z,
                const std::string& elevation, const std::string& description) {
    host.within_invocation([&] {
        const double at[3] = {x, y, z};
        ASSERT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_POINT3D, at,
                              SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, number.c_str(),
                              SDS_TYPE_STRING, elevation.c_str(), SDS_TYPE_STRING, description.c_str(), SDS_TYPE_END),
                  SDS_NORMAL);
    });
}

void append_bare_node(hostsim::Drawing& drawing, std::optional<At> at) {
    hostsim::TagList tags = {Tag::of_text(0, "INSERT"), Tag::of_text(8, "0"), Tag::of_text(2, "KVNODE")};
    // Without a value the node has no group 10 at all, which differs from a node at the origin.
    if (at) tags.push_back(Tag::of_point(10, at->x, at->y, at->z));
    drawing.append(hostsim::model_space, tags);
}

void define_symbol(hostsim::Drawing& drawing, const std::string& name, const hostsim::TagList& member) {
    const std::int32_t block = drawing.add_block(
        name, {Tag::of_text(0, "BLOCK"), Tag::of_text(8, "0"), Tag::of_text(2, name), Tag::of_int(70, 0),
               Tag::of_point(10, 0, 0, 0)},
        {Tag::of_text(0, "ENDBLK"), Tag::of_text(8, "0")});
    // The member goes into the new block through the index add_block() returned, where
    // append_bare_node() uses model space.
    drawing.append(block, member);
}

}  // namespace testing_support
