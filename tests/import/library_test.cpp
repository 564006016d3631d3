// Loading the description library: words in file order whatever separates
// them, repeated words kept, overlong words left out with a message, and a
// missing file reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/library.h"
#include "support/files.h"
#include "support/host_fixture.h"

namespace {

using testing_support::HostTest;

// Each test calls start() first and then load(), which writes its text to a file, reads that file
// through the loader and hands back the result for the test to compare. An empty optional means
// the load failed, while a file without words gives a library with no entries. Messages go to the
// host's output, which keeps growing through a test, so a test that loads several files must cut
// off the earlier text before it counts anything.
class LibraryTest : public HostTest {
protected:
    // Loads a library file holding content inside an invocation.
    std::optional<importing::DescriptionLibrary> load(const std::string& content) {
        const testing_support::TempFolder folder("tavrin-library");
        folder.write("kvdestd.lbr", content);
        // Declared outside the lambda and filled by reference, so the result outlives the
        // invocation.
        std::optional<importing::DescriptionLibrary> library;
        host->within_invocation([&] { library = importing::load_description_library(folder / "kvdestd.lbr"); });
        return library;
    }
};

TEST_F(LibraryTest, ReadsWordsInFileOrderWhateverSeparatesThem) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* content;
        Words entries;
    };
    // An empty or blank file is a valid library with no entries, and the last word counts even
    // without a line end. TREE and tree stay apart, and the 32-character word is the longest that
    // is kept.
    const Case cases[] = {
        {"", {}},
        {" \n\t\r\n  ", {}},
        {"TREE\nMH\nFH\n", {"TREE", "MH", "FH"}},
        {"TREE\nMH\nFH", {"TREE", "MH", "FH"}},
        {"TREE MH\tFH", {"TREE", "MH", "FH"}},
        {"\r\n  TREE\r\n\r\nMH  \t FH\r\n", {"TREE", "MH", "FH"}},
        {"TREE\nTREE\ntree\nMH.STORM\n", {"TREE", "TREE", "tree", "MH.STORM"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}},
    };
    start();
    for (const Case& c : cases) {
        const auto library = load(c.content);
        ASSERT_TRUE(library.has_value());
        EXPECT_EQ(library->entries, c.entries) << '"' << c.content << '"';
    }
    // Output of all eight loads is searched at once: even the empty file must not be reported as
    // one that can't be opened.
    EXPECT_EQ(output().find("Can't open"), std::string::npos);
}

TEST_F(LibraryTest, MatchesCountEqualEntriesExactly) {
    start();
    const auto library = load("TREE\nMH\nTREE\ntree\nMH.STORM\n");
    ASSERT_TRUE(library.has_value());
    // TREE stands first and third in the file; tree differs in case and is not counted, which
    // leaves 2.
    EXPECT_EQ(library->matches("TREE"), 2);
    EXPECT_EQ(library->matches("MH"), 1);
    // The trailing blank is part of the text compared, so nothing is trimmed before matching.
    EXPECT_EQ(library->matches("TREE "), 0);
    EXPECT_EQ(library->matches("FH"), 0);
    EXPECT_EQ(library->matches(""), 0);
}

TEST_F(LibraryTest, LeavesOutWordsLongerThanAnEntryWithAMessage) {
    start();
    // One character over the limit of 32, the shortest word that is left out.
    const std::string long_word(33, 'W');
    const auto library = load("TREE\n" + long_word + "\nMH\n");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->entries, (std::vector<std::string>{"TREE", "MH"}));
    EXPECT_EQ(library->matches(long_word), 0);
    EXPECT_NE(output().find("\nDescription library word \"" + long_word +
                            "\" is longer than 32 characters and is ignored."),
              std::string::npos);
}

// A library of 200,000 overlong words printed 200,000 messages.
TEST_F(LibraryTest, NamesTheFirstTwentyOverlongWordsAndThenGivesTheirTotal) {
    struct Case {
        int words;
        int named;
        const char* total;  // "" when none is given
    };
    // Twenty words are all named and need no total. With 21 the total appears, and it counts every
    // overlong word, 21, rather than the one left unnamed.
    const Case cases[] = {
        {20, 20, ""},
        {21, 20, "\n21 description library words were longer than 32 characters and were ignored."},
        {200000, 20, "\n200000 description library words were longer than 32 characters and were ignored."},
    };
    start();
    for (const Case& c : cases) {
        // The output still holds the messages of the earlier cases, so only text from this
        // position on belongs to this one.
        const std::size_t before = output().size();
        std::string content = "TREE\n";
        // The number makes each word at least 33 characters long and different from the others, so
        // the message for the first can be told apart.
        for (int k = 0; k < c.words; ++k) content += std::string(32, 'W') + std::to_string(k) + "\n";
        const auto library = load(content + "MH\n");
        ASSERT_TRUE(library.has_value());
        // MH follows the overlong words, so reading has to go on after the naming stops.
        EXPECT_EQ(library->entries, (std::vector<std::string>{"TREE", "MH"}));
        const std::string text = output().substr(before);
        int named = 0;
        for (auto at = text.find("is longer than 32 characters and is ignored."); at != std::string::npos;
             at = text.find("is longer than 32 characters and is ignored.", at + 1))
            ++named;
        EXPECT_EQ(named, c.named) << c.words;
        EXPECT_NE(text.find("\"" + std::string(32, 'W') + "0\""), std::string::npos) << "the first is named";
        if (*c.total == '\0') {
            EXPECT_EQ(text.find("were ignored"), std::string::npos) << c.words;
        } else {
            EXPECT_NE(text.find(c.total), std::string::npos) << c.words;
        }
    }
}

TEST_F(LibraryTest, AMissingFileIsReported) {
    start();
    std::optional<importing::DescriptionLibrary> library;
    host->within_invocation([&] { library = importing::load_description_library("/nonexistent/kvdestd.lbr"); });
    // No value at all, unlike the empty library that an empty file gives.
    EXPECT_FALSE(library.has_value());
    EXPECT_NE(output().find("\nCan't open description file. Command Terminates."), std::string::npos);
}

}  // namespace
