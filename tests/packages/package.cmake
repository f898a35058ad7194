# SPDX-License-Identifier: MIT
# Builds the .deb and the .tar.gz, unpacks each into a scratch folder (never
# into the machine itself), checks what they hold and what they are called,
# compares them with what `cmake --install` gives, and runs the packaged
# binary through the test harness.
cmake_policy(VERSION 3.25)
foreach(tool DPKG_DEB LINTIAN CPACK TESTS CONFIG WORK BUILD VERSION LICENSE README SOURCE READELF)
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

# Named for what they hold: project()'s version, and the Debian architecture
# of the machine the binary is for, read from its ELF header.
run(${DPKG_DEB} -x ${deb} ${WORK}/deb)
expect_file(${WORK}/deb/usr/bin/fork-demo)
run(${READELF} --file-header ${WORK}/deb/usr/bin/fork-demo)
string(REGEX MATCH "Class: +ELF(32|64)" class "${output}")
string(REGEX MATCH "Machine: +[^\n]*" machine "${output}")
if(machine MATCHES "X86-64" AND class MATCHES 64)
    set(architecture amd64)
elseif(machine MATCHES "X86-64")
    set(architecture x32)
elseif(machine MATCHES "80386")
    set(architecture i386)
elseif(machine MATCHES "AArch64")
    set(architecture arm64)
elseif(machine MATCHES "ARM" AND output MATCHES "hard-float")
    set(architecture armhf)
elseif(machine MATCHES "ARM")
    set(architecture armel)
elseif(machine MATCHES "RISC-V" AND class MATCHES 64)
    set(architecture riscv64)
else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(STATUS "no Debian name known here for a binary of ${class}, ${machine}: "
                   "expecting this machine's own, ${architecture}")
endif()
foreach(field Version Architecture)
    run(${DPKG_DEB} -f ${deb} ${field})
    string(STRIP "${output}" value)
    set(expected ${VERSION})
    if(field STREQUAL "Architecture")
        set(expected ${architecture})
    endif()
    if(NOT value STREQUAL expected)
        message(FATAL_ERROR "the .deb's ${field} is '${value}', expected '${expected}'")
    endif()
endforeach()
set(names fork-demo_${VERSION}_${architecture}.deb fork-demo-${VERSION}-Linux-${architecture}.tar.gz)
get_filename_component(deb_name ${deb} NAME)
get_filename_component(tgz_name ${tgz} NAME)
if(NOT "${deb_name};${tgz_name}" STREQUAL "${names}")
    message(FATAL_ERROR "the packages are ${deb_name} and ${tgz_name}; expected ${names}")
endif()
message(STATUS "named for version ${VERSION} and architecture ${architecture}: ${names}")

