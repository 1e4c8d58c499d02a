add_executable(program_bench ${CMAKE_CURRENT_LIST_DIR}/program_bench.cpp)
target_link_libraries(program_bench PRIVATE qb_app qb_terminal)
