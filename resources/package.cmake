# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` installs.
set(CPACK_PACKAGE_NAME tarvolin)
set(CPACK_PACKAGE_VERSION ${TARVOLIN_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenmark")
set(CPACK_PACKAGE_CONTACT "${TARVOLIN_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File server for browsers, WebDAV clients and a Java client")
set(CPACK_PACKAGE_DESCRIPTION "Tarvolin shares a folder or a single file over HTTP or HTTPS: directory \
pages with thumbnails, uploads and deletes for browsers, WebDAV for file managers, a password page or \
HTTP Basic users. It comes with a Qt window and the headless command tarvolin-serve.")
# Everything but the key pair, which postinst makes for each machine.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVOLIN_HOMEPAGE}")
# Named by hand, so packaging needs no dpkg-shlibdeps; openssl makes the key pair at install.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libqt5core5a (>= 5.15), libqt5gui5 (>= 5.15), \
libqt5network5 (>= 5.15), libqt5widgets5 (>= 5.15), libssl3, libqrencode4, zlib1g, openssl, qt5-style-plugin-cleanlooks")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt5-style-plugin-plastique, qt5-style-plugin-motif")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postinst @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${CMAKE_BINARY_DIR}/debian/postrm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
