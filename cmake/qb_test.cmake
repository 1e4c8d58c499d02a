# qb_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest binary registered with CTest.
function(qb_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QB_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qb_add_program_test(NAME name SOURCES ... LIBS ...): a test of the application over a program
# directory seeded with the shipped files (QB_SHARE_DIR) and with the sources at hand
# (QB_SOURCE_DIR), linked with its folder's library (LIBS) and the scripted terminal.
function(qb_add_program_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QB_BUILD_TESTS)
    return()
  endif()
  qb_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} qb_terminal)
  target_compile_definitions(${T_NAME} PRIVATE QB_SHARE_DIR="${CMAKE_BINARY_DIR}/share"
                             QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${T_NAME} program_files)
endfunction()
