# Print-run benchmarks: the listing and the whole plans to file, against copying the same bytes.
add_executable(printing_bench ${CMAKE_CURRENT_LIST_DIR}/printing_bench.cpp)
target_link_libraries(printing_bench PRIVATE qb_app qb_terminal benchmark::benchmark)
