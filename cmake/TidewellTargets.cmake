# Helpers that give every target of the project the same standard, warnings and test set-up.

set(TIDEWELL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
# GCC 12 at -O3 warns of overlapping copies inside std::string's own code where none can
# happen (GCC bug 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TIDEWELL_WARNINGS -Wno-restrict)
endif()
if(TIDEWELL_WERROR)
    list(APPEND TIDEWELL_WARNINGS -Werror)
endif()

# Programs run from the build tree are portable copies: they keep their settings and the
# default save folder beside the executable. The marker says so; it is never installed.
function(tidewell_portable_marker)
    file(TOUCH ${CMAKE_CURRENT_BINARY_DIR}/tidewell.portable)
endfunction()

# A folder's headers are reachable only through its targets: instead of the source root, a
# target sees BUILD/include/X for each folder X it may use, and that holds nothing but the link
# X -> SOURCE/X, so "X/name.h" is found exactly there. A library hands its folder on to whoever
# links it; a test, program or benchmark sees its own folder besides. Folders below the top
# (tests/fuzz, app/tools) count as their top folder.
function(tidewell_folder_headers target scope)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
        message(FATAL_ERROR "${target}: not in a folder of the source tree")
    endif()
    set(headers ${PROJECT_BINARY_DIR}/include/${folder})
    set(link ${headers}/${folder})
    set(linked "")
    if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} linked)
    endif()
    if(NOT linked STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
        file(REMOVE ${link})
        file(MAKE_DIRECTORY ${headers})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${headers})
endfunction()

# tidewell_library(NAME SOURCES ... DEPENDS ...)
function(tidewell_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    tidewell_folder_headers(${name} PUBLIC)
    target_compile_options(${name} PRIVATE ${TIDEWELL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# tidewell_executable(NAME SOURCES ... DEPENDS ...)
function(tidewell_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tidewell_folder_headers(${name} PRIVATE)
    target_compile_options(${name} PRIVATE ${TIDEWELL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    tidewell_portable_marker()
endfunction()

# tidewell_test(NAME SOURCES ... DEPENDS ... [ENVIRONMENT ...])
# One GoogleTest executable; every test case becomes a CTest test with a fixed locale.
function(tidewell_test name)
    if(NOT TIDEWELL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tidewell_folder_headers(${name} PRIVATE)
    target_compile_options(${name} PRIVATE ${TIDEWELL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
    tidewell_portable_marker()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;${ARG_ENVIRONMENT}")
endfunction()

# tidewell_benchmark(NAME SOURCES ... DEPENDS ...)
function(tidewell_benchmark name)
    if(NOT TIDEWELL_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tidewell_folder_headers(${name} PRIVATE)
    target_compile_options(${name} PRIVATE ${TIDEWELL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
    tidewell_portable_marker()
endfunction()

# tidewell_install_program(NAME [COMPONENT C]): the program with its manual page (dist/NAME.1,
# section 1) and bash completion (dist/NAME.bash) from the calling folder, in the install
# component C (default cli, the package tidewell-cli). Nothing when the program is not built, so
# a folder can name programs that arrive later.
function(tidewell_install_program name)
    if(NOT TARGET ${name})
        return()
    endif()
    cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
    if(NOT ARG_COMPONENT)
        set(ARG_COMPONENT cli)
    endif()
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/dist/${name}.1)
    if(EXISTS ${page})
        # Compressed without a time stamp, so two builds give the same package.
        set(packed ${CMAKE_CURRENT_BINARY_DIR}/dist/${name}.1.gz)
        add_custom_command(OUTPUT ${packed}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/dist
            COMMAND gzip -9nc ${page} > ${packed}
            DEPENDS ${page}
            VERBATIM)
        add_custom_target(${name}_manual ALL DEPENDS ${packed})
        install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${ARG_COMPONENT})
    endif()
    set(completion ${CMAKE_CURRENT_SOURCE_DIR}/dist/${name}.bash)
    if(EXISTS ${completion})
        install(FILES ${completion}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${name}
            COMPONENT ${ARG_COMPONENT})
    endif()
endfunction()
