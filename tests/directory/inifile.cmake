# The list file reader, its entry rules and the lumra-radio-list tool.
lumra_add_test(tst_inifile SOURCES tst_inifile.cpp LIBS core)
lumra_add_test(tst_listfile SOURCES tst_listfile.cpp LIBS core)
lumra_add_test(tst_lumraradiolist SOURCES tst_lumraradiolist.cpp LIBS core)
add_dependencies(tst_lumraradiolist lumra-radio-list)
