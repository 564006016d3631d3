// The index by handle: held against a plain map through adds, removes and
// roll backs, dense handles and handles far above them alike; and the
// drawing keeping it right as entities are appended, replaced and taken back.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <random>

#include "hostsim/drawing/drawing.h"
#include "hostsim/drawing/handles.h"

namespace {

using hostsim::HandleHolder;
using hostsim::HandleIndex;
using Kind = HandleHolder::Kind;

void expect_same(const HandleIndex& index, const std::map<std::uint64_t, HandleHolder>& model,
                 const std::vector<std::uint64_t>& asked) {
    EXPECT_EQ(index.size(), model.size());
    for (const std::uint64_t handle : asked) {
        const auto found = model.find(handle);
        const HandleHolder held = index.find(handle);
        if (found == model.end()) {
            EXPECT_EQ(held.kind, Kind::none) << std::hex << handle;
            continue;
        }
        EXPECT_EQ(held, found->second) << std::hex << handle;
        // What is no entity has a number that leads back to its handle.
        const auto number = index.number_of(handle);
        EXPECT_EQ(number.has_value(), held.kind != Kind::entity) << std::hex << handle;
        if (number) {
            EXPECT_EQ(index.numbered(*number), handle);
        }
    }
}

TEST(HandleIndex, FindsWhatItHoldsThroughAddsRemovesAndRollBacks) {
    // Handles as files give them (dense from 1, a few gaps), some far
    // above the rest, and some in between that the flat table grows over.
    std::mt19937_64 random(21);
    std::vector<std::uint64_t> handles;
    for (std::uint64_t h = 1; h < 3000; ++h) handles.push_back(h);
    for (std::uint64_t k = 0; k < 300; ++k) handles.push_back((std::uint64_t{1} << 40) + k * 977);
    for (std::uint64_t k = 0; k < 300; ++k) handles.push_back(70000 + k * 613);
    handles.push_back(~std::uint64_t{0} - (std::uint64_t{1} << 34));
    std::shuffle(handles.begin() + 3000, handles.end(), random);

    HandleIndex index;
    std::map<std::uint64_t, HandleHolder> model;
    std::vector<std::pair<std::uint64_t, HandleHolder>> others;  // in the order added, as the index numbers them
    std::uint32_t entity = 0;
    for (std::size_t k = 0; k < handles.size(); ++k) {
        const std::uint64_t handle = handles[k];
        const HandleHolder holder = k % 5 == 0 ? HandleHolder{Kind::object, 3, static_cast<std::uint32_t>(k)}
                                               : HandleHolder::entity(entity++);
        ASSERT_TRUE(index.add(handle, holder));
        EXPECT_FALSE(index.add(handle, HandleHolder::entity(999999))) << "a handle held already";
        model[handle] = holder;
        if (holder.kind != Kind::entity) others.emplace_back(handle, holder);
        // Now and then an entity goes, as a roll back takes it.
        if (k % 7 == 3) {
            const std::uint64_t gone = handles[k / 2];
            index.remove(gone, HandleHolder::entity(123456789));  // not its holder: stays
            const auto held = model.find(gone);
            if (held != model.end() && held->second.kind == Kind::entity) {
                index.remove(gone, held->second);
                model.erase(held);
            }
        }
    }
    expect_same(index, model, handles);

    // Taken back to a mark, the later holders that are no entities go.
    const std::size_t kept = others.size() / 3;
    index.truncate(kept);
    for (std::size_t k = kept; k < others.size(); ++k) model.erase(others[k].first);
    expect_same(index, model, handles);
    EXPECT_EQ(index.others(), kept);
    // and their handles can be held again.
    EXPECT_TRUE(index.add(others.back().first, HandleHolder::entity(7)));
}

TEST(HandleIndex, ReadsHandleTexts) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {{"1F", true, 0x1F},     {" 2a ", true, 0x2A}, {"FFFFFFFFFFFFFFFF", true, ~std::uint64_t{0}},
                 {"", false, 0},         {"G1", false, 0},     {"1 2", false, 0},
                 {"10000000000000000", false, 0}};
    for (const auto& c : cases) {
        std::uint64_t value = 0;
        EXPECT_EQ(hostsim::handle_value(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(hostsim::handle_text(0x1F), "1F");
    EXPECT_EQ(hostsim::handle_text(0), "0");
}

TEST(DrawingHandles, FollowAppendsReplacementsEditsAndRollBacks) {
    using hostsim::Tag;
    namespace group = hostsim::group;
    hostsim::Drawing drawing;
    auto line = [](const char* handle) {
        hostsim::TagList tags{Tag::of_text(group::entity_type, "LINE")};
        // An entity of a file, with its handle and owner, or one the host made.
        if (handle != nullptr) tags.push_back(Tag::of_text(group::handle, handle));
        if (handle != nullptr) tags.push_back(Tag::of_text(group::owner, "1F"));
        tags.push_back(Tag::of_text(group::layer, "0"));
        return tags;
    };
    const hostsim::EntityId first = drawing.append(hostsim::model_space, line("2A"));
    const auto mark = drawing.mark();
    const hostsim::EntityId second = drawing.append(hostsim::model_space, line("2B"));
    const hostsim::EntityId plain = drawing.append(hostsim::model_space, line(nullptr));
    EXPECT_EQ(drawing.holder_of("2A"), HandleHolder::entity(first));
    EXPECT_EQ(drawing.holder_of(0x2B), HandleHolder::entity(second));
    EXPECT_FALSE(drawing.handle_of(plain));

    // A replacement that changes the handle moves it; one that drops it
    // forgets it.
    drawing.replace(second, line("3C"));
    EXPECT_EQ(drawing.holder_of(0x2B).kind, Kind::none);
    EXPECT_EQ(drawing.holder_of(0x3C), HandleHolder::entity(second));

    // An edit keeps the entity's handle and owner whatever the list says.
    hostsim::TagList current;
    hostsim::TagViews merged;
    const hostsim::TagList edit{Tag::of_text(group::entity_type, "LINE"), Tag::of_text(group::handle, "99"),
                                Tag::of_text(group::owner, "77"), Tag::of_text(group::layer, "KERB")};
    hostsim::TagViews wanted;
    for (const Tag& tag : edit) wanted.push_back(hostsim::TagView::of(tag));
    ASSERT_TRUE(drawing.modify(first, wanted, current, merged));
    const hostsim::TagList edited = drawing.tags(first);
    EXPECT_EQ(hostsim::find_tag(edited, group::handle)->text, "2A");
    EXPECT_EQ(hostsim::find_tag(edited, group::owner)->text, "1F");
    EXPECT_EQ(hostsim::find_tag(edited, group::layer)->text, "KERB");
    EXPECT_EQ(drawing.holder_of(0x99).kind, Kind::none);
    // and gives none to an entity the host made, which has none until saved.
    ASSERT_TRUE(drawing.modify(plain, wanted, current, merged));
    EXPECT_EQ(hostsim::find_tag(drawing.tags(plain), group::handle), nullptr);
    EXPECT_EQ(hostsim::find_tag(drawing.tags(plain), group::owner), nullptr);

    drawing.roll_back(mark);
    EXPECT_EQ(drawing.holder_of(0x3C).kind, Kind::none);
    EXPECT_EQ(drawing.holder_of(0x2A), HandleHolder::entity(first));
    EXPECT_EQ(drawing.handles().size(), 1u);
}

}  // namespace
