# A release build is hardened as Debian builds its packages: the flags of dpkg-buildflags with
# every hardening feature (fortify, stack protector, relro, bindnow; PIE below), its own
# optimisation and debug flags left out so that the build type's stay in charge. Where dpkg is
# missing, the same flags as Debian 12's dpkg-buildflags gives.

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_compile)
set(hardening_link)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env
                DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
                ${DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        if(kind STREQUAL "LDFLAGS")
            list(APPEND hardening_link ${flags})
        else()
            list(APPEND hardening_compile ${flags})
        endif()
    endforeach()
else()
    set(hardening_compile -Wdate-time -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
        -Werror=format-security)
    set(hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
# Position-independent executables whatever the compiler's default.
list(APPEND hardening_compile -fPIE)
list(APPEND hardening_link -pie)

foreach(flag IN LISTS hardening_compile)
    add_compile_options($<$<CONFIG:Release>:${flag}>)
endforeach()
foreach(flag IN LISTS hardening_link)
    add_link_options($<$<CONFIG:Release>:${flag}>)
endforeach()
