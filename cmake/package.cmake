# The packages, made by CPack from the install rules (scripts/package builds
# both): on Linux a Debian package of the host and the module, whose
# dependencies dpkg-shlibdeps reads from the binaries; on Windows a zip of
# the one folder, which runs from wherever it is unpacked.
set(TAVRIN_PACKAGE_MAINTAINER "tavrin maintainers <maintainers@tavrin.invalid>" CACHE STRING
    "The Maintainer of the Debian package: name and address of whoever hands it on")

set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "the tavrin authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "survey point import and export module for a CAD host")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tavrin-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The host runtime that tavrin-host needs is in the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  # The long description, below the summary; CPack indents its lines as
  # the control file wants them.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tavrin imports survey point files into a CAD drawing as attributed point
nodes with markers and symbols, exports the points selected to point files
and a fixed-column report, and hands the next free point number and the
point list to the host's LISP level.

This package holds the Linux module, libtavrin.so, and tavrin-host, a
stand-in host that runs it: a drawing in memory, the host's commands,
prompts from a script or the keyboard, DXF open and save, SVG pictures and
a viewer page.")

  # What Debian wants in /usr/share/doc/tavrin/ besides the install rules'
  # files: the licence in its machine-readable copyright format, and the
  # package's own changelog, which points to the project's. Written here,
  # as the package's version is known here.
  set(debian_doc ${CMAKE_BINARY_DIR}/debian-doc)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n" "\n " licence "${licence}")
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]*)")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEARS HOLDERS\"")
  endif()
  file(WRITE ${debian_doc}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: tavrin\n\n"
    "Files: *\nCopyright: ${CMAKE_MATCH_1}\nLicense: MIT\n\n"
    "License: MIT\n ${licence}\n")
  execute_process(COMMAND date -u -R -d "${TAVRIN_RELEASE_DATE} 00:00:00"
                  OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${debian_doc}/changelog.Debian
    "tavrin (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
    "  * Package of version ${PROJECT_VERSION}, made with the project's own build;\n"
    "    what the version brought is in /usr/share/doc/tavrin/changelog.gz.\n\n"
    " -- ${TAVRIN_PACKAGE_MAINTAINER}  ${release_time}\n")
  execute_process(COMMAND gzip -9nf ${debian_doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${debian_doc}/copyright ${debian_doc}/changelog.Debian.gz DESTINATION ${TAVRIN_INSTALL_DOCDIR})
endif()
include(CPack)
