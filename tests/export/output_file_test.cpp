// The module's output files: how an export or report replaces what is at
// its name, and the temporary files of killed runs.
#include <gtest/gtest.h>

#include <string>

#include "export/output_file.h"
#include "support/files.h"
#include "support/replace_cases.h"

namespace {

// Opens, prints and commits in one step, giving back an empty text on success or else the error.
// The shared checks call it as the way to write a file.
std::string export_with_output_file(const std::string& path, const std::string& text) {
    exporting::OutputFile file;
    std::string error;
    if (!file.open(path, error)) return error;
    // Passed as an argument and not as the format, so a percent sign in the text is written as it
    // stands.
    file.print("%s", text.c_str());
    return file.commit(error) ? "" : error;
}

class ExportReplaces : public ::testing::TestWithParam<testing_support::ReplaceCase> {};

TEST_P(ExportReplaces, AsTheRuleSays) {
    testing_support::TempFolder folder;
    testing_support::check_replace_case(GetParam(), folder.path().string(), export_with_output_file);
}

// Names each case after its table entry, so a failing replacement rule can be read from the test's
// name.
INSTANTIATE_TEST_SUITE_P(Cases, ExportReplaces, ::testing::ValuesIn(testing_support::replace_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, AnExportRemovesTheTemporaryFilesOfItsTargetLeftByEndedProcesses) {
    testing_support::TempFolder folder;
    testing_support::check_stale_temporaries_removed(folder.path().string(), export_with_output_file);
}

TEST(OutputFile, AnExportOverAnotherUsersFileLeavesItTheirs) {
    testing_support::TempFolder folder;
    testing_support::check_owner_kept(folder.path().string(), export_with_output_file);
}

}  // namespace
