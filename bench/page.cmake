# The news ticker's cost: CPU time of the idle program with and without the ticker running.
add_executable(ticker_bench ticker_bench.cpp)
target_link_libraries(ticker_bench PRIVATE ui)
