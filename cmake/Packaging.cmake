# The Debian packages: `cpack -G DEB` in a build folder makes, from one build,
#   tidewell-cli_<version>-<revision>_<arch>.deb  tidewell-collect and tidewell-archive (no Qt)
#   tidewell_<version>-<revision>_<arch>.deb      the desktop program, which depends on the first
# out of what the install rules of the components "cli" and "app" put in place. scripts/package
# builds them in release mode.

set(TIDEWELL_DEBIAN_REVISION 1)
set(TIDEWELL_DEBIAN_VERSION ${PROJECT_VERSION}-${TIDEWELL_DEBIAN_REVISION})
set(TIDEWELL_MAINTAINER "Brenvik <tidewell@brenvik.example>")

# What each package holds for Debian beside its programs: the copyright file, the Debian
# changelog (compressed without a time stamp, so that two builds give the same packages) and
# lintian's overrides.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${TIDEWELL_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE TIDEWELL_RELEASE_DATE_RFC2822
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(cmake/debian/changelog.in ${debian_dir}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${debian_dir}/changelog.Debian.gz
    COMMAND gzip -9nc ${debian_dir}/changelog.Debian > ${debian_dir}/changelog.Debian.gz
    DEPENDS ${debian_dir}/changelog.Debian
    VERBATIM)
add_custom_target(tidewell_debian_changelog ALL DEPENDS ${debian_dir}/changelog.Debian.gz)

set(TIDEWELL_PACKAGES "cli|tidewell-cli")
if(TARGET tidewell)
    list(APPEND TIDEWELL_PACKAGES "app|tidewell")
endif()
set(CPACK_COMPONENTS_ALL)
foreach(entry IN LISTS TIDEWELL_PACKAGES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
    install(FILES cmake/debian/copyright ${debian_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
        COMPONENT ${component})
    install(FILES cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${package}
        COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME tidewell)
set(CPACK_PACKAGE_VENDOR "Brenvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TIDEWELL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TIDEWELL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE tidewell)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TIDEWELL_PRODUCT_PAGE})
# The libraries the programs link come from dpkg-shlibdeps (package dpkg-dev), for each package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each description's first line is its package's summary (no common summary is set, so CPack
# prepends none); every line stays within 80 columns.
set(about "Tidewell keeps a list of article addresses, finds each article's comment
thread, reads it page by page, keeps the comments whose length lies in a
chosen range, renders each through a template and writes them into text
files named after the article's title.
")
set(CPACK_DEBIAN_CLI_DESCRIPTION "collect news reader comments into text files (command line)
${about}
This package holds the programs without a window, for scripts and servers:
tidewell-collect collects a list of addresses into text files, and
tidewell-archive lists, exports and renders what the runs recorded.")
set(CPACK_DEBIAN_APP_DESCRIPTION "collect news reader comments into text files (desktop program)
${about}
This package holds the desktop program: one window with the address list,
the output template, the limits, the save folder and the start button.
The programs without a window come in tidewell-cli.")
# Qt only recommends its window-system plugins; without them the window cannot open.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "tidewell-cli (= ${TIDEWELL_DEBIAN_VERSION}), qt6-qpa-plugins")
# The window shows Chinese text and opens folders and web pages.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk")

include(CPack)
