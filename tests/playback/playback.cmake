# Playback: the status texts, the media engine against a real Icecast server started by
# scripts/streamserver.py, and the window's play control.
lumra_add_test(tst_statusline SOURCES tst_statusline.cpp LIBS core LABELS playback TIMEOUT 60)
lumra_add_test(tst_enginewithoutplaybin SOURCES tst_enginewithoutplaybin.cpp LIBS core
    LABELS playback TIMEOUT 60)
lumra_add_test(tst_mediaengine SOURCES tst_mediaengine.cpp streamserver.cpp statelog.h
    streamserver.h pipelinestates.h LIBS core LABELS playback TIMEOUT 300)
lumra_add_test(tst_playcontrol SOURCES tst_playcontrol.cpp streamserver.cpp
    LIBS ui testsupport LABELS playback TIMEOUT 240)
target_include_directories(tst_playcontrol PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
# The same engine on a Qt event loop without GLib, where the bus is read through its poll
# descriptor instead of a GLib watch.
add_test(NAME tst_mediaengine_noglib COMMAND tst_mediaengine playsAtTheStreamsRate
    reportsAStationThatCannotBeOpened switchesStationsWithoutStop stopEmptiesTheStatus)
set_tests_properties(tst_mediaengine_noglib PROPERTIES TIMEOUT 240 LABELS playback
    ENVIRONMENT "QT_NO_GLIB=1;QT_QPA_PLATFORM=offscreen;LUMRA_AUDIO_SINK=fakesink sync=true;LC_ALL=C.UTF-8")
