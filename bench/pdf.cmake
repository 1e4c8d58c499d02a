# PDF printer benchmark: the listing rendered into a PDF file, against the same listing to a text file.
add_executable(pdf_bench ${CMAKE_CURRENT_LIST_DIR}/pdf_bench.cpp)
target_link_libraries(pdf_bench PRIVATE qb_app qb_companion qb_terminal benchmark::benchmark)
