# What a Debian system expects beside the program: the AppStream metadata, the copyright
# and changelog files, and the package itself, built with `cpack -G DEB` (see
# script/package). The desktop entry, the icons and the manual page are in desktop/.
include(GNUInstallDirs)

# The package's maintainer and the project's homepage, each set here and nowhere else
# (or given with -D when configuring). Both are still placeholders.
if(NOT DEFINED VEMOR_MAINTAINER)
  set(VEMOR_MAINTAINER "vemor developers <maintainers@users.noreply.c-seed-49d0b7b2.example>")
endif()
if(NOT DEFINED VEMOR_HOMEPAGE)
  set(VEMOR_HOMEPAGE "https://vemor.example.org")
endif()
# Where software centres fetch the picture of the window (docs/screenshot.png).
set(VEMOR_SCREENSHOT_URL "${VEMOR_HOMEPAGE}/screenshot.png")

set(metadata_dir ${PROJECT_BINARY_DIR}/metadata)

# AppStream metadata.
configure_file(${PROJECT_SOURCE_DIR}/desktop/org.example.vemor.metainfo.xml.in
               ${metadata_dir}/org.example.vemor.metainfo.xml @ONLY)
install(FILES ${metadata_dir}/org.example.vemor.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright file in the machine-readable format, with the terms taken from LICENSE:
# each line indented by one blank, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
set(VEMOR_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${license}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " VEMOR_LICENSE_TERMS " ${terms}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${metadata_dir}/copyright @ONLY)

# The changelog of a native package, compressed as Debian compresses it: the most, and
# without a name or time stamp, so that the same source makes the same file.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${metadata_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${metadata_dir}/changelog
                OUTPUT_FILE ${metadata_dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${metadata_dir}/copyright ${metadata_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vemor developers")
set(CPACK_PACKAGE_CONTACT "${VEMOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VEMOR_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Recoder and cleaner for Russian plain-text files")
# One line of the package's long description a line here, none over 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Reads a Russian plain-text file, such as an old e-book, in one of six Cyrillic
encodings: IBM code page 866, KOI8-R, Windows-1251, Iskra-1030, GOST (SEV) or
KOI-7. It cleans the text on the way (control codes, tabs, runs of blank lines,
characters without an equivalent) and writes it in 866, KOI8-R or Windows-1251.

The Qt 6 window shows the cleaned source above and the written target below;
the command line recodes many files at once or guesses their encoding. Targets
are written to a temporary file and put in place only when complete.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# The package holds the program without its symbols (the Release build has none to
# keep apart).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps adds the libraries the program links (Qt 6, Highway's libhwy1, the C++
# runtime); the Qt platform plugins, Qt's own translations (the file dialogs in the user's
# language) and the fonts are loaded at run time and so are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation")
include(CPack)
