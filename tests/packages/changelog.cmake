# SPDX-License-Identifier: MIT
# The changelog is in Debian's format, and its newest entry is the version
# that the build gives the program and its packages.
execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${CHANGELOG} -S Version
    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "dpkg-parsechangelog cannot read ${CHANGELOG}:\n${errors}")
endif()
if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "the changelog's newest entry is version ${version}, but project() says ${VERSION}")
endif()
message(STATUS "newest changelog entry: ${version}")
