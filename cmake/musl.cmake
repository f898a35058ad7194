# SPDX-License-Identifier: MIT
# fork-demo built from the same src/test.cpp against musl, the C library of
# Alpine Linux, as Debian's musl-tools ships it, and linked statically, so that
# the binary carries musl's stream inside it and runs on any Linux machine.
#
# The compiler stays the system's g++, and every other target of the tree
# (the harness, the tests, split-picture) stays on glibc: only the fork-demo
# target changes, so the tests that prove the glibc build prove this one.

# musl-tools puts musl under the machine's multiarch name with "musl" for
# "gnu": /usr/include/x86_64-linux-musl and /usr/lib/x86_64-linux-musl on
# amd64, /usr/include/i386-linux-musl and /usr/lib/i386-linux-musl on i386.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
    OUTPUT_VARIABLE gnu_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "-gnu$" "-musl" musl_multiarch "${gnu_multiarch}")
set(FORK_DEMO_MUSL_INCLUDE_DIR /usr/include/${musl_multiarch} CACHE PATH "musl's C headers")
set(FORK_DEMO_MUSL_LIBRARY_DIR /usr/lib/${musl_multiarch} CACHE PATH "musl's libc.a and start-up files")
foreach(file IN ITEMS ${FORK_DEMO_MUSL_INCLUDE_DIR}/stdio.h ${FORK_DEMO_MUSL_LIBRARY_DIR}/libc.a
                      ${FORK_DEMO_MUSL_LIBRARY_DIR}/rcrt1.o)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "The musl build needs ${file}, from the Debian package musl-tools (through musl-dev): "
                            "sh tools/need test")
    endif()
endforeach()

# What g++ itself brings: libstdc++'s headers, its own (stddef.h, stdarg.h),
# and the start-up pieces and helper library of the compiler, none of which
# depend on the C library.
function(compiler_path variable option)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${variable} ${path} PARENT_SCOPE)
endfunction()
compiler_path(gcc_include -print-file-name=include)
compiler_path(gcc_crtbegin -print-file-name=crtbeginS.o)
compiler_path(gcc_crtend -print-file-name=crtendS.o)
compiler_path(gcc_library -print-libgcc-file-name)
string(REGEX MATCH "^[^.]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(libstdcxx_include /usr/include/c++/${gcc_major})
set(libstdcxx_target_include /usr/include/${gnu_multiarch}/c++/${gcc_major})

# <cerrno>, <cstdio> and <cstring> are libstdc++'s, and only wrap the C
# headers they include; those must be musl's, never glibc's.  -nostdinc drops
# every default folder, glibc's /usr/include among them, and the folders come
# back in the order g++ itself uses: libstdc++'s first (its wrappers reach the
# C headers with #include_next), then the C library's, then the compiler's.
target_compile_options(fork-demo PRIVATE
    -nostdinc
    "SHELL:-isystem ${libstdcxx_include}" "SHELL:-isystem ${libstdcxx_target_include}"
    "SHELL:-isystem ${FORK_DEMO_MUSL_INCLUDE_DIR}" "SHELL:-isystem ${gcc_include}")
# libstdc++ was configured for glibc, and its bits/os_defines.h asks glibc's
# version with __GLIBC_PREREQ, which musl does not define.  0 answers "not
# that glibc", which makes it keep its declaration of gets(), which musl
# declares too, and pick the thread-id and weak-symbol choices meant for a
# C library without glibc's threads; the routine uses neither.  (A macro with
# arguments is an option: target_compile_definitions takes no such macro.)
target_compile_options(fork-demo PRIVATE "-D__GLIBC_PREREQ(major,minor)=0")

# Statically linked, and still position-independent (static-pie: musl's
# rcrt1.o relocates the binary itself), so that the address-space layout is
# still random.  -nostdlib keeps out glibc's start-up files and libc, and
# libstdc++, which the routine does not use: it is built with -fno-exceptions
# and -fno-rtti and calls C functions alone, so nothing of the C++ runtime
# is missed.  Start-up files come before the objects, the libraries and the
# end files after them.
# CMake's own -pie for a position-independent target would come after
# -static-pie on the link line, and win, linking glibc's loader in; its
# -no-pie for one that is not would make rcrt1.o relocate a binary that
# cannot be.  Unset, the property adds neither, and the target takes -fPIE
# itself.
set_property(TARGET fork-demo PROPERTY POSITION_INDEPENDENT_CODE)
target_compile_options(fork-demo PRIVATE -fPIE)
target_link_options(fork-demo PRIVATE
    -static-pie -nostdlib
    ${FORK_DEMO_MUSL_LIBRARY_DIR}/rcrt1.o ${FORK_DEMO_MUSL_LIBRARY_DIR}/crti.o ${gcc_crtbegin})
target_link_libraries(fork-demo PRIVATE
    -Wl,--start-group ${FORK_DEMO_MUSL_LIBRARY_DIR}/libc.a ${gcc_library} -Wl,--end-group
    ${gcc_crtend} ${FORK_DEMO_MUSL_LIBRARY_DIR}/crtn.o)
