# The startup sequence over saved list files: boxes in order, window size, conversion errors.
lumra_add_test(startuptest SOURCES startuptest.cpp LIBS ui LABELS window)
target_include_directories(startuptest PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
