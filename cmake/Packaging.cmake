# ---------------------------------------------------------------------------
# Packaging: `cpack -G DEB` in a build directory makes a .deb of what
# `cmake --install` installs: the executable, the completion scripts, the
# manual pages, and under share/doc/tarn the copyright file (machine-readable
# format, the licence text taken from LICENSE) and the changelog, gzipped.
# libyaml (libyaml-0-2) is loaded at run time by every command that reads the
# configuration file, and libcrypto (libssl3) by key generation, key
# comparison and the update's digest check, hence dependencies; libcurl only
# by tarn update, hence a recommendation. scripts/package.sh builds and checks it.
# ---------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "tarn")
set(CPACK_PACKAGE_VERSION "${TARN_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestrow")
set(CPACK_PACKAGE_CONTACT "Kestrow infrastructure team <infra@kestrow.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrow infrastructure management CLI")
# The extended description under the summary; CPack indents it and marks
# the empty line between paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tarn is the command-line tool with which Kestrow's engineers reach and
manage the organisation's infrastructure from a Linux workstation: SSH
access to servers with short-lived certificates signed by HashiCorp Vault,
Git identity profiles kept in Vault and applied to the machine, backup and
restore of the SSH and Git setup, GitHub CLI account switching, the kubectl
context, and self-update.

Vault, git, gh, ssh and kubectl are driven as outside programs. Help texts
and messages are in English and Korean.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0), libyaml-0-2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, git, openssh-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kubectl, gh")
set(CPACK_STRIP_FILES ON)

# share/doc/tarn/copyright: the licence paragraph holds LICENSE's permission
# text, each line indented by one blank, empty lines written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE TARN_LICENSE_TEXT)
string(REGEX REPLACE "^[^\n]*\n\nCopyright[^\n]*\n\n" "" TARN_LICENSE_BODY "${TARN_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" TARN_LICENSE_BODY "${TARN_LICENSE_BODY}")
string(REPLACE "\n\n" "\n.\n" TARN_LICENSE_BODY "${TARN_LICENSE_BODY}")
string(REPLACE "\n" "\n " TARN_LICENSE_BODY " ${TARN_LICENSE_BODY}")
configure_file(packaging/deb/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(packaging/deb/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION share/doc/tarn)
include(CPack)
