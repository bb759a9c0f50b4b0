# The DOS-side programs of tests/dos run in DOSBox: the shared tables of
# cases on the 16-bit build, and the machine layer's own checks.
foreach(program KVTEST KVSMOKE)
    string(TOLOWER ${program} name)
    add_test(NAME dos.${name}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/dos/check_dos_run.sh ${DOS_BINARY_DIR}/${program}.EXE 120)
    set_tests_properties(dos.${name} PROPERTIES TIMEOUT 180 LABELS dos)
endforeach()
