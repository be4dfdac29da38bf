# Playlist links, reconnects and the desktop's media controls: against listserver.py, a real
# Icecast server and a private D-Bus session bus.
lumra_add_test(tst_playlist SOURCES tst_playlist.cpp LIBS core testsupport LABELS playback
    TIMEOUT 120)
lumra_add_test(tst_mpris SOURCES tst_mpris.cpp LIBS core Qt6::DBus testsupport LABELS playback
    TIMEOUT 60)
lumra_add_test(tst_streams SOURCES tst_streams.cpp streamserver.cpp streamserver.h statelog.h
    LIBS core testsupport LABELS playback TIMEOUT 300)
lumra_add_test(tst_desktopcontrols SOURCES tst_desktopcontrols.cpp streamserver.cpp streamserver.h
    LIBS ui testsupport LABELS playback TIMEOUT 240)
target_include_directories(tst_desktopcontrols PRIVATE ${LUMRA_TEST_SUPPORT_DIR})
