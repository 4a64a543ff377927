# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, the uninstall target that takes it away
# again, and the Debian package that cpack makes of the same files.
include(GNUInstallDirs)
# Every file is in one component, which the package takes by name: cpack then
# writes its own install_manifest_patchferry.txt and leaves the manifest of
# `cmake --install` (install_manifest.txt) to the uninstall target.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME patchferry)

install(TARGETS patchferry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tx81z-sim)
  install(TARGETS tx81z-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES doc/patchferry.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME patchferry)

# The version of the package: the project's, and where `git describe` finds
# commits after the project's own tag, those counted onto it (0.3.0+4.g1a2b3c4).
set(PATCHFERRY_PACKAGE_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*"
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  RESULT_VARIABLE described_status OUTPUT_VARIABLE described
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
  if(described_status EQUAL 0 AND described MATCHES "^v${version_pattern}-([0-9]+)-g([0-9a-f]+)$")
    set(PATCHFERRY_PACKAGE_VERSION ${PROJECT_VERSION}+${CMAKE_MATCH_1}.g${CMAKE_MATCH_2})
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%aD
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE package_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT package_date)
  string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(PATCHFERRY_MAINTAINER
    "Patchferry maintainers <maintainers@users.noreply.c-seed-7f9ff47c.example>"
    CACHE STRING "The package's maintainer, as Name <address>")

# Debian keeps manual pages and changelogs compressed, without a time stamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed)
function(patchferry_compress source name)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${GZIP_EXECUTABLE} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  set(compressed ${compressed} ${copy}.gz PARENT_SCOPE)
endfunction()

file(GLOB manpages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/*.1)
foreach(page IN LISTS manpages)
  get_filename_component(name ${page} NAME)
  patchferry_compress(${page} ${name})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog CONTENT
"patchferry (@PATCHFERRY_PACKAGE_VERSION@) unstable; urgency=medium

  * Version @PATCHFERRY_PACKAGE_VERSION@ of Patchferry; CHANGELOG.md in its
    source tells what each version added.

 -- @PATCHFERRY_MAINTAINER@  @package_date@
" @ONLY)
patchferry_compress(${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog changelog)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/patchferry)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz DESTINATION ${docdir})
install(FILES packaging/copyright DESTINATION ${docdir})
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

# `make uninstall` (cmake --build BUILD --target uninstall): removes every
# file of the last install, as install_manifest.txt lists them.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/uninstall.cmake
  VERBATIM)

# The Debian package (`make deb`, or cpack -G DEB in a build folder).
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};patchferry;patchferry;/")
set(CPACK_PACKAGE_NAME patchferry)
set(CPACK_PACKAGE_VENDOR "The Patchferry developers")
set(CPACK_PACKAGE_VERSION ${PATCHFERRY_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
"Patchferry receives the Voice, Performance and All-Data banks of a Yamaha
TX81Z over MIDI System Exclusive, saves them in bank files and sends them
back, in a full-screen 80x25 terminal program. Its library screen lists
every voice of a collection of bank files, plays each with one key and puts
it into a bank of one's own; its voice and performance editors send each
change to the synthesizer as it is made. On the command line it looks
through a library of bank files (info, find, dups, diff), converts and
composes banks, backs up and restores the synthesizer, stores one voice,
checks its set-up (doctor) and auditions voices.

It includes tx81z-sim, a simulated TX81Z on a pseudo-terminal, for trying
the program without a synthesizer.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PATCHFERRY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
