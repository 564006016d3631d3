# What cmake --install puts where. On Linux the GNU layout: tavrin-host in
# bin/; the module and the host runtime in the private folder lib/tavrin/,
# where tavrin-host finds the runtime by its RUNPATH and the module by the
# same path relative to its own folder; the manual page in share/man/man1/;
# the README, the changelog, the licence and the examples in
# share/doc/tavrin/. On Windows one flat folder, as the zip holds it:
# tavrin-host.exe with the two DLLs beside it, the documents, examples/.
if(WIN32)
  set(TAVRIN_INSTALL_BINDIR .)
  set(TAVRIN_INSTALL_MODULEDIR .)
  set(TAVRIN_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(TAVRIN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TAVRIN_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/tavrin)
  set(TAVRIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# The module's folder as tavrin-host sees it from its own.
file(RELATIVE_PATH TAVRIN_MODULE_FOLDER /root/${TAVRIN_INSTALL_BINDIR} /root/${TAVRIN_INSTALL_MODULEDIR})
if(TAVRIN_MODULE_FOLDER STREQUAL "")
  set(TAVRIN_MODULE_FOLDER .)
endif()
target_compile_definitions(tavrin-host PRIVATE TAVRIN_MODULE_FOLDER="${TAVRIN_MODULE_FOLDER}")
if(NOT WIN32)
  set_target_properties(tavrin-host PROPERTIES INSTALL_RPATH "$ORIGIN/${TAVRIN_MODULE_FOLDER}")
endif()

install(TARGETS tavrin-host RUNTIME DESTINATION ${TAVRIN_INSTALL_BINDIR})
# The runtime's import library (Windows) is for building against it, which
# nothing installed does.
install(TARGETS tavrin_hostsim
  RUNTIME DESTINATION ${TAVRIN_INSTALL_BINDIR}
  LIBRARY DESTINATION ${TAVRIN_INSTALL_MODULEDIR}
  ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(TARGETS tavrin LIBRARY DESTINATION ${TAVRIN_INSTALL_MODULEDIR})
# The README, the changelog and the licence: on Linux as Debian names them,
# the changelog compressed as changelog.gz and the licence in the
# machine-readable copyright file (cmake/package.cmake writes it).
install(FILES README.md DESTINATION ${TAVRIN_INSTALL_DOCDIR})
if(WIN32)
  install(FILES CHANGELOG.md LICENSE DESTINATION ${TAVRIN_INSTALL_DOCDIR})
endif()
# What the README's example and the demo session use, and road_survey.py,
# which writes road surveys with their true strings to try the linework on;
# generate.py writes them in the source tree and has no use beside an
# installed copy.
install(DIRECTORY examples/ DESTINATION ${TAVRIN_INSTALL_DOCDIR}/examples
  PATTERN generate.py EXCLUDE)

# The version's entry in CHANGELOG.md: the first, "## VERSION (YYYY-MM-DD)",
# which must be this version; its date is the manual's and the packages'.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md TAVRIN_CHANGELOG_ENTRIES REGEX "^## ")
list(GET TAVRIN_CHANGELOG_ENTRIES 0 entry)
if(NOT entry MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's first entry is \"${entry}\": it must be \"## ${PROJECT_VERSION} (YYYY-MM-DD)\", "
                      "the version of project() in CMakeLists.txt, saying what it brings")
endif()
set(TAVRIN_RELEASE_DATE ${CMAKE_MATCH_2})

# The manual page, docs/tavrin-host.1.in with the version, the date and the
# installed folders filled in (tests/cli/check_manual.py holds it against
# --help), and the changelog, both compressed as Debian has them. Linux
# only: Windows has no manual pages.
if(NOT WIN32)
  set(TAVRIN_MANUAL_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/tavrin)
  set(TAVRIN_MANUAL_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/tavrin-host.1)
  configure_file(docs/tavrin-host.1.in ${page} @ONLY)
  find_program(TAVRIN_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${TAVRIN_GZIP} -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page")
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${TAVRIN_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md > ${changelog}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    COMMENT "Compressing the changelog")
  add_custom_target(tavrin_manual ALL DEPENDS ${page}.gz ${changelog})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${changelog} DESTINATION ${TAVRIN_INSTALL_DOCDIR})
endif()
