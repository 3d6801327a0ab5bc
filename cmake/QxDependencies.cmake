# Third-party libraries, found once for the whole tree.
find_package(Qt6 REQUIRED COMPONENTS Core Sql Gui Widgets)
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
find_package(PkgConfig REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(ZLIB REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
pkg_check_modules(MAGICKPP REQUIRED IMPORTED_TARGET Magick++)
# The HTML5 parser the rule proposals read pages with (and the sanitiser's tests judge with).
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_package(Threads REQUIRED)

option(QX_WEBENGINE "Use Qt WebEngine for the embedded browser" ${Qt6WebEngineWidgets_FOUND})
