# SPDX-License-Identifier: MIT
# What cpack reads before it makes each package (packaging/cpack-project.cmake),
# read here as cpack reads it, for machines other than this one too:
# - the packages' architecture is Debian's name for the compiler's target,
#   not for the machine that runs cpack, and names the packages' files;
# - without SOURCE_DATE_EPOCH or this tree's git, the time stamp is the date
#   of the changelog's newest entry, of a changelog of several.
# Usage: cmake -DSOURCE=DIR -DWORK=DIR -P cpack_project.cmake
set(CPACK_PACKAGE_NAME fork-demo)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(ENV{SOURCE_DATE_EPOCH} 1)  # the architecture's cases: no time stamp to find
foreach(target_and_architecture x86_64-linux-gnu:amd64 i686-linux-gnu:i386 aarch64-linux-gnu:arm64
        arm-linux-gnueabihf:armhf riscv64-linux-gnu:riscv64)
    string(REPLACE ":" ";" pair ${target_and_architecture})
    list(GET pair 0 CPACK_FORK_DEMO_TARGET)
    list(GET pair 1 want)
    include(${SOURCE}/packaging/cpack-project.cmake)
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL want
       OR NOT CPACK_PACKAGE_FILE_NAME STREQUAL "fork-demo-1.0.0-Linux-${want}")
        message(FATAL_ERROR "for ${CPACK_FORK_DEMO_TARGET}: a package for '${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}' "
                            "named ${CPACK_PACKAGE_FILE_NAME}, not for ${want}")
    endif()
endforeach()

# A source tree outside any git repository, with a changelog of two entries.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/changelog [=[fork-demo (1.0.1) unstable; urgency=medium

  * The newer.

 -- fork-demo maintainers <maintainers@example.org>  Mon, 01 Mar 2027 10:00:00 +0000

fork-demo (1.0.0) unstable; urgency=medium

  * The older.

 -- fork-demo maintainers <maintainers@example.org>  Sun, 20 Dec 2026 12:00:00 +0000
]=])
set(CPACK_FORK_DEMO_SOURCE_DIR ${WORK})
set(CPACK_FORK_DEMO_CHANGELOG ${WORK}/changelog)
set(ENV{SOURCE_DATE_EPOCH} "")
include(${SOURCE}/packaging/cpack-project.cmake)
# 2027-03-01 10:00:00 UTC
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "1803895200")
    message(FATAL_ERROR "without git, the time stamp is '$ENV{SOURCE_DATE_EPOCH}', not the newest entry's 1803895200")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "cpack's architectures and time stamp are the target's and the newest entry's")
