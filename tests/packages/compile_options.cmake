# SPDX-License-Identifier: MIT
# Every compile option the build promises, read back from the compile commands
# the build itself ran (compile_commands.json), for the options that the
# binary cannot show: main has nothing for the stack protector to guard, no
# build folder would be named in it anyway, and a sanitizer's recovery shows
# only when a fault is found.  What the binary can show (PIE, relro, bind now,
# the checked C library calls, control-flow protection, the libraries it
# needs) is read from it by hardening.cmake and needs_only_libc.cmake; here,
# in a sanitized build, the sanitizers' runtimes that the link adds.
# Usage: cmake -DCOMMANDS=compile_commands.json -DSOURCE_DIR=... -DSANITIZED=ON|OFF
#        -DBUILD_TYPE=... -DCF_PROTECTION=ON|OFF -DBINARY=fork-demo -DREADELF=readelf -P compile_options.cmake
cmake_policy(VERSION 3.25)
foreach(variable COMMANDS SOURCE_DIR BINARY READELF)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

# Every file: the language and the warnings.
set(every_file -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wformat=2 -Wshadow)
if(SANITIZED)
    list(APPEND every_file -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
# The program's own file: what Debian's packages are hardened with, no C++
# runtime, and no trace of where it was built.
set(program -fPIE -fstack-protector-strong -fno-exceptions -fno-rtti -ffile-prefix-map=${SOURCE_DIR}/=)
if(CF_PROTECTION)
    list(APPEND program -fcf-protection)
endif()
# The harness's and split-picture's files: libstdc++'s checks of each index.
set(checked_indices -D_GLIBCXX_ASSERTIONS)
set(program_lacks "")
if(NOT SANITIZED AND NOT BUILD_TYPE STREQUAL "Debug")
    list(APPEND program -D_FORTIFY_SOURCE=2)
else()
    # The sanitizers check those calls themselves; unoptimised, the C library cannot.
    list(APPEND program_lacks -D_FORTIFY_SOURCE=2)
endif()

file(READ ${COMMANDS} commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
    message(FATAL_ERROR "${COMMANDS} holds no compile command")
endif()
math(EXPR last "${count} - 1")
set(failures "")
set(program_seen FALSE)
foreach(index RANGE ${last})
    string(JSON file GET "${commands}" ${index} file)
    string(JSON command GET "${commands}" ${index} command)
    set(wanted ${every_file})
    set(unwanted "")
    if(file MATCHES "^${SOURCE_DIR}/(harness|tools/split-picture)/")
        list(APPEND wanted ${checked_indices})
    endif()
    if(file STREQUAL "${SOURCE_DIR}/src/test.cpp")
        set(program_seen TRUE)
        list(APPEND wanted ${program})
        set(unwanted ${program_lacks})
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${command}")
    foreach(option IN LISTS wanted)
        if(NOT option IN_LIST words)
            string(APPEND failures "\n  ${file} is compiled without ${option}")
        endif()
    endforeach()
    foreach(option IN LISTS unwanted)
        if(option IN_LIST words)
            string(APPEND failures "\n  ${file} is compiled with ${option}")
        endif()
    endforeach()
endforeach()
if(NOT program_seen)
    string(APPEND failures "\n  no compile command for ${SOURCE_DIR}/src/test.cpp")
endif()

# The link options, from the link command that CMake's Makefiles run (the
# binary shows relro, bind now and PIE, but not --as-needed where the
# compiler passes it by itself, as Debian's g++ does).
set(link_options -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -pie)
if(SANITIZED)
    list(APPEND link_options -fsanitize=address,undefined)
endif()
if(LINK_COMMAND AND EXISTS ${LINK_COMMAND})
    file(READ ${LINK_COMMAND} link)
    string(REGEX REPLACE "[ \t\n]+" ";" words "${link}")
    foreach(option IN LISTS link_options)
        if(NOT option IN_LIST words)
            string(APPEND failures "\n  fork-demo is linked without ${option}")
        endif()
    endforeach()
else()
    message(STATUS "no link command to read (${LINK_COMMAND}): another generator than Unix Makefiles")
endif()

# The sanitizers' link option shows in the binary: their runtimes are loaded.
if(SANITIZED)
    execute_process(COMMAND ${READELF} --wide --dynamic ${BINARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    foreach(runtime asan ubsan)
        if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[lib${runtime}\\.so")
            string(APPEND failures "\n  ${BINARY} is not linked with lib${runtime} (-fsanitize at link time)")
        endif()
    endforeach()
endif()

if(failures)
    message(FATAL_ERROR "The build does not compile as it promises:${failures}")
endif()
message(STATUS "every option read back from ${count} compile commands")
