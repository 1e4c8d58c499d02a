# quillbinder-files: export and check beside reading the plan files once.
add_executable(companion_bench ${CMAKE_CURRENT_LIST_DIR}/companion_bench.cpp)
target_link_libraries(companion_bench PRIVATE qb_companion benchmark::benchmark)
