# The memo editor and the table browser, built into qb_ui.
set(QB_UI_EDITOR_SOURCES memo_text.cpp memo_editor.cpp table_browser.cpp)
set(QB_UI_EDITOR_TESTS memo_text_test.cpp memo_editor_test.cpp table_browser_test.cpp)
set(QB_UI_EDITOR_LIBS qb_db)
