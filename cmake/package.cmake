# KELVORAN.ZIP, the FreeDOS package of the DOS program, beside the build's
# other outputs: scripts/make-package lays it out.
find_program(PACKAGE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(PACKAGE_ZIP ${CMAKE_BINARY_DIR}/KELVORAN.ZIP)
add_custom_command(
    OUTPUT ${PACKAGE_ZIP}
    COMMAND ${PACKAGE_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/make-package
            --exe ${DOS_BINARY_DIR}/KELVORAN.EXE --version ${PROJECT_VERSION} --out ${PACKAGE_ZIP}
    DEPENDS dos_machine ${DOS_BINARY_DIR}/KELVORAN.EXE ${CMAKE_SOURCE_DIR}/scripts/make-package
            ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
    COMMENT "Packing KELVORAN.ZIP"
    VERBATIM)
add_custom_target(package_zip ALL DEPENDS ${PACKAGE_ZIP})