# The name comes from dpkg-architecture: on a machine without it, cpack makes
# no package and says which Debian package to install.  No search path, not
# even the system's, leads to it here.
file(MAKE_DIRECTORY ${WORK}/no-tools)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${WORK}/no-tools
        ${CPACK} -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=FALSE -G TGZ --config ${CONFIG} -B ${WORK}/without-dpkg
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB made ${WORK}/without-dpkg/*.tar.gz)
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")  # as message() wraps it
if(status EQUAL 0 OR made OR NOT said MATCHES "needs dpkg-architecture, from the Debian package dpkg-dev")
    message(FATAL_ERROR "without dpkg-architecture, cpack did not refuse, naming dpkg-dev (status ${status}, made "
                        "'${made}'):\n${out}${err}")
endif()

# The contributors' commands name the packages as a build on this machine makes them.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE this_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
file(READ ${README} readme)
if(this_machine STREQUAL architecture)
    # Each name asks dpkg for the architecture, so that it holds on every machine.
    set(asked "$(dpkg --print-architecture)")
    string(REGEX MATCHALL "fork-demo[-_]([^ `\n]|\\$\\(dpkg --print-architecture\\))*\\.(deb|tar\\.gz)" named "${readme}")
    if(NOT named)
        message(FATAL_ERROR "${README} names no package file")
    endif()
    foreach(name IN LISTS named)
        string(FIND "${name}" "${asked}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${README} names ${name}, which holds on one architecture only: write ${asked} in it")
        endif()
        string(REPLACE "${asked}" "${this_machine}" name "${name}")
        if(NOT name IN_LIST names)
            message(FATAL_ERROR "${README} names ${name}, which is not a package that cpack made (${names})")
        endif()
    endforeach()
else()
    message(STATUS "a build for ${architecture} on ${this_machine}: the README's names are for native builds")
endif()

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

# Installed-Size as dpkg-gencontrol counts it, from what the package holds
# and not from what the file system it was built on reports: each file its
# size in KiB, rounded up, and each folder, the top one too, 1 KiB.
execute_process(COMMAND sh -c [=[find "$1" -printf '%y %s\n' |
        awk '$1 == "d" { kib += 1; next } { kib += int(($2 + 1023) / 1024) } END { print kib }']=] sh ${WORK}/deb
    OUTPUT_VARIABLE counted OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
run(${DPKG_DEB} -f ${deb} Installed-Size)
string(STRIP "${output}" installed_size)
if(NOT status EQUAL 0 OR NOT installed_size STREQUAL counted)
    message(FATAL_ERROR "the .deb's Installed-Size is ${installed_size} KiB; what it holds comes to ${counted}")
endif()
message(STATUS "Installed-Size: ${installed_size} KiB, as its files and folders count")

foreach(path copyright changelog.gz README.md.gz advanced.md.gz split-picture.svg split-picture-musl.svg measured.md)
    expect_file(${WORK}/deb/usr/share/doc/fork-demo/${path})
endforeach()
# Each file that the manual page's FILES names, a pattern or a path, is one
# that the package holds.
file(READ ${SOURCE}/man/fork-demo.1 page)
string(REGEX MATCH "\n\\.SH FILES\n.*" files_section "${page}")
string(REGEX REPLACE "^\n\\.SH FILES" "" files_section "${files_section}")
string(REGEX REPLACE "\n\\.SH .*" "" files_section "${files_section}")
string(REGEX MATCHALL "\n\\.I /[^\n]+" named_files "${files_section}")
if(NOT named_files)
    message(FATAL_ERROR "the manual page's FILES names no file")
endif()
foreach(named IN LISTS named_files)
    string(REGEX REPLACE "^\n\\.I " "" named "${named}")
    string(REPLACE "\\-" "-" named "${named}")
    file(GLOB found ${WORK}/deb${named})
    if(NOT found)
        message(FATAL_ERROR "the manual page's FILES names ${named}, which the package does not hold")
    endif()
    message(STATUS "the manual page's FILES: ${named}, which the package holds")
endforeach()
# Its section and priority in Debian's archive, as CONTRIBUTING.md gives them.
foreach(field Section Priority)
    string(TOLOWER ${field} name)
    string(REGEX MATCH "${name} `([a-z]+)`" told "${readme}")
    set(told "${CMAKE_MATCH_1}")
    run(${DPKG_DEB} -f ${deb} ${field})
    string(STRIP "${output}" output)
    if(told STREQUAL "" OR NOT output STREQUAL told)
        message(FATAL_ERROR "the .deb's ${field} is ${output}; ${README} gives ${name} `${told}`")
    endif()
    message(STATUS "${field}: ${output}, as ${README} gives it")
endforeach()
# What the manual page points to is there, and is the tree's own.
foreach(document README.md doc/advanced.md)
    get_filename_component(name ${document} NAME)
    execute_process(COMMAND gzip -dc ${WORK}/deb/usr/share/doc/fork-demo/${name}.gz
        OUTPUT_VARIABLE shipped RESULT_VARIABLE status)
    file(READ ${SOURCE}/${document} source_text)
    if(NOT status EQUAL 0 OR NOT shipped STREQUAL source_text)
        message(FATAL_ERROR "the package's ${document}.gz is not the tree's ${document}")
    endif()
endforeach()
file(GLOB source_pictures RELATIVE ${SOURCE}/doc ${SOURCE}/doc/*.svg)
file(GLOB shipped_pictures RELATIVE ${WORK}/deb/usr/share/doc/fork-demo ${WORK}/deb/usr/share/doc/fork-demo/*.svg)
if(NOT source_pictures STREQUAL shipped_pictures)
    message(FATAL_ERROR "the package ships the pictures ${shipped_pictures}; the tree has ${source_pictures}")
endif()

# The copyright file, in Debian's machine-readable form, grants what LICENSE
# grants: the same holder, and LICENSE's text as the Expat licence.
file(READ ${LICENSE} license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "${LICENSE} does not begin \"MIT License\", then \"Copyright (c) ...\"")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
file(READ ${WORK}/deb/usr/share/doc/fork-demo/copyright copyright)
# Without its Format line first, the file is free-form text to Debian's tools.
if(NOT copyright MATCHES "^Format: [^\n]*/copyright-format/1\\.0/\n")
    message(FATAL_ERROR "the copyright file does not begin with the Format line of the machine-readable form")
