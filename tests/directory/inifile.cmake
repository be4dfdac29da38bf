# The list file reader, its entry rules and the lumra-radio-list tool.
lumra_add_test(tst_inifile SOURCES tst_inifile.cpp LIBS core)
