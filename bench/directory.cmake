# Reading the station list: the core reader against a plain line split of the same file.
add_executable(listread_bench listread_bench.cpp)
target_link_libraries(listread_bench PRIVATE core)
