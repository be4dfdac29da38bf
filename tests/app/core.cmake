# Rules of src/app that need no window: text to integer and colours.
lumra_add_test(tst_conversions SOURCES tst_conversions.cpp LIBS core)
