# The Debian package: `cpack -G DEB` in a build folder makes
# qelix_VERSION_ARCH.deb of what `cmake --install` installs, under /usr.
# Its dependencies are the shared libraries the programs link (found by
# dpkg-shlibdeps) and the packages tagged "run" in
# scripts/debian-packages.txt (those tagged "gui" only with QELIX_GUI).
# Installing it enables the engine host's socket for every user's systemd
# session; each user runs qelix-install once.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QELIX developers <qelix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-text search for document collections")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "QELIX extracts the text of documents (plain text, RTF, Word, Excel,
PowerPoint, HTML, MHT, e-mail, PDF, DjVu, ZIP members), stores it page by page
in named databases, indexes it over a Russian and English morphological
vocabulary and answers word queries with proximity, order, alternatives and
field filters. This package holds the engine host torvaned, the creator, the
command-line search qelix-find, the database check qelix-check, the retrieval
library and the vocabulary.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with the package's prefix itself (and DESTDIR), so that what is
# written at install time (the systemd units) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(qelix_run_packages "")
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/debian-packages.txt qelix_package_lines)
foreach(line IN LISTS qelix_package_lines)
  if(line MATCHES "^([a-z0-9][a-z0-9.+-]+)[ \t]+(.*)$")
    set(package ${CMAKE_MATCH_1})
    set(tags " ${CMAKE_MATCH_2} ")
    if(tags MATCHES " run " AND (QELIX_GUI OR NOT tags MATCHES " gui "))
      list(APPEND qelix_run_packages ${package})
    endif()
  endif()
endforeach()
list(JOIN qelix_run_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
