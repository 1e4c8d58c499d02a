# Table-engine benchmarks: the engine side by side with sqlite3 and the physical limits.
find_package(SQLite3 REQUIRED)
add_executable(db_bench db_bench.cpp)
target_link_libraries(db_bench PRIVATE qb_db benchmark::benchmark SQLite::SQLite3)
