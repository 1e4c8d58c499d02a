# Bytes the curses back-end sends per Present: one changed cell, a light-bar move, a full redraw.
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE qb_terminal benchmark::benchmark)
