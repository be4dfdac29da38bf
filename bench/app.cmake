# Filling the station list: the window's time-sliced fill against appending with no event
# processing at all.
add_executable(listfill_bench listfill_bench.cpp)
target_link_libraries(listfill_bench PRIVATE ui)
