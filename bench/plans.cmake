add_executable(plans_bench ${CMAKE_CURRENT_LIST_DIR}/plans_bench.cpp)
target_link_libraries(plans_bench PRIVATE qb_app qb_terminal)
