# Build For Speed and Crunch File beside copying the plan files.
add_executable(utilities_bench ${CMAKE_CURRENT_LIST_DIR}/utilities_bench.cpp)
target_link_libraries(utilities_bench PRIVATE qb_app benchmark::benchmark)
