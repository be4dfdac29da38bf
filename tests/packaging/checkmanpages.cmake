# Renders each man page with every groff warning on; any message fails.
foreach(page ${PAGES})
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
        RESULT_VARIABLE result ERROR_VARIABLE messages)
    if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
        message(FATAL_ERROR "${page}: groff says:\n${messages}")
    endif()
endforeach()
