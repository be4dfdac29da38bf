# Playback against a real Icecast server: opening time (median of 10), and CPU time of playing
# against gst-launch-1.0 playbin on the same mount.
add_executable(playback_bench playback_bench.cpp ../tests/playback/streamserver.cpp)
target_link_libraries(playback_bench PRIVATE ui)
target_compile_definitions(playback_bench PRIVATE LUMRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
