# Streams that keep playing: time to sound again after an Icecast source restart with the
# window's reconnect schedule, and the opening time of a playlist link against its mount.
add_executable(streams_bench streams_bench.cpp)
target_link_libraries(streams_bench PRIVATE core)
target_compile_definitions(streams_bench PRIVATE LUMRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
