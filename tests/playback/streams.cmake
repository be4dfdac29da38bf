# Playlist links, reconnects and the desktop's media controls: against listserver.py, a real
# Icecast server and a private D-Bus session bus.
lumra_add_test(tst_playlist SOURCES tst_playlist.cpp LIBS core LABELS playback TIMEOUT 120)
