# Debian's hardening flags, as dpkg-buildflags gives them, for the builds
# that are shipped or measured (Release and RelWithDebInfo, which `make
# package` builds): fortified string and memory calls, stack protector,
# format checks, read-only relocations and, unless turned off, bind-now.
# Debug builds keep their own flags.
#
# Only the hardening flags are taken: -g and -O belong to the build type,
# and the file prefix map would depend on the folder CMake ran in.
# Bind-now resolves every symbol at start instead of at its first call; the
# first frame measured the same with and without it (window_bench, the
# difference inside the runs' own spread), so `make bench` keeps it as well.
option(GRIDVIEW_BIND_NOW "Link the shipped builds with -z now, resolving every symbol at start" ON)

# Sanitized and fuzzing builds keep their own flags: a fortified call would
# stop an overflow before the sanitizer could say where it happened.
if(GRIDVIEW_SANITIZE OR GRIDVIEW_FUZZ)
  return()
endif()

find_program(GRIDVIEW_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT GRIDVIEW_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
  return()
endif()

set(gridviewHardening "hardening=+all")
if(NOT GRIDVIEW_BIND_NOW)
  string(APPEND gridviewHardening ",-bindnow")
endif()
set(gridviewShippedBuild "$<CONFIG:Release,RelWithDebInfo>")
foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
  # The environment's own DEB_*_APPEND and the like are left out on purpose:
  # the build should not change with the shell it was configured from.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DEB_CPPFLAGS_APPEND --unset=DEB_CXXFLAGS_APPEND
            --unset=DEB_LDFLAGS_APPEND DEB_BUILD_MAINT_OPTIONS=${gridviewHardening}
            ${GRIDVIEW_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE gridviewFlags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(gridviewFlags UNIX_COMMAND "${gridviewFlags}")
  list(FILTER gridviewFlags EXCLUDE REGEX "^-g|^-O|^-ffile-prefix-map=")
  foreach(flag IN LISTS gridviewFlags)
    if(kind STREQUAL "LDFLAGS")
      add_link_options("$<${gridviewShippedBuild}:${flag}>")
    else()
      add_compile_options("$<${gridviewShippedBuild}:${flag}>")
    endif()
  endforeach()
  list(JOIN gridviewFlags " " gridviewFlags)
  message(STATUS "Hardening ${kind} for Release and RelWithDebInfo: ${gridviewFlags}")
endforeach()
