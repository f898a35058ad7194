# SPDX-License-Identifier: MIT
# The manual page renders without a single warning, carries the project's
# version, and shows each line form the way the program prints it.
if(NOT GROFF)
    message(FATAL_ERROR "groff was not found (Debian package groff-base)")
endif()

execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff warns about ${PAGE}:\n${warnings}")
endif()

file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"fork-demo ${VERSION}\"")
    message(FATAL_ERROR "the page's title line does not name version ${VERSION}: ${title}")
endif()

# Plain text, no bold or underlining, so the forms can be found as they stand.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
foreach(form
        "pid id: fork returned child-id"
        "pid id: fork returned 0"
        "pid id: child says hello"
        "pid id: child  i = n"
        "pid id: parent received child pid child-id, starts counting..."
        "pid id: parent i = n"
        "Error: fork returned -1, errno=n")
    string(FIND "${text}" "${form}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the rendered page lacks the line form \"${form}\":\n${text}")
    endif()
endforeach()

# On a terminal of 80 columns, as MANWIDTH=80 asks of man, no line runs past
# the margin: an example cut off there cannot be typed as it stands.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=80n ${PAGE}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE} at 80 columns")
endif()
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
foreach(line IN LISTS lines)
    string(LENGTH "${line}" width)
    if(width GREATER 80)
        message(FATAL_ERROR "at 80 columns the manual page has a line of ${width}:\n${line}")
    endif()
endforeach()
