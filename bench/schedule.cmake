# quillbinder-files copy beside import of the same plans.
add_executable(schedule_bench ${CMAKE_CURRENT_LIST_DIR}/schedule_bench.cpp)
target_link_libraries(schedule_bench PRIVATE qb_companion benchmark::benchmark)
