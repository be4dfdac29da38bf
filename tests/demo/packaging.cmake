# The files a desktop needs, checked with the tools distributions check them with. A tool that
# is not installed skips its test (scripts/install-deps.sh installs them).
set(LUMRA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

find_program(LUMRA_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(LUMRA_APPSTREAMCLI appstreamcli)
find_program(LUMRA_GROFF groff)

function(lumra_add_tool_test name tool)
    if(tool)
        add_test(NAME ${name} COMMAND ${tool} ${ARGN})
    else()
        add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "tool not installed")
        set_tests_properties(${name} PROPERTIES DISABLED TRUE)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS packaging TIMEOUT 60)
endfunction()

lumra_add_tool_test(packaging_desktop_file "${LUMRA_DESKTOP_FILE_VALIDATE}"
    ${LUMRA_PACKAGING_DIR}/org.lumraradio.LumraRadio.desktop)
# --strict: warnings fail too, only pedantic hints pass.
lumra_add_tool_test(packaging_metainfo "${LUMRA_APPSTREAMCLI}" validate --no-net --strict
    ${LUMRA_PACKAGING_DIR}/org.lumraradio.LumraRadio.metainfo.xml)

# groff exits 0 on warnings: the script fails on any message.
lumra_add_tool_test(packaging_man_pages "${CMAKE_COMMAND}"
    -DGROFF=${LUMRA_GROFF}
    "-DPAGES=${LUMRA_PACKAGING_DIR}/lumra-radio.1;${LUMRA_PACKAGING_DIR}/lumra-radio-list.1"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/checkmanpages.cmake)
if(NOT LUMRA_GROFF)
    set_tests_properties(packaging_man_pages PROPERTIES DISABLED TRUE)
endif()

# cmake --install into a scratch prefix: every file where a desktop looks for it, and the
# installed tree as AppStream tools see it (the launcher, its icon and the metadata together).
add_test(NAME packaging_install COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-root
    -DAPPSTREAMCLI=${LUMRA_APPSTREAMCLI}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/checkinstall.cmake)
set_tests_properties(packaging_install PROPERTIES LABELS packaging TIMEOUT 120)
