# SPDX-License-Identifier: MIT
# Run by cpack once it has made its packages, to make each one again in the
# canonical form its own tools give, so that no rebuild differs from another,
# whatever file system it ran on: one time stamp (SOURCE_DATE_EPOCH, which
# cpack-project.cmake has set), entries in name order and owned by root, modes
# that no umask changed, and sizes counted from the files alone.  What the
# packages hold stays as it was.
find_program(FORK_DEMO_TAR NAMES tar REQUIRED)
find_program(FORK_DEMO_GZIP NAMES gzip REQUIRED)
find_program(FORK_DEMO_CHMOD NAMES chmod REQUIRED)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    # Beside the package in cpack's staging folder, which cpack empties
    # before each packing, so that nothing from an earlier one is there.
    set(scratch ${package}.contents)
    file(MAKE_DIRECTORY ${scratch})
    if(package MATCHES "\\.deb$")
        # cpack's own ar container takes each member's mode from the umask;
        # dpkg-deb, Debian's own tool, makes it as every .deb is made.
        find_program(FORK_DEMO_DPKG_DEB NAMES dpkg-deb REQUIRED)
        run(${FORK_DEMO_DPKG_DEB} --raw-extract ${package} ${scratch}/root)
        run(${FORK_DEMO_CHMOD} -R u+rwX,go+rX,go-w ${scratch}/root)
        # cpack's Installed-Size adds up what the file system reports, which
        # for a folder is 4096 bytes on ext4 and a few dozen on tmpfs.  Counted
        # as dpkg-gencontrol counts it instead, from what the package holds:
        # each file its size in KiB, rounded up, and each folder 1 KiB.
        file(GLOB_RECURSE entries LIST_DIRECTORIES true ${scratch}/root/*)
        set(kib 1)  # the top folder
        foreach(entry IN LISTS entries)
            if(entry MATCHES "^${scratch}/root/DEBIAN(/|$)")
                continue()
            elseif(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
                math(EXPR kib "${kib} + 1")
            else()
                file(SIZE ${entry} bytes)
                math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        file(READ ${scratch}/root/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [^\n]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
        file(WRITE ${scratch}/root/DEBIAN/control "${control}")
        run(${FORK_DEMO_DPKG_DEB} --root-owner-group -Zgzip -z9 --build ${scratch}/root ${package}.new)
    elseif(package MATCHES "\\.tar\\.gz$")
        # Also gives the top folder an entry of its own, which cpack's lacks.
        get_filename_component(name ${package} NAME)
        string(REGEX REPLACE "\\.tar\\.gz$" "" top "${name}")
        run(${FORK_DEMO_TAR} -xzf ${package} -C ${scratch})
        if(NOT IS_DIRECTORY ${scratch}/${top})
            message(FATAL_ERROR "${package} has no top folder ${top}")
        endif()
        execute_process(
            COMMAND ${FORK_DEMO_TAR} --create --format=gnu --sort=name --owner=root:0 --group=root:0
                    --mode=u+rwX,go+rX,go-w --mtime=@$ENV{SOURCE_DATE_EPOCH} -C ${scratch} ${top}
            COMMAND ${FORK_DEMO_GZIP} -9n
            OUTPUT_FILE ${package}.new RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "could not pack ${package} again")
        endif()
    else()
        continue()
    endif()
    file(RENAME ${package}.new ${package})
    file(REMOVE_RECURSE ${scratch})
endforeach()
