# The Debian package: `cpack -G DEB` in a build folder makes tidewell_<version>_<arch>.deb from
# what the install rules put in place. scripts/package builds it in release mode.

set(CPACK_PACKAGE_NAME tidewell)
set(CPACK_PACKAGE_VENDOR "Brenvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collects the reader comments of news articles into text files")
# One line for each program the build holds (a build without Qt has no desktop program).
set(programs)
foreach(entry
        "tidewell|the desktop program"
        "tidewell-collect|the same collection without a window, for scripts"
        "tidewell-archive|lists, exports and renders a save folder's collection archive")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 what)
    if(TARGET ${program})
        string(APPEND programs "\n${program}: ${what}.")
    endif()
endforeach()
set(CPACK_PACKAGE_DESCRIPTION
    "Tidewell keeps a list of article addresses, finds each article's comment\n\
thread, reads it page by page, keeps the comments whose length lies in a\n\
chosen range, renders each through a template and writes them into text\n\
files named after the article's title.\n.${programs}")
set(CPACK_PACKAGE_CONTACT "Brenvik <tidewell@brenvik.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TIDEWELL_PRODUCT_PAGE})
# The libraries the programs link come from dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt only recommends its window-system plugins; without them the window cannot open.
if(TIDEWELL_BUILD_GUI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# The window shows Chinese text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
