// INSERT of a point node block into a drawing that lacks it: the block comes
// from the host's template, the same as a new drawing has, said once; a
// block named by path is still looked up as a file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostsim/commands/command_line.h"
#include "hostsim/runtime/session.h"
#include "support/host_fixture.h"
#include "support/tags.h"

namespace {

using hostsim::Outcome;
using testing_support::HostTest;

class TemplateBlockTest : public HostTest {};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether block name is defined alike in both drawings: header, end and
// every entity.
bool same_block(const hostsim::Drawing& a, const hostsim::Drawing& b, const std::string& name) {
    const hostsim::Block& one = *a.find_block(name);
    const hostsim::Block& other = *b.find_block(name);
    if (!testing_support::same_tags(one.header, other.header) || !testing_support::same_tags(one.end, other.end) ||
        one.entities.size() != other.entities.size())
        return false;
    for (std::size_t k = 0; k < one.entities.size(); ++k) {
        if (!testing_support::same_tags(a.tags(one.entities[k]), b.tags(other.entities[k]))) return false;
    }
    return true;
}

TEST_F(TemplateBlockTest, APointNodeBlockComesFromTheTemplateOnce) {
    start("kvnode\n1,2\n\n\n7\n1.00\nTREE\n"
          "KVNODE\n3,4\n\n\n8\n2.00\n\n"
          "2dnode\n1,2\n\n\n");
    host->set_drawing(std::make_unique<hostsim::Drawing>());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hostsim::run_command_line(host->session(), "INSERT"), Outcome::done) << k;

    const auto made = hostsim::template_drawing();
    const hostsim::Drawing& drawing = host->drawing();
    for (const char* name : {"KVNODE", "2DNODE"}) {
        ASSERT_NE(drawing.find_block(name), nullptr) << name;
        EXPECT_EQ(drawing.find_block(name)->name, name) << "defined under the template's name";
        EXPECT_TRUE(same_block(drawing, *made, name)) << name;
        EXPECT_EQ(count(output(), std::string("Block ") + name + " defined from the host's template."), 1u)
            << output();
    }
    EXPECT_EQ(drawing.find_block(std::string("KVNODE"))->attdefs.size(), 3u);
    // Both KVNODE inserts got their three attributes from the prompts.
    std::vector<std::string> values;
    for (hostsim::EntityId id : drawing.model()) {
        if (testing_support::type_of(host->drawing(), id) == "ATTRIB") {
            values.push_back(std::string(*drawing.text_of(id, hostsim::group::text)));
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"7", "1.00", "TREE", "8", "2.00", ""}));
}

TEST_F(TemplateBlockTest, OtherBlocksAndPathsAreLookedUpAsFiles) {
    start("c:\\lib\\KVNODE\nKVNODE.dxf\nTREE\n");
    host->set_drawing(std::make_unique<hostsim::Drawing>());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hostsim::run_command_line(host->session(), "INSERT"), Outcome::failed) << k;
    EXPECT_EQ(host->drawing().find_block(std::string("KVNODE")), nullptr);
    EXPECT_EQ(output().find("template"), std::string::npos) << output();
    EXPECT_EQ(count(output(), "not found"), 3u) << output();
}

}  // namespace
