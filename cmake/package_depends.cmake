# Run by CPack (as its project config file) before it builds the Debian
# package: sets the package's Depends from the libraries the binaries in
# gridviewPackagedBinaries link, as dpkg-shlibdeps works them out.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_DEBIAN_PACKAGE_DEPENDS)
  return()
endif()
find_program(gridviewShlibdeps dpkg-shlibdeps)
if(NOT gridviewShlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to work out the package's Depends")
endif()
# dpkg-shlibdeps insists on running in a source tree: a folder with debian/control.
set(gridviewShlibdepsDir "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps")
file(MAKE_DIRECTORY "${gridviewShlibdepsDir}/debian")
file(WRITE "${gridviewShlibdepsDir}/debian/control" "")
execute_process(COMMAND ${gridviewShlibdeps} -O ${gridviewPackagedBinaries}
                WORKING_DIRECTORY "${gridviewShlibdepsDir}"
                OUTPUT_VARIABLE gridviewSubstvars
                ERROR_VARIABLE gridviewShlibdepsErrors
                RESULT_VARIABLE gridviewShlibdepsStatus)
file(REMOVE_RECURSE "${gridviewShlibdepsDir}")
if(NOT gridviewShlibdepsStatus EQUAL 0 OR NOT gridviewSubstvars MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${gridviewShlibdepsErrors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
