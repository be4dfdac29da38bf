# The web panel and the input filter, on the real engine.
if(LUMRA_WITH_WEBENGINE)
    lumra_add_test(webpaneltest SOURCES webpaneltest.cpp LIBS ui LABELS page web TIMEOUT 240)
    target_include_directories(webpaneltest PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
endif()
