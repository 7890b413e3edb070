# A Debian package of the window program, built with `cpack -G DEB` (see script/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vemor developers")
set(CPACK_PACKAGE_CONTACT "vemor developers <dev@vemor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Recoder and cleaner for Russian plain-text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads a Russian text in CP866, KOI8-R, Windows-1251, Iskra-1030, GOST (SEV) or KOI-7, "
    "cleans control codes, tabs and blank lines, and writes it in CP866, KOI8-R or Windows-1251.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# dpkg-shlibdeps adds the libraries the program links (Qt 6, the C++ runtime); the Qt
# platform plugins and the fonts are loaded at run time and so are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
include(CPack)
