# qelix_test(NAME SOURCES... [LIBS lib...])
# Builds a GoogleTest executable and registers its cases with CTest. With
# QELIX_TESTS off the target is still defined (modules may add dependencies
# and definitions to it) but left out of the build.
function(qelix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QELIX_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QELIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# qelix_fuzzer(NAME SOURCES... LIBS lib... [CORPUS folder...])
# A fuzz harness: a libFuzzer program when the compiler offers
# -fsanitize=fuzzer (clang), otherwise the same harness with a main that
# runs it over saved inputs (common/fuzz). Either way the CTest test
# fuzz.NAME runs it once over every file of the CORPUS folders (seed inputs
# and the inputs of faults found earlier), so a fault found once stays
# fixed. scripts/fuzz.sh builds the harnesses with clang and the sanitizers
# and fuzzes one of them for a given time.
function(qelix_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT DEFINED QELIX_HAVE_LIBFUZZER)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] QELIX_HAVE_LIBFUZZER)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(replay_flags)
  if(QELIX_HAVE_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(replay_flags -runs=0)
  else()
    target_link_libraries(${name} PRIVATE qx_fuzz_replay)
  endif()
  set(folders)
  foreach(folder IN LISTS ARG_CORPUS)
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  # One line per harness for scripts/fuzz.sh: name, program, corpus folders.
  string(REPLACE ";" " " listed "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${folders}")
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-harnesses.txt "${listed}\n")
  if(QELIX_TESTS AND ARG_CORPUS)
    add_test(NAME fuzz.${name} COMMAND ${name} ${replay_flags} ${folders})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# --- Installation ----------------------------------------------------------
# `cmake --install` puts the programs, the shared libraries, the vocabulary
# and the samples under CMAKE_INSTALL_PREFIX (the main job: ~/.local; the
# Debian package: /usr). Every module installs what it builds, one line per
# program or library, next to the lines that build it:
#
#   qelix_install_program(NAME [ICON FILE.svg])   bin/NAME, and what dist/
#       holds under its name: dist/man/NAME.1, dist/completions/bash/NAME,
#       dist/completions/zsh/_NAME, dist/applications/NAME.desktop; the
#       icon (a file of the module, else dist/icons/NAME.svg) goes to the
#       hicolor theme as NAME.svg
#   qelix_install_library(TARGET)   a shared library into the program folder
#       QELIX_INSTALL_PKGLIBDIR (lib/qelix), where the programs' run path
#       points and qelix-install's "program folder" is
#   qelix_install_user_units(NAME)  dist/systemd/NAME.socket.in and
#       NAME.service.in as systemd user units, in lib/systemd/user under
#       /usr (Debian's place) and share/systemd/user under other prefixes
#       (where systemd finds them for ~/.local and /usr/local);
#       "@QELIX_BINDIR@" becomes the installed bin folder at install time,
#       other @VARIABLES@ come from the caller
#   qelix_install_configured(FILE.in DESTINATION DIR [RENAME NAME] [PROGRAM])
#       a file of the module that names installed programs (a desktop
#       entry, a script): "@QELIX_BINDIR@" becomes the installed bin folder
#       at install time (the package's /usr/bin, the main job's
#       ~/.local/bin); PROGRAM makes it executable
#
# Data goes to QELIX_INSTALL_DATADIR (share/qelix). Static libraries, tests
# and build tools are not installed. Every installed program answers
# --help and --version; the version comes from qelix/version.h (link
# qx_version, call qelix::PrintVersion("NAME")).
include(GNUInstallDirs)
set(QELIX_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/qelix)
set(QELIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qelix)
set(QELIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
# The installed programs find the program folder relative to themselves,
# so the tree can move (a prefix of the main job or the package's /usr).
file(RELATIVE_PATH QELIX_BIN_TO_PKGLIB /${CMAKE_INSTALL_BINDIR} /${QELIX_INSTALL_PKGLIBDIR})
file(RELATIVE_PATH QELIX_BIN_TO_DATA /${CMAKE_INSTALL_BINDIR} /${QELIX_INSTALL_DATADIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${QELIX_BIN_TO_PKGLIB}")

function(qelix_install_program name)
  cmake_parse_arguments(ARG "" "ICON" "" ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(dist ${QELIX_DIST_DIR})
  if(EXISTS ${dist}/man/${name}.1)
    install(FILES ${dist}/man/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(EXISTS ${dist}/completions/bash/${name})
    install(FILES ${dist}/completions/bash/${name}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
  if(EXISTS ${dist}/completions/zsh/_${name})
    install(FILES ${dist}/completions/zsh/_${name} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  endif()
  if(EXISTS ${dist}/applications/${name}.desktop)
    install(FILES ${dist}/applications/${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  if(ARG_ICON)
    set(icon ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ICON})
  else()
    set(icon ${dist}/icons/${name}.svg)
  endif()
  if(EXISTS ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${name}.svg)
  endif()
endfunction()

function(qelix_install_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${QELIX_INSTALL_PKGLIBDIR} NAMELINK_SKIP)
endfunction()

# For the two functions below: writes `input` (already configured with the
# caller's variables) as DIR/NAME at install time, "@QELIX_BINDIR@" becoming the bin folder of the
# prefix installed into; `dir` is CMake code giving the folder then. The
# file is written straight to its place, so installs into several prefixes
# at once do not mix.
function(qelix_write_at_install input dir name program)
  if(program)
    set(chmod "file(CHMOD \"\$ENV{DESTDIR}\${qelix_file}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)")
  endif()
  install(CODE "
    set(QELIX_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(qelix_file \"${dir}/${name}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${qelix_file}\")
    configure_file(\"${input}\" \"\$ENV{DESTDIR}\${qelix_file}\" @ONLY)
    ${chmod}
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${qelix_file}\")")
endfunction()

function(qelix_install_configured template)
  cmake_parse_arguments(ARG "PROGRAM" "DESTINATION;RENAME" "" ${ARGN})
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  if(ARG_RENAME)
    set(name ${ARG_RENAME})
  endif()
  set(QELIX_BINDIR @QELIX_BINDIR@)  # kept for install time
  configure_file(${template} "${CMAKE_CURRENT_BINARY_DIR}/configured/${name}.in" @ONLY)
  qelix_write_at_install("${CMAKE_CURRENT_BINARY_DIR}/configured/${name}.in"
    "\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}" "${name}" "${ARG_PROGRAM}")
endfunction()

function(qelix_install_user_units name)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(qelix_unit_dir \"/usr/lib/systemd/user\")
    else()
      set(qelix_unit_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user\")
    endif()")
  foreach(kind socket service)
    set(QELIX_BINDIR @QELIX_BINDIR@)  # kept for install time
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}.${kind}.in)
    configure_file(${QELIX_DIST_DIR}/systemd/${name}.${kind}.in ${unit} @ONLY)
    qelix_write_at_install(${unit} "\${qelix_unit_dir}" ${name}.${kind} "")
  endforeach()
endfunction()
