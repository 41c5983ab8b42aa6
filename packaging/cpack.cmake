# cpack -G DEB in the build tree makes brumkey_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME brumkey)
set(CPACK_PACKAGE_VENDOR "The Brumkey developers")
set(CPACK_PACKAGE_CONTACT "Brumkey developers <dev@brumkey.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration program for Brumkey RGB gaming keyboards")
set(CPACK_PACKAGE_DESCRIPTION "Brumkey finds the connected Brumkey keyboards and lets the user remap keys on
up to 200 profiles, record and send macros, choose light modes or paint
per-key colours, and export and import profiles. brumkeyctl does the same
from scripts and at login. The package also holds the KelvoUI toolkit
library it is drawn with, its headers and build files.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brumkey.org/)
# Library dependencies come from the binaries; the fonts are opened by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-open-sans")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
# The library in /usr/lib needs the linker cache refreshed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian wants the copyright and a compressed changelog under doc/.
set(BRUMKEY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/brumkey)
brumkey_gzip(${CMAKE_CURRENT_LIST_DIR}/debian/changelog brumkey_changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${BRUMKEY_DOC_DIR})
include(CPack)
