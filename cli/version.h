// Which build tavrin-host is: the project's version and the commit it was
// built from, written at build time by cmake/version.cmake.
#pragma once

namespace cli {

// The project's version, "0.1.0": the one of CMakeLists.txt's project().
extern const char* const version;
// The commit, "commit 0123456789ab" (", with local changes" after it when
// the tree differed), or why it is not known.
extern const char* const build;

}  // namespace cli
