# The README's pictures are made by scripts/screenshots from the real
# program; here it runs into the build tree and must produce every picture.
add_test(NAME docs.screenshots
    COMMAND ${E2E_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/screenshots
        --exe ${DOS_BINARY_DIR}/KELVORAN.EXE --out ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(docs.screenshots PROPERTIES TIMEOUT 300 LABELS e2e)
