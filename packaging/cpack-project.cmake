# SPDX-License-Identifier: MIT
# Read by cpack before it makes each package: the architecture that the
# packages are for and named after, and the one time stamp that they carry.

# Debian's name for the compiler's target (amd64, i386, arm64, armhf, ...),
# as dpkg-architecture gives it from the compiler's GNU type.
find_program(FORK_DEMO_DPKG_ARCHITECTURE dpkg-architecture)
if(NOT FORK_DEMO_DPKG_ARCHITECTURE)
    message(FATAL_ERROR "making the packages needs dpkg-architecture, from the Debian package dpkg-dev")
endif()
execute_process(COMMAND ${FORK_DEMO_DPKG_ARCHITECTURE} -t${CPACK_FORK_DEMO_TARGET} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT architecture MATCHES "^[a-z0-9-]+$")
    message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${CPACK_FORK_DEMO_TARGET}: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-Linux-${architecture})

# The time stamp: the one that SOURCE_DATE_EPOCH names, else the time of the
# last commit, else (a source tree without git) the date of the changelog's
# newest entry, so that every rebuild of the same source carries the same.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    return()
endif()
set(epoch "")
find_program(FORK_DEMO_GIT git)
if(FORK_DEMO_GIT)
    # Only a repository of this very tree counts, not one it happens to sit in.
    execute_process(COMMAND ${FORK_DEMO_GIT} -C ${CPACK_FORK_DEMO_SOURCE_DIR} rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    file(REAL_PATH "${CPACK_FORK_DEMO_SOURCE_DIR}" source)
    if(status EQUAL 0 AND top STREQUAL source)
        execute_process(COMMAND ${FORK_DEMO_GIT} -C ${CPACK_FORK_DEMO_SOURCE_DIR} log -1 --format=%ct
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()

if(NOT epoch MATCHES "^[0-9]+$")
    # The trailer of the newest entry: " -- Name <address>  Sun, 20 Dec 2026 12:00:00 +0000"
    file(STRINGS ${CPACK_FORK_DEMO_CHANGELOG} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
    execute_process(COMMAND date -u -d "${date}" +%s
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "no date in the newest entry of ${CPACK_FORK_DEMO_CHANGELOG}: '${trailer}'")
    endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
