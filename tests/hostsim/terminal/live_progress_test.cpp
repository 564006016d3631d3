// The live progress line: drawn only once its delay has passed, at the start
// of a line and with no prompt waiting; cleared for other output and at the
// end; its figures those the module's thread counted.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "hostsim/terminal/live_progress.h"

namespace {

using hostsim::LiveProgress;

// What out gained since the last call.
class Screen {
public:
    std::string fresh() {
        const std::string all = out.str();
        const std::string gained = all.substr(seen_);
        seen_ = all.size();
        return gained;
    }
    std::ostringstream out;

private:
    std::size_t seen_ = 0;
};

TEST(LiveProgress, DrawsCountsAndClearsForOtherOutputAndAtTheEnd) {
    Screen screen;
    LiveProgress progress(&screen.out, std::chrono::seconds(0));
    progress.tick();
    EXPECT_EQ(screen.fresh(), "") << "nothing runs";
    progress.begin("kvimprtz1");
    for (int k = 0; k < 1234; ++k) progress.placed();
    progress.read();
    progress.tick();
    const std::string line = screen.fresh();
    EXPECT_EQ(line.rfind("\rkvimprtz1: 0 s, 1,234 inserts placed (", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 10), " a second)") << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);

    // Other output takes a clean line: blanks over the line, back to its start.
    { const auto held = progress.take_screen(); }
    EXPECT_EQ(screen.fresh(), "\r" + std::string(line.size() - 1, ' ') + "\r");
    { const auto held = progress.take_screen(); }
    EXPECT_EQ(screen.fresh(), "") << "cleared once";

    // Not in the middle of a line the command area left, nor at a prompt.
    progress.set_at_line_start(false);
    progress.tick();
    EXPECT_EQ(screen.fresh(), "");
    progress.set_at_line_start(true);
    progress.pause();
    progress.tick();
    EXPECT_EQ(screen.fresh(), "");
    progress.resume();
    progress.tick();
    const std::string again = screen.fresh();
    EXPECT_NE(again.find("1,234 inserts placed"), std::string::npos) << again;

    progress.end();
    EXPECT_EQ(screen.fresh(), "\r" + std::string(again.size() - 1, ' ') + "\r");
    progress.tick();
    EXPECT_EQ(screen.fresh(), "") << "ended";
}

TEST(LiveProgress, ShowsEntitiesReadWhenNothingIsPlacedAndWaitsForItsDelay) {
    Screen screen;
    LiveProgress soon(&screen.out, std::chrono::seconds(0));
    soon.begin("(getcrd)");
    soon.read();
    soon.tick();
    EXPECT_EQ(screen.fresh().rfind("\r(getcrd): 0 s, 1 entity read (", 0), 0u);
    soon.end();
    screen.fresh();

    LiveProgress late(&screen.out, std::chrono::hours(1));
    late.begin("kvimprtz1");
    late.placed();
    late.tick();
    late.end();
    EXPECT_EQ(screen.fresh(), "") << "a function shorter than the delay shows nothing";
}

TEST(LiveProgress, GroupsDigitsInThrees) {
    const std::pair<long, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-12345, "-12,345"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(hostsim::grouped(count), text);
}

}  // namespace
