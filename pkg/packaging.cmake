# The Debian package: cpack -G DEB in a build folder gives lirabo_VERSION_ARCH.deb with its
# dependencies computed from the binaries (dpkg-shlibdeps). Included by the top-level list,
# where CPack must be set up.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lirabo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lirabo developers <lirabo@${LIRABO_SITE}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find unregistered domain names in bulk through WHOIS")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${LIRABO_SITE}/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every label of the dialog is Chinese: without a CJK font each is drawn as boxes. UMing is the
# Song-style face that the dialog's font alias names; the others draw the labels too. The
# completion of lirabo-cli (share/bash-completion/completions) is loaded by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-zenhei, bash-completion")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A domain-name pattern such as QARN[1].COM stands for every name it
expands to; each is put to a WHOIS server (RFC 3912) on a worker thread of
its own and every unregistered name is saved to numbered results files.

The package holds the dialog program lirabo and the command-line program
lirabo-cli, which also takes lists of names and prints tsv or JSON lines.")
include(CPack)
