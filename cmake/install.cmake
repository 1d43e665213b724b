# What `cmake --install` puts where, and the Debian package made from it.
# Every destination is relative to the prefix, so `cmake --install build
# --prefix ~/.local` (or any folder of one's own) needs no root, and CPack can
# move the same layout under /usr.
#
# lintian (Debian 12) finds no error and no warning in the package. The
# infos it still gives, and why they stay:
# - hardening-no-fortify-functions [usr/bin/gridview,
#   usr/lib/gridview/gridview-sdl.so, usr/lib/gridview/gridview-wayland.so,
#   usr/lib/gridview/gridview-x11.so]:
#   all are built with
#   -D_FORTIFY_SOURCE=2 (cmake/hardening.cmake), but every memcpy, read,
#   pread and readlink in them has a length known only at run time, so the
#   compiler has no checked variant to call; gridview-sheet, whose printf
#   calls it can check, shows the flag works.
# - package-contains-documentation-outside-usr-share-doc
#   [usr/share/gridview/README.md]: the notes on how the sample sheets were
#   made, and the font's licence, sit beside the sheets, so whoever copies
#   the sheets elsewhere finds them there (the man page points to them).
include(GNUInstallDirs)

# Every mode is set here, whatever the umask of whoever builds: folders
# 0755, programs 0755, everything else 0644. A folder made under umask 0000
# would let any local user put a module of their own in lib/gridview, and
# one made under 077 would keep every other user from loading them.
set(gridviewFolderMode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(gridviewProgramMode ${gridviewFolderMode})
set(gridviewFileMode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${gridviewFolderMode})

# The two programs a user runs and the viewer's back-end modules; test
# programs such as gridview-without-x11 are built beside them but stay out of
# the install.
set(gridviewPrograms gridview)
if(TARGET gridview-sheet)
  list(APPEND gridviewPrograms gridview-sheet)
endif()
install(TARGETS ${gridviewPrograms} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} PERMISSIONS ${gridviewProgramMode})
# Where the viewer looks for its X11, Wayland and SDL back ends, relative to its
# own folder. They are loaded, not run, so not executable, as Debian wants.
set(gridviewModules "")
foreach(module gridview-x11 gridview-wayland gridview-sdl)
  if(TARGET ${module})
    list(APPEND gridviewModules ${module})
  endif()
endforeach()
install(TARGETS ${gridviewModules} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gridview
        PERMISSIONS ${gridviewFileMode})

# A stripped binary still carries the compilers' .comment notes; Debian's
# own packaging drops them, and so does a stripped install here.
set(gridviewInstalledBinaries "")
set(gridviewPackagedBinaries "")
foreach(program IN LISTS gridviewPrograms)
  list(APPEND gridviewInstalledBinaries ${CMAKE_INSTALL_BINDIR}/${program})
  list(APPEND gridviewPackagedBinaries "$<TARGET_FILE:${program}>")
endforeach()
set(gridviewPackagedModules "")
foreach(module IN LISTS gridviewModules)
  list(APPEND gridviewInstalledBinaries ${CMAKE_INSTALL_LIBDIR}/gridview/${module}.so)
  string(APPEND gridviewPackagedModules ";$<TARGET_FILE:${module}>")
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary IN ITEMS ${gridviewInstalledBinaries})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Manual pages and the changelog go in gzipped, as Debian wants them; -n
# leaves the name and time out, so the same page always gives the same bytes.
set(gridviewCompressed)
set(gridviewManPages "")
foreach(program IN LISTS gridviewPrograms)
  list(APPEND gridviewManPages ${PROJECT_BINARY_DIR}/compressed/${program}.1.gz)
endforeach()
foreach(source IN ITEMS man/gridview.1 man/gridview-sheet.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/compressed
                     COMMAND sh -c "gzip -n9 -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${compressed}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source}
                     VERBATIM)
  list(APPEND gridviewCompressed ${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${gridviewCompressed})
install(FILES ${gridviewManPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${gridviewFileMode})
install(FILES ${PROJECT_BINARY_DIR}/compressed/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${gridviewFileMode})
# So that a file manager offers gridview under "Open with" for BMP files.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/gridview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        PERMISSIONS ${gridviewFileMode})
# The font licence lives in the README too, so it travels with the sheets.
install(FILES
          ${PROJECT_SOURCE_DIR}/examples/dejavu-sans-mono-16x16.bmp
          ${PROJECT_SOURCE_DIR}/examples/dejavu-sans-mono-10x10.bmp
          ${PROJECT_SOURCE_DIR}/examples/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gridview PERMISSIONS ${gridviewFileMode})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gridview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "gridview maintainers")
set(CPACK_PACKAGE_CONTACT "gridview maintainers <maintainers@users.noreply.c-seed-3431f679.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for grid bitmap fonts kept as BMP glyph sheets")
set(CPACK_PACKAGE_DESCRIPTION
    "gridview shows a grid bitmap font: a BMP picture cut into 16 x 6 equal
cells holding the glyphs of the character codes 32 to 127, with magenta
(FF00FF) as the transparent colour. It opens a 640 x 480 window and draws a
five-line specimen page with the sheet's glyphs until a key is pressed.
It opens a native Wayland window in a Wayland session, a native X11
window where only an X server answers, SDL2 where neither serves, and
runs on with plain text output without a display.

gridview-sheet renders a TrueType, OpenType or bitmap font into such a
sheet, and checks what gridview will make of a sheet.
Two sample sheets made from DejaVu Sans Mono are included.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps (package dpkg-dev) run on the built
# binaries, so it names the SDL2, X11 and FreeType runtime packages of the
# release the package was built on. CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS
# cannot be used: it also adds ldconfig calls to postinst and postrm for any
# shared object under usr/lib, and the back-end modules are private to gridview,
# outside the linker's search path, where ldconfig has nothing to do.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake CONTENT "
set(gridviewPackagedBinaries \"${gridviewPackagedBinaries}${gridviewPackagedModules}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/package_depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
# The Wayland window's title bar on GNOME comes from a libdecor plugin, and
# SDL's texture path draws through Mesa; without them the program still runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo, libgl1-mesa-dri, libegl-mesa0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debug information belongs in a debug package, not in every user's /usr/bin.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${gridviewFolderMode})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
include(CPack)
