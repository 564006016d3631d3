// Live progress as a person at a terminal sees it: on standard error, and
// only when that is a terminal (a pseudo-terminal made by script(1)); never
// in the transcript on standard output. TAVRIN_PROGRESS_AFTER=0 shows it at
// once rather than after a second, and TAVRIN_PROGRESS_EVERY=0.001 draws it
// each thousandth of a second rather than each tenth, so that a short
// import shows it many times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/cli_support.h"
#include "support/files.h"

namespace {

using cli_support::read_file;

TEST(ProgressCli, ShownOnATerminalsStandardErrorOnlyAndClearedAtTheEnd) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    cli_support::Workplace place;
    std::string points;
    for (int k = 1; k <= 3000; ++k) points += std::to_string(k) + ",1000.5," + std::to_string(k) + ".25,10.125,P\n";
    place.write("big.asc", points);
    place.write("s.scr", "kvimprtz1\nbig.asc\n1\nQUIT\n");
    const std::string host = std::string("'") + TAVRIN_HOST_BINARY + "' --drive-c drive_c --script s.scr --svg s.svg";
    const std::string in_folder = "cd '" + place.folder() + "' && TAVRIN_PROGRESS_AFTER=0 TAVRIN_PROGRESS_EVERY=0.001 ";

    // Standard error a terminal, standard output a file.
    ASSERT_EQ(std::system((in_folder + "script -qfec \"" + host + " >out.txt\" pty.txt >/dev/null 2>&1").c_str()), 0);
    const std::string terminal = read_file(place / "pty.txt");
    const std::string out = read_file(place / "out.txt");
    const auto first = terminal.find("\rkvimprtz1: ");
    ASSERT_NE(first, std::string::npos) << terminal;
    const auto last = terminal.rfind("\rkvimprtz1: ");
    const auto line_end = terminal.find('\r', last + 1);
    ASSERT_NE(line_end, std::string::npos);
    const std::string line = terminal.substr(last, line_end - last);
    EXPECT_NE(line.find(" inserts placed ("), std::string::npos) << line;
    // Cleared when the import ends: blanks over it, then the next output.
    EXPECT_EQ(terminal.compare(line_end, line.size() + 1, "\r" + std::string(line.size() - 1, ' ') + "\r"), 0)
        << terminal.substr(last, 400);
    EXPECT_NE(terminal.find("\rWriting s.svg: "), std::string::npos) << "the picture's write too";
    EXPECT_NE(out.find("Picture saved to s.svg"), std::string::npos);
    EXPECT_EQ(testing_support::xmllint_complaints(place / "s.svg"), "");
    EXPECT_EQ(out.find('\r'), std::string::npos) << "nothing of it in the transcript";
    EXPECT_EQ(out.find("inserts placed"), std::string::npos);

    // Standard error a file: none at all.
    ASSERT_EQ(std::system((in_folder + host + " >out.txt 2>err.txt").c_str()), 0);
    EXPECT_EQ(read_file(place / "err.txt"), "");
    EXPECT_EQ(read_file(place / "out.txt").find('\r'), std::string::npos);
}

}  // namespace
