# The host machine: the system's code over the simulated PC.
set(SIM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_bios.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_console.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_drives.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_files.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_find.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_memory.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_paths.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_dos_process.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_ems.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_foreground.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_host_listing.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_host_volume.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_interrupts.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_keyboard.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_memory.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_memory_volume.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_mouse.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_ports.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_resident_kernel.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_residency.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_run.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_swap.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_swap_ems.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_swap_file.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_timer.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_video.cpp
    ${CMAKE_SOURCE_DIR}/platform/sim/sim_volume.cpp)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The simulated PC, built apart from the system: it serves platform/machine.h
# and knows nothing above it.
add_library(kelvoran_sim STATIC ${SIM_SOURCES})
target_include_directories(kelvoran_sim PRIVATE ${PLATFORM_INCLUDE_VIEW})
# Host volumes read directories ahead of a walk on worker threads.
find_package(Threads REQUIRED)
target_link_libraries(kelvoran_sim PUBLIC Threads::Threads)

add_library(kelvoran_system STATIC ${SYSTEM_SOURCES})
target_include_directories(kelvoran_system PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kelvoran_system PUBLIC kelvoran_sim)

set(FRONTEND_SOURCES
    ${CMAKE_SOURCE_DIR}/frontend/live_input.cpp
    ${CMAKE_SOURCE_DIR}/frontend/main.cpp
    ${CMAKE_SOURCE_DIR}/frontend/plain_report.cpp
    ${CMAKE_SOURCE_DIR}/frontend/screen_painter.cpp
    ${CMAKE_SOURCE_DIR}/frontend/terminal.cpp)
add_executable(kelvoran ${FRONTEND_SOURCES})
target_link_libraries(kelvoran PRIVATE kelvoran_system)
# libstdc++ and libgcc linked in: binding their symbols at every start took
# about half a millisecond of the 4 or so to an empty directory's report.
target_link_options(kelvoran PRIVATE -static-libstdc++ -static-libgcc)
target_compile_definitions(kelvoran PRIVATE KELVORAN_VERSION="${PROJECT_VERSION}")

enable_testing()
find_package(GTest REQUIRED)
set(HOST_TESTS
    ${CMAKE_SOURCE_DIR}/tests/host/activation_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/console_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/directory_walk_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/dos_call_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/dos_drives_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/dos_files_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/dos_process_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/dos_services_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/drive_queries_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/fatal_error_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/framed_window_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/frontend_run_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/frontend_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/host_tree_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/installation_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/keyboard_hook_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/keys_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/lifetime_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/memory_window_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/number_format_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/popup_screen_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/program_memory_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/progress_line_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/residency_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/resident_mouse_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/saved_screen_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/scan_window_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_dos_drives_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_dos_files_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_dos_find_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_dos_process_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_ems_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_host_volume_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_interrupts_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_keyboard_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_memory_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_residency_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_resident_kernel_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_swap_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/sim_timer_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/space_list_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/speaker_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/start_up_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/switches_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/text_functions_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/text_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/usage_report_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/window_lines_test.cpp)
add_executable(host_tests ${HOST_TESTS})
target_link_libraries(host_tests PRIVATE kelvoran_system GTest::gtest GTest::gtest_main)
# The front end's tests run the built program as a user does.
add_dependencies(host_tests kelvoran)
target_compile_definitions(host_tests PRIVATE
    KELVORAN_FRONTEND="$<TARGET_FILE:kelvoran>" KELVORAN_VERSION="${PROJECT_VERSION}")
# One CTest test per suite, listed from the built executable.
set(HOST_SUITES_FILE ${CMAKE_BINARY_DIR}/host_test_suites.cmake)
add_custom_command(TARGET host_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:host_tests>
            -D OUTPUT=${HOST_SUITES_FILE} -P ${CMAKE_SOURCE_DIR}/cmake/host_test_suites.cmake
    VERBATIM)
file(WRITE ${CMAKE_BINARY_DIR}/host_test_suites_include.cmake
    "if(EXISTS \"${HOST_SUITES_FILE}\")\n"
    "  include(\"${HOST_SUITES_FILE}\")\n"
    "else()\n"
    "  add_test(host_tests_NOT_BUILT host_tests_NOT_BUILT)\n"
    "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/host_test_suites_include.cmake)

# The dos machine, built in a tree of its own with its own compiler flags.
include(ExternalProject)
ExternalProject_Add(dos_machine
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/dos
    CMAKE_ARGS -DKELVORAN_MACHINE=dos
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/dos/KELVORAN.EXE
    USES_TERMINAL_BUILD OFF)
set(DOS_BINARY_DIR ${CMAKE_BINARY_DIR}/dos)
include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)

include(${CMAKE_SOURCE_DIR}/tests/e2e/dos_tables.cmake)
include(${CMAKE_SOURCE_DIR}/tests/e2e/e2e.cmake)
include(${CMAKE_SOURCE_DIR}/tests/e2e/screenshots.cmake)

# The seam holds: a platform file that finds platform/machine.h does not find
# a system header.
add_test(NAME platform_sees_only_platform
    COMMAND sh -c "printf '#include \"platform/machine.h\"\\n#include \"services/residency/resident.h\"\\n' | ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PLATFORM_INCLUDE_VIEW} -x c++ -"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/platform/sim)
set_tests_properties(platform_sees_only_platform PROPERTIES
    PASS_REGULAR_EXPRESSION "services/residency/resident.h: No such file")
