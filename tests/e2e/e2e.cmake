# End-to-end cases: the real DOS programs in DOSBox, one CTest test per
# entry of tests/e2e/cases.py.
set(E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
find_program(E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT E2E_PYTHON)
    find_program(E2E_PYTHON python3 REQUIRED)
endif()
find_program(E2E_AS as REQUIRED)
find_program(E2E_LD ld REQUIRED)

# The probe programs, assembled as flat .COM files.
set(E2E_PROBE_DIR ${CMAKE_BINARY_DIR}/e2e/probes)
set(E2E_PROBES)
foreach(probe snap testprog memfree delswap fgstate hook9 hooks qmark linein ahead mouseh vmode amislist)
    string(TOUPPER ${probe} probe_upper)
    set(out ${E2E_PROBE_DIR}/${probe_upper}.COM)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${E2E_PROBE_DIR}
        COMMAND ${E2E_AS} --32 -I ${E2E_DIR} -o ${E2E_PROBE_DIR}/${probe}.o ${E2E_DIR}/${probe}.S
        COMMAND ${E2E_LD} -m elf_i386 -Ttext 0x100 --oformat binary -o ${out} ${E2E_PROBE_DIR}/${probe}.o
        DEPENDS ${E2E_DIR}/${probe}.S ${E2E_DIR}/print_hex.inc
        COMMENT "Assembling ${probe_upper}.COM"
        VERBATIM)
    list(APPEND E2E_PROBES ${out})
endforeach()
add_custom_target(e2e_probes ALL DEPENDS ${E2E_PROBES})

# One CTest test per case of a suite of run_case.py, named PREFIX.CASE, its
# run kept in build/e2e/WORK/CASE; the cases named in the list `pending` are
# registered disabled.
function(e2e_add_suite suite prefix work labels pending)
    execute_process(
        COMMAND ${E2E_PYTHON} ${E2E_DIR}/run_case.py --suite ${suite} --names
        OUTPUT_VARIABLE cases
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE list_result)
    if(NOT list_result EQUAL 0)
        message(FATAL_ERROR "tests/e2e/run_case.py --suite ${suite} --names failed")
    endif()
    foreach(case ${cases})
        add_test(NAME ${prefix}.${case}
            COMMAND ${E2E_PYTHON} ${E2E_DIR}/run_case.py --suite ${suite} ${case}
                --dos-dir ${DOS_BINARY_DIR}
                --probe-dir ${E2E_PROBE_DIR}
                --work-dir ${CMAKE_BINARY_DIR}/e2e/${work}/${case})
        set(disabled FALSE)
        if(case IN_LIST ${pending})
            set(disabled TRUE)
        endif()
        set_tests_properties(${prefix}.${case} PROPERTIES
            SKIP_RETURN_CODE 77
            TIMEOUT 300
            LABELS "${labels}"
            DISABLED ${disabled})
    endforeach()
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${E2E_DIR}/cases.py ${E2E_DIR}/harness.py ${E2E_DIR}/fdos_cases.py ${E2E_DIR}/fdos.py
    ${CMAKE_SOURCE_DIR}/emulators/dosbox_run.py ${CMAKE_SOURCE_DIR}/emulators/freedos_run.py)
set(E2E_PENDING)
e2e_add_suite(dosbox e2e work e2e E2E_PENDING)

# The FreeDOS cases under QEMU (tests/e2e/fdos_cases.py), named fdos.CASE.
# Cases listed in KELVORAN_FDOS_PENDING show what the resident kernel does
# not yet do on a real DOS kernel: they are registered disabled (ctest lists
# them as "Not Run (Disabled)") until the fault is mended and the name taken
# off the list; run one by hand with
#     tests/e2e/run_case.py --suite fdos CASE --dos-dir build/dos
set(KELVORAN_FDOS_PENDING)
e2e_add_suite(fdos fdos fdos "fdos;e2e" KELVORAN_FDOS_PENDING)

# The README's first command: scripts/run with a display, in this build tree.
add_test(NAME e2e.demo
    COMMAND ${E2E_PYTHON} ${E2E_DIR}/demo_case.py
        --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR}
        --probe-dir ${E2E_PROBE_DIR} --work-dir ${CMAKE_BINARY_DIR}/e2e/work/demo)
set_tests_properties(e2e.demo PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
