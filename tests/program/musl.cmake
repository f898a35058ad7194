# SPDX-License-Identifier: MIT
# The tests of a fork-demo built against musl (cmake/musl.cmake): every test
# of the program, the very files that prove the glibc build, so that the two
# builds are held to the same lines and statuses, and the tests of musl's own
# stream.  Each file here is one of the program's tests, so a test added to
# the folder proves both builds.
file(GLOB program_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/program/*_test.cpp)
add_executable(fork-demo-musl-tests ${program_tests})
# And split-picture drawing the musl build, whose writes cut lines.
target_sources(fork-demo-musl-tests PRIVATE picture/musl_picture_test.cpp)
target_link_libraries(fork-demo-musl-tests PRIVATE fork-demo-test-support split-picture-modules fork-demo-test-main)
# Tells the tests, and what they share, whose stream the binary carries
# (support/c_library.h); in this build the support library serves them alone.
target_compile_definitions(fork-demo-test-support PUBLIC FORK_DEMO_C_LIBRARY_MUSL=1)
target_compile_definitions(fork-demo-musl-tests PRIVATE SPLIT_PICTURE_STAND_IN="$<TARGET_FILE:split-picture-stand-in>")
add_dependencies(fork-demo-musl-tests split-picture-stand-in)

set_target_properties(fork-demo-musl-tests PROPERTIES CROSSCOMPILING_EMULATOR "${whole_run}")
gtest_discover_tests(fork-demo-musl-tests
    TEST_PREFIX musl.
    DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES TIMEOUT ${case_timeout} LABELS musl)

# Linked statically: nothing of the machine's own C library is loaded.
math(EXPR script_timeout "30 * ${FORK_DEMO_TIMEOUT_SCALE}")
add_test(NAME musl.BinaryIsStaticallyLinked
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:fork-demo> -DREADELF=${CMAKE_READELF}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/program/statically_linked.cmake)
set_tests_properties(musl.BinaryIsStaticallyLinked PROPERTIES TIMEOUT ${script_timeout} LABELS musl)

# Every case of its test binary is one that CTest runs.
add_test(NAME musl.CTestRunsEveryCaseOfTheTestBinary
    COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/discovered.sh ${CMAKE_CTEST_COMMAND}
            ${PROJECT_BINARY_DIR} $<TARGET_FILE:fork-demo-musl-tests>)
set_tests_properties(musl.CTestRunsEveryCaseOfTheTestBinary PROPERTIES TIMEOUT ${script_timeout} LABELS musl)
