# DOS-side test programs, built with the dos machine.
dos_program(NAME KVSMOKE.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/smoke.cpp)
# The shared tables of cases over the shared code; its own RunProgram and
# FatalError take the place of the program's.
dos_program(NAME KVTEST.EXE
    SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/table_runner.cpp ${CMAKE_SOURCE_DIR}/tests/dos/jump.S
    LIBRARIES dos_system)
