# What `cmake --install` puts where, and the Debian package made from it.
# Every destination is relative to the prefix, so `cmake --install build
# --prefix ~/.local` (or any folder of one's own) needs no root, and CPack can
# move the same layout under /usr.
include(GNUInstallDirs)

# The two programs a user runs and the viewer's SDL module; test programs such as gridview-without-x11
# are built beside them but stay out of the install.
install(TARGETS gridview gridview-sheet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where the viewer looks for its SDL back end, relative to its own folder.
install(TARGETS gridview-sdl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gridview)
install(FILES ${PROJECT_SOURCE_DIR}/man/gridview.1 ${PROJECT_SOURCE_DIR}/man/gridview-sheet.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The font licence lives in the README, so it travels with the sheets.
install(FILES
          ${PROJECT_SOURCE_DIR}/examples/dejavu-sans-mono-16x16.bmp
          ${PROJECT_SOURCE_DIR}/examples/dejavu-sans-mono-10x10.bmp
          ${PROJECT_SOURCE_DIR}/examples/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gridview)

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
It uses a native X11 window when an X display is reachable, SDL2 for
Wayland and other sessions, and plain text output without a display.

gridview-sheet renders a TrueType or OpenType font into such a sheet.
Two sample sheets made from DejaVu Sans Mono are included.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) works out Depends from the linked
# libraries, so it names the SDL2, X11 and FreeType runtime packages of the
# release the package was built on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debug information belongs in a debug package, not in every user's /usr/bin.
set(CPACK_STRIP_FILES ON)
include(CPack)
