# The list download against tests/support/listserver.py on 127.0.0.1; one case runs the real
# program, so it is built first.
lumra_add_test(tst_download SOURCES tst_download.cpp LIBS core testsupport LABELS directory
    TIMEOUT 240)
add_dependencies(tst_download lumra-radio)
