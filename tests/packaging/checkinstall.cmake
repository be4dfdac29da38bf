# Installs the build into PREFIX and checks the installed tree. Without BUILD_DIR, PREFIX is a
# tree installed otherwise (the Debian package's, unpacked), checked as it is; MAN_SUFFIX is
# then ".gz", as packages compress their man pages.
if(BUILD_DIR)
    file(REMOVE_RECURSE ${PREFIX})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install failed:\n${errors}")
    endif()
endif()

set(id org.lumraradio.LumraRadio)
set(expected
    bin/lumra-radio
    bin/lumra-radio-list
    share/applications/${id}.desktop
    share/metainfo/${id}.metainfo.xml
    share/man/man1/lumra-radio.1${MAN_SUFFIX}
    share/man/man1/lumra-radio-list.1${MAN_SUFFIX}
    share/icons/hicolor/16x16/apps/${id}.png
    share/icons/hicolor/32x32/apps/${id}.png
    share/icons/hicolor/48x48/apps/${id}.png
    share/icons/hicolor/scalable/apps/${id}.svg
    share/doc/lumra-radio/examples/lumra-radio-status.service
    share/doc/lumra-radio/examples/lumra-radio-status.timer)
foreach(f ${expected})
    if(NOT EXISTS ${PREFIX}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
# The launcher runs the installed binary with the files or links it is given, and names the
# installed icon.
file(STRINGS ${PREFIX}/share/applications/${id}.desktop lines)
foreach(want "Exec=lumra-radio %U" "Icon=${id}")
    list(FIND lines "${want}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${id}.desktop lacks ${want}")
    endif()
endforeach()

# Each PNG has the pixel size of its directory (width and height in the IHDR chunk).
foreach(size 16 32 48)
    file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png header
        LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR w "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" w "${w}")
    string(LENGTH "${w}" n)
    while(n LESS 8)
        string(PREPEND w "0")
        math(EXPR n "${n} + 1")
    endwhile()
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL "${w}${w}")
        message(FATAL_ERROR "${size}x${size} icon is not a ${size} x ${size} PNG (${header})")
    endif()
endforeach()

if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${PREFIX}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate-tree:\n${out}")
    endif()
endif()
