# SPDX-License-Identifier: MIT
# Fails unless the binary asks for no program interpreter and no shared
# library: a static build carries its C library inside it.
if(NOT READELF)
    message(FATAL_ERROR "no readelf was found")
endif()
execute_process(COMMAND ${READELF} --program-headers --dynamic --wide ${BINARY}
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
if(headers MATCHES "INTERP")
    message(FATAL_ERROR "${BINARY} asks for a program interpreter:\n${headers}")
endif()
if(headers MATCHES "\\(NEEDED\\)")
    message(FATAL_ERROR "${BINARY} needs shared libraries:\n${headers}")
endif()
message(STATUS "${BINARY} is statically linked")
