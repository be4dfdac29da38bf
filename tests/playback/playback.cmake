# Playback: the status texts, the media engine against a real Icecast server started by
# scripts/streamserver.py, and the window's play control.
lumra_add_test(tst_statusline SOURCES tst_statusline.cpp LIBS core LABELS playback TIMEOUT 60)
lumra_add_test(tst_enginewithoutplaybin SOURCES tst_enginewithoutplaybin.cpp LIBS core
    LABELS playback TIMEOUT 60)
lumra_add_test(tst_mediaengine SOURCES tst_mediaengine.cpp streamserver.cpp statelog.h
    streamserver.h LIBS core LABELS playback TIMEOUT 240)
lumra_add_test(tst_playcontrol SOURCES tst_playcontrol.cpp streamserver.cpp LIBS ui
    LABELS playback TIMEOUT 240)
target_include_directories(tst_playcontrol PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
