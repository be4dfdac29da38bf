# The station list of the main window and its category buttons, over saved list files.
lumra_add_test(stationlisttest SOURCES stationlisttest.cpp LIBS ui LABELS window)
target_include_directories(stationlisttest PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
