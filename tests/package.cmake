# Builds the .deb and the .tar.gz, unpacks each into a scratch folder (never
# into the machine itself), checks what they hold, and runs the packaged
# binary through the test harness.
foreach(tool DPKG_DEB CPACK TESTS CONFIG WORK)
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

file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${WORK}/tgz)
file(GLOB_RECURSE tgz_binary ${WORK}/tgz/*/bin/fork-demo)
file(GLOB_RECURSE tgz_page ${WORK}/tgz/*/share/man/man1/fork-demo.1.gz)
if(NOT tgz_binary OR NOT tgz_page)
    message(FATAL_ERROR "the .tar.gz lacks bin/fork-demo or its manual page")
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