endif()
if(NOT copyright MATCHES "\nFiles: \\*\nCopyright: ([^\n]+)\nLicense: Expat\n")
    message(FATAL_ERROR "the copyright file has no \"Files: *\" paragraph with a Copyright line and \"License: Expat\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL holder)
    message(FATAL_ERROR "the copyright file names '${CMAKE_MATCH_1}'; LICENSE names '${holder}'")
endif()
# The licence's own paragraph: each line indented by one space, " ." for an empty one.
if(NOT copyright MATCHES "\n\nLicense: Expat\n(( [^\n]*\n)+)")
    message(FATAL_ERROR "the copyright file has no paragraph holding the text of the Expat licence")
endif()
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" text "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" text "${text}")
string(REGEX REPLACE "(^|\n) " "\\1" text "${text}")
string(STRIP "${text}" text)
if(NOT text STREQUAL terms)
    file(WRITE ${WORK}/copyright-terms "${text}\n")
    file(WRITE ${WORK}/license-terms "${terms}\n")
    execute_process(COMMAND diff -u ${WORK}/license-terms ${WORK}/copyright-terms OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "the copyright file's Expat licence is not LICENSE's text:\n${difference}")
endif()
message(STATUS "copyright: ${holder}, under LICENSE's text as the Expat licence")

# Debian's own checker, at its strictest, finds nothing to say: CONTRIBUTING.md's
# block that runs it, as written, in the folder that holds the .deb.  (As root
# it warns that it runs as root: that line is about us, not the package.)
# A sanitized build is never shipped, and its checked calls are the
# sanitizers' instead of the C library's: lintian would rightly say so.
set(strictest "--pedantic -I -E")
string(REGEX MATCH "\n```sh whole-tree\n(lintian [^\n]*)\n```\n" found "${readme}")
set(checking "${CMAKE_MATCH_1}")
set(strict "lintian ${strictest} fork-demo_${VERSION}_$(dpkg --print-architecture).deb")
if(NOT checking STREQUAL strict)
    message(FATAL_ERROR "${README} checks the .deb with \"${checking}\", not with \"${strict}\"")
endif()
if(SANITIZED)
    message(STATUS "a sanitized build's package is not for shipping: lintian is not asked")
elseif(NOT this_machine STREQUAL architecture)
    message(STATUS "a build for ${architecture} on ${this_machine}: lintian checks native builds here")
else()
    get_filename_component(lintian_folder ${LINTIAN} DIRECTORY)
    # lintian leaves a file of its ELF cache in its TMPDIR: in ours, not in the machine's.
    file(MAKE_DIRECTORY ${WORK}/lintian-tmp)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${lintian_folder}:$ENV{PATH}" TMPDIR=${WORK}/lintian-tmp
                            sh -c "${checking}"
        WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE warned)
    string(REPLACE "running with root privileges is not recommended!\n" "" warned "${warned}")
    if(NOT status EQUAL 0 OR NOT said STREQUAL "" OR NOT warned STREQUAL "")
        message(FATAL_ERROR "${checking}, in ${WORK}:\n${said}${warned}")
    endif()
    message(STATUS "${checking}: nothing to report")
endif()

file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${WORK}/tgz)

# `cmake --install` gives every path the mode that both packages list for it,
# under a umask that leaves the folders it makes group-writable unless it sets
# their modes itself.  (A umask of 077 takes rights away from those folders,
# as it would from any; the files keep their modes.)
execute_process(COMMAND sh -c "umask 002 && exec \"$0\" --install \"$1\" --prefix \"$2\""
        ${CMAKE_COMMAND} ${BUILD} ${WORK}/install
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${err}")
endif()
# "MODE PATH" lines, in name order, with paths as under the install prefix.
set(list_installed [=[find "$1" -mindepth 1 -printf '%M %P\n' | LC_ALL=C sort -k2]=])
set(list_deb [=[tar -tvf "$1" | awk '{ p = $NF; if (sub("^\\./usr/", "", p) && p != "") { sub("/$", "", p); print $1, p } }' | LC_ALL=C sort -k2]=])
set(list_tgz [=[tar -tvzf "$1" | awk '{ p = $NF; sub("^[^/]*/", "", p); sub("/$", "", p); if (p != "") print $1, p }' | LC_ALL=C sort -k2]=])
execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${deb} OUTPUT_FILE ${WORK}/data.tar RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --fsys-tarfile ${deb} failed")
endif()
function(listing script path into)  # not through run(): the scripts hold semicolons
    execute_process(COMMAND sh -c "${script}" sh ${path} OUTPUT_VARIABLE out RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR out STREQUAL "")
        message(FATAL_ERROR "could not list ${path}")
    endif()
    set(${into} "${out}" PARENT_SCOPE)
endfunction()
listing("${list_installed}" ${WORK}/install installed)
foreach(package deb tgz)
    set(archive ${WORK}/data.tar)
    if(package STREQUAL "tgz")
        set(archive ${tgz})
    endif()
    listing("${list_${package}}" ${archive} packaged)
    if(NOT packaged STREQUAL installed)
        message(FATAL_ERROR "cmake --install gives other modes or paths than the ${package} lists:\n"
                            "installed:\n${installed}in the ${package}:\n${packaged}")
    endif()
endforeach()
message(STATUS "cmake --install gives the packages' modes:\n${installed}")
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
