# Install rules and CPack's Debian generator. Installed under /usr the program finds its empty
# database at ../share/orvane/kdx.dat and keeps the user's files in the XDG folders.
set(ORVANE_APP_ID example.orvane.Orvane)
set(ORVANE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)
set(_src ${CMAKE_CURRENT_LIST_DIR})

configure_file(${_src}/example.orvane.Orvane.metainfo.xml.in
  ${ORVANE_PACKAGE_FILES}/${ORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${_src}/orvane.1 ${ORVANE_PACKAGE_FILES}/man/orvane.1 @ONLY)
configure_file(${_src}/orvane-db.1 ${ORVANE_PACKAGE_FILES}/man/orvane-db.1 @ONLY)
configure_file(${_src}/changelog ${ORVANE_PACKAGE_FILES}/changelog @ONLY)

# Made afresh every time from the compiled-in schema: never the build's own working database,
# which may hold a developer's data.
add_custom_command(
  OUTPUT ${ORVANE_PACKAGE_FILES}/kdx.dat
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ORVANE_PACKAGE_FILES}/kdx.dat
  COMMAND orvane-mkdb ${ORVANE_PACKAGE_FILES}/kdx.dat
  DEPENDS orvane-mkdb ${CMAKE_SOURCE_DIR}/src/data/schema.sql
  VERBATIM)
add_custom_command(
  OUTPUT ${ORVANE_PACKAGE_FILES}/icons/256x256/apps/orvane.png
  COMMAND orvane-iconsizes ${CMAKE_SOURCE_DIR}/src/resources/icons/emblem.png
          ${ORVANE_PACKAGE_FILES}/icons orvane
  DEPENDS orvane-iconsizes ${CMAKE_SOURCE_DIR}/src/resources/icons/emblem.png
  VERBATIM)
# Debian wants manual pages and the changelog compressed, without a time stamp.
set(_gz)
foreach(f man/orvane.1 man/orvane-db.1 changelog)
  add_custom_command(
    OUTPUT ${ORVANE_PACKAGE_FILES}/${f}.gz
    COMMAND gzip -9nkf ${ORVANE_PACKAGE_FILES}/${f}
    DEPENDS ${ORVANE_PACKAGE_FILES}/${f}
    VERBATIM)
  list(APPEND _gz ${ORVANE_PACKAGE_FILES}/${f}.gz)
endforeach()
add_custom_target(orvane-package-files ALL DEPENDS
  ${ORVANE_PACKAGE_FILES}/kdx.dat ${ORVANE_PACKAGE_FILES}/icons/256x256/apps/orvane.png ${_gz})

install(TARGETS orvane orvane-db RUNTIME DESTINATION bin)
install(FILES ${ORVANE_PACKAGE_FILES}/kdx.dat DESTINATION share/orvane)
install(FILES ${_src}/${ORVANE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${ORVANE_PACKAGE_FILES}/${ORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${ORVANE_PACKAGE_FILES}/icons/ DESTINATION share/icons/hicolor)
install(FILES ${ORVANE_PACKAGE_FILES}/man/orvane.1.gz ${ORVANE_PACKAGE_FILES}/man/orvane-db.1.gz
  DESTINATION share/man/man1)
install(FILES ${_src}/copyright ${ORVANE_PACKAGE_FILES}/changelog.gz DESTINATION share/doc/orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.orvane.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# What the program loads by name rather than links: the window system plug-ins and the faces
# the reports and dialogs ask for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-arphic-uming")
# The faces reports fall back to for characters AR PL UMing lacks (CJK extensions, emoji,
# other scripts); without them those characters print as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-dejavu-core, fonts-noto-cjk, fonts-hanazono, fonts-symbola, fonts-tlwg-garuda-ttf, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customer database for small sales businesses")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane客户管理系统 keeps customer units with their contacts, bank and tax
data, the products sold to them and the visits paid to them. Units are
found in a filtered list or on a map of China's provinces, edited in
dialogs, printed as A4 reports, backed up, restored, exported and merged.
The interface is in Chinese.

A team can share one PostgreSQL database (orvane-db sets it up) instead
of each user's own file.")
include(CPack)
