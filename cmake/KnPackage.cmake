# The Debian package (scripts/package runs cpack). Library dependencies come from
# dpkg-shlibdeps on the installed binaries; the rest are what Qt loads at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrelnote)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kestrelnote)
set(CPACK_PACKAGE_CONTACT "Kestrelnote <${KN_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private notes in an encrypted vault")
set(CPACK_PACKAGE_DESCRIPTION "Kestrelnote keeps notes, notebooks, tags and attachments in an
encrypted database on this computer, written in Markdown and shown as text or
as a rendered preview. It imports Evernote, Joplin and Markdown exports,
exports everything as Markdown, and can sync end-to-end encrypted through
Kestrelnote Cloud or Dropbox.

kestrelnote-cli reads, imports and exports the same vault from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KN_SITE_ORIGIN})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The vault format needs SQLCipher 4.6 (bookworm-backports); its shlibs ask for less.
# libcurl and libsecret are loaded at first use, so no shlibs name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlcipher1 (>= 4.6), libcurl4, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary, gnome-keyring, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-ru, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/deb/postinst ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file and the changelog, compressed as Debian ships a native package's.
set(KN_DEB_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${KN_DEB_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/packaging/deb/changelog ${KN_DEB_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/deb/changelog VERBATIM)
add_custom_target(kn_deb_changelog ALL DEPENDS ${KN_DEB_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/copyright ${KN_DEB_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrelnote)
include(CPack)
