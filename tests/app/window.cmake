# The main window: layout at both sizes, skin, effect labels, opener, accessibility.
lumra_add_test(windowtest SOURCES windowtest.cpp LIBS ui testsupport LABELS window)
target_include_directories(windowtest PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
