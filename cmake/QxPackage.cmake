# The Debian package (cpack -G DEB, or scripts/package): what cmake --install
# lays out under /usr, with the runtime libraries found by dpkg-shlibdeps and
# the files Debian policy asks of every package (copyright, changelog, manual).
include(GNUInstallDirs)

set(_pkg_doc "${CMAKE_INSTALL_DATADIR}/doc/quorvix")
set(_pkg_build "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${_pkg_build}")

# Debian wants these compressed with gzip -9n (no name, no time stamp), so
# that the same sources make the same package.
foreach(_doc changelog.Debian quorvix.1)
    add_custom_command(OUTPUT "${_pkg_build}/${_doc}.gz"
        COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/resources/package/${_doc}" > "${_pkg_build}/${_doc}.gz"
        DEPENDS "${PROJECT_SOURCE_DIR}/resources/package/${_doc}"
        VERBATIM)
endforeach()
add_custom_target(qx_package_docs ALL DEPENDS "${_pkg_build}/changelog.Debian.gz" "${_pkg_build}/quorvix.1.gz")
install(FILES "${PROJECT_SOURCE_DIR}/resources/package/copyright" "${_pkg_build}/changelog.Debian.gz"
    DESTINATION "${_pkg_doc}")
install(FILES "${_pkg_build}/quorvix.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The package is not meant for Debian's archive, so it has no bug to close.
install(FILES "${PROJECT_SOURCE_DIR}/resources/package/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME quorvix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvix)
set(CPACK_PACKAGE_VENDOR "Quorvix3 developers")
set(CPACK_PACKAGE_CONTACT "Quorvix3 developers <dev@quorvix.io>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvix.io/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect articles from web sites and publish them to your own site")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorvix3 moves articles from other web sites onto the user's own site.
Collection rules say where a source site lists its articles and how to cut
out title, body and other values; processing rules filter and rewrite them;
publishing rules hand them to the site's interface script. A plan binds one
rule of each kind and runs by hand or unattended on a timetable, with a
headless mode and a systemd user unit for servers.")
# The libraries the program links are found by dpkg-shlibdeps; these are
# loaded at run time and no linker sees them: the SQLite driver and the SVG
# plugin of Qt, and the conversion tables of OpenCC.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6svg6, opencc")
# PHP serves the demo's target site on this machine; the program runs without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "php-cli, php-sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
