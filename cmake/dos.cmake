# The dos machine: the real program, KELVORAN.EXE, a small-model MZ
# executable (code segment apart from DS = SS = ES) built with g++ in 16-bit
# mode and linked with platform/pc/kelvoran.ld. No library is linked:
# platform/pc brings the runtime the compiler expects.

# Build-type flags of the host (-O2, -g) do not apply here.
foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
    set(CMAKE_CXX_FLAGS${config} "")
    set(CMAKE_ASM_FLAGS${config} "")
endforeach()

# What each choice weighs, as measured, is in bench/README.md ("What the
# DOS build's flags weigh").
# -Oz: the file is the program's size on disk and in memory. Block fills and
# copies are left to the compiler's own choice (short rep stos/movs):
# unrolled loops cost code, and the scan in DOSBox is no faster with them.
# Data keeps the alignment its types need and no more (by default arrays are
# padded out to 32 bytes), and a switch is compare-and-branch, not a table of
# addresses in the data.
# The -fno-* passes of the last lines trade speed the program does not need
# for bytes: each one of them costs code in this 16-bit build, where every
# 32-bit register or operand takes a prefix byte (the last line's measured
# over the link-time build: a block order without guessed odds is shorter).
# -mrtd: a function takes its stack arguments off itself, so that the calls
# have no stack adjustment after them. The assembly entries take at most
# three arguments, all in registers, and the compiler calls its own helpers
# (64-bit division) the same way.
# -freg-struct-return: a small record (a far address, a mask's shape) comes
# back in registers, not through a hidden pointer; nothing in assembly
# returns a record.
# -flto (C++ only): the program is compiled as one at the link, so that a
# helper called once is folded into its caller and an argument every caller
# passes alike is dropped, across the folders; some 3,000 bytes. The archive
# of the shared system keeps the compiler's intermediate code, so it is
# built by gcc-ar, and the link runs through the compiler with the same flags.
set(CMAKE_AR gcc-ar)
set(CMAKE_RANLIB gcc-ranlib)
set(DOS_FLAGS
    -m16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
    -mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-math-errno
    -ffunction-sections -fdata-sections -fno-ident -malign-data=abi -fno-jump-tables
    -fno-shrink-wrap -fno-caller-saves -fno-if-conversion -fno-expensive-optimizations
    -fno-move-loop-invariants -fno-tree-loop-im -fno-tree-tail-merge -fno-early-inlining -fno-defer-pop
    -fno-partial-inlining -fno-ipa-modref -fno-guess-branch-probability -fno-tree-scev-cprop
    -mrtd -freg-struct-return)
set(DOS_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/pc/kelvoran.ld)

set(PC_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/pc/interrupts.S
    ${CMAKE_SOURCE_DIR}/platform/pc/machine.cpp
    ${CMAKE_SOURCE_DIR}/platform/pc/memory_functions.S
    ${CMAKE_SOURCE_DIR}/platform/pc/residency.cpp
    ${CMAKE_SOURCE_DIR}/platform/pc/resident_kernel.S
    ${CMAKE_SOURCE_DIR}/platform/pc/runtime.cpp
    ${CMAKE_SOURCE_DIR}/platform/pc/start.S)

# dos_target_flags(TARGET [INCLUDE_ROOT]): the include root is the whole tree
# unless given.
function(dos_target_flags target)
    set(root ${CMAKE_SOURCE_DIR})
    if(ARGC GREATER 1)
        set(root ${ARGV1})
    endif()
    target_compile_options(${target} PRIVATE ${DOS_FLAGS}
        $<$<COMPILE_LANGUAGE:CXX>:-flto ${DOS_WARNINGS}>)
    target_include_directories(${target} PRIVATE ${root})
endfunction()

# The compiler's own helpers (64-bit division) must be plain code at the
# link: calls to them are made only as the program is compiled there.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/pc/runtime.cpp
    PROPERTIES COMPILE_OPTIONS -fno-lto)

# The real PC's side of the seam sees platform/ alone.
add_library(dos_runtime OBJECT ${PC_SOURCES})
dos_target_flags(dos_runtime ${PLATFORM_INCLUDE_VIEW})

# The shared system as an archive, so that each program takes only the
# objects it needs (the table runner brings its own RunProgram).
add_library(dos_system STATIC ${SYSTEM_SOURCES})
dos_target_flags(dos_system)

# dos_program(NAME <FILE.EXE> SOURCES ... [LIBRARIES ...])
function(dos_program)
    cmake_parse_arguments(P "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
    string(REGEX REPLACE "\\.[A-Za-z]+$" "" stem ${P_NAME})
    string(TOLOWER ${stem} stem)
    set(objects)
    set(object_targets dos_runtime)
    if(P_SOURCES)
        add_library(dos_${stem}_objects OBJECT ${P_SOURCES})
        dos_target_flags(dos_${stem}_objects)
        list(APPEND object_targets dos_${stem}_objects)
    endif()
    foreach(t ${object_targets})
        list(APPEND objects $<TARGET_OBJECTS:${t}>)
    endforeach()
    set(library_files)
    foreach(library ${P_LIBRARIES})
        list(APPEND library_files $<TARGET_FILE:${library}>)
    endforeach()
    # Linked as ELF first (symbols for objdump and nm), then cut to the file
    # image by the load addresses.
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${P_NAME} ${CMAKE_BINARY_DIR}/${stem}.elf
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_FLAGS} -flto -nostdlib -static
                -Wl,-m,elf_i386,--gc-sections,--no-check-sections,--build-id=none
                -Wl,--oformat,elf32-i386,-T,${DOS_LINKER_SCRIPT},-Map,${CMAKE_BINARY_DIR}/${stem}.map
                -o ${CMAKE_BINARY_DIR}/${stem}.elf
                ${objects} -Wl,--start-group ${library_files} -Wl,--end-group
        COMMAND objcopy -O binary ${CMAKE_BINARY_DIR}/${stem}.elf ${CMAKE_BINARY_DIR}/${P_NAME}
        DEPENDS ${object_targets} ${P_LIBRARIES} ${objects} ${library_files} ${DOS_LINKER_SCRIPT}
        COMMAND_EXPAND_LISTS
        VERBATIM
        COMMENT "Linking ${P_NAME}")
    add_custom_target(dos_${stem} ALL DEPENDS ${CMAKE_BINARY_DIR}/${P_NAME})
endfunction()

# The program. Its entry, RunProgram, comes from the archive.
dos_program(NAME KELVORAN.EXE LIBRARIES dos_system)

# DOS-side programs of the tests.
include(${CMAKE_SOURCE_DIR}/tests/dos/dos_programs.cmake)
