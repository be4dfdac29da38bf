# The news ticker: its rule alone, and on the real window.
lumra_add_test(tickertest SOURCES tickertest.cpp LIBS core)
lumra_add_test(tickerwindowtest SOURCES tickerwindowtest.cpp LIBS ui LABELS window)
target_include_directories(tickerwindowtest PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
