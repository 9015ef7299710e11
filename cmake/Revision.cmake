# The source revision every run records, fixed when the build is configured: the git commit the
# tree is at, with "-dirty" when it had changes then. A build outside a git checkout (a source
# package) sets TIDEWELL_REVISION itself; without either the revision is "unknown". Configure
# again to take a newer commit.
set(TIDEWELL_REVISION "" CACHE STRING "Source revision recorded with every run (empty: from git)")
set(TIDEWELL_SOURCE_REVISION "${TIDEWELL_REVISION}")
if(TIDEWELL_SOURCE_REVISION STREQUAL "")
    set(TIDEWELL_SOURCE_REVISION "unknown")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=40 --match=NONE
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE git_revision
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_result
            ERROR_QUIET)
        if(git_result EQUAL 0 AND NOT git_revision STREQUAL "")
            set(TIDEWELL_SOURCE_REVISION "${git_revision}")
        endif()
    endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/revision.h.in
    ${PROJECT_BINARY_DIR}/generated/tidewell_revision.h @ONLY)
