# SPDX-License-Identifier: MIT
# Builds the .deb and the .tar.gz, unpacks each into a scratch folder (never
# into the machine itself), checks what they hold, and runs the packaged
# binary through the test harness.
foreach(tool DPKG_DEB LINTIAN CPACK TESTS CONFIG WORK)
    if(NOT ${tool})
        message(FATAL_ERROR "${tool} is not set (dpkg-deb comes with Debian's dpkg package)")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}${err}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/deb ${WORK}/tgz)
foreach(generator DEB TGZ)
    run(${CPACK} -G ${generator} --config ${CONFIG} -B ${WORK})
endforeach()

file(GLOB deb ${WORK}/*.deb)
file(GLOB tgz ${WORK}/*.tar.gz)
if(NOT deb OR NOT tgz)
    message(FATAL_ERROR "cpack made no .deb or no .tar.gz in ${WORK}")
endif()

run(${DPKG_DEB} -x ${deb} ${WORK}/deb)
expect_file(${WORK}/deb/usr/bin/fork-demo)
expect_file(${WORK}/deb/usr/share/man/man1/fork-demo.1.gz)
foreach(field Package Version Section Maintainer Description Depends)
    run(${DPKG_DEB} -f ${deb} ${field})
    if(output STREQUAL "" OR output STREQUAL "\n")
        message(FATAL_ERROR "the package has no ${field} field")
    endif()
    message(STATUS "${field}: ${output}")
    # dpkg-shlibdeps names libc6 with the least version that the binary needs.
    if(field STREQUAL "Depends" AND NOT output MATCHES "(^|, )libc6 \\(>= ")
        message(FATAL_ERROR "the dependency was not taken from the binary: ${output}")
    endif()
endforeach()

foreach(path usr/share/doc/fork-demo/copyright usr/share/doc/fork-demo/changelog.gz)
    expect_file(${WORK}/deb/${path})
endforeach()

# Debian's own checker, at its strictest, finds nothing to say.  (As root it
# warns that it runs as root: that line is about us, not the package.)
# A sanitized build is never shipped, and its checked calls are the
# sanitizers' instead of the C library's: lintian would rightly say so.
if(SANITIZED)
    message(STATUS "a sanitized build's package is not for shipping: lintian is not asked")
else()
    execute_process(COMMAND ${LINTIAN} --pedantic -I -E ${deb}
        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE warned)
    string(REPLACE "running with root privileges is not recommended!\n" "" warned "${warned}")
    if(NOT status EQUAL 0 OR NOT said STREQUAL "" OR NOT warned STREQUAL "")
        message(FATAL_ERROR "lintian --pedantic -I -E on ${deb}:\n${said}${warned}")
    endif()
    message(STATUS "lintian --pedantic -I -E: nothing to report")
endif()

file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${WORK}/tgz)
file(GLOB_RECURSE tgz_binary ${WORK}/tgz/*/bin/fork-demo)
file(GLOB_RECURSE tgz_page ${WORK}/tgz/*/share/man/man1/fork-demo.1.gz)
file(GLOB_RECURSE tgz_copyright ${WORK}/tgz/*/share/doc/fork-demo/copyright)
file(GLOB_RECURSE tgz_changelog ${WORK}/tgz/*/share/doc/fork-demo/changelog.gz)
if(NOT tgz_binary OR NOT tgz_page OR NOT tgz_copyright OR NOT tgz_changelog)
    message(FATAL_ERROR "the .tar.gz lacks bin/fork-demo, its manual page, its copyright or its changelog")
endif()

foreach(binary ${WORK}/deb/usr/bin/fork-demo ${tgz_binary})
    message(STATUS "running the packaged ${binary}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env FORK_DEMO_UNDER_TEST=${binary}
            ${TESTS} --gtest_fail_fast --gtest_filter=OnEachKindOfOutput/*:IntoAPipe.*:OnStandardOutput/*
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the packaged ${binary} failed the harness")
    endif()
endforeach()
