# The layers, declared once: what each folder's library may link and include. ARCHITECTURE.md
# draws this table. A layer may use the layers it names and, through them, everything they
# use; its tests (and test helpers, "_test" in the name) may also use the layers named after
# TESTS_USE. A link or an include the table does not allow fails:
#   - a library that links a library outside its layers stops the configure step;
#   - a test program that links one does too;
#   - an include into a folder outside its layers fails the `layer_includes` build step and
#     the `layer_includes` test (tools/check_layers.py), which catches what a link cannot: an
#     upward include of a header alone; it also holds each file to its folder's namespace, so
#     a function of a higher folder declared by hand is caught too;
#   - every library also links whole with only what it names (`<lib>_layer_check`), so a call
#     into a library it does not name fails to link.
# A new library or folder is declared here before it builds.

# qb_layer(name [FOLDER folder] [USES layer...] [TESTS_USE layer...]): `name` is the library
# target or, for a folder of headers or tests alone, the layer's own name; FOLDER is relative
# to src/ ("." is src/ itself). A layer without FOLDER (an aggregate) has no sources to check.
function(qb_layer name)
  cmake_parse_arguments(L "" "FOLDER" "USES;TESTS_USE" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QB_LAYERS ${name})
  if(DEFINED L_FOLDER)
    set_property(GLOBAL PROPERTY QB_LAYER_FOLDER_${name} "${L_FOLDER}")
    set_property(GLOBAL PROPERTY QB_LAYER_HAS_FOLDER_${name} TRUE)
  endif()
  set_property(GLOBAL PROPERTY QB_LAYER_USES_${name} "${L_USES}")
  set_property(GLOBAL PROPERTY QB_LAYER_TESTS_USE_${name} "${L_TESTS_USE}")
endfunction()

# --- The run-time (src/platform/) ---
qb_layer(qb_base FOLDER platform/base)
qb_layer(qb_dos FOLDER platform/dos USES qb_base)
qb_layer(qb_screen FOLDER platform/screen USES qb_base)
qb_layer(qb_input FOLDER platform/input USES qb_base)
qb_layer(qb_db FOLDER platform/db USES qb_dos qb_base)
qb_layer(qb_output FOLDER platform/output USES qb_screen qb_dos qb_base)
# The terminal back-ends decode keys into the input layer's events and show the screen's cells.
qb_layer(qb_terminal FOLDER platform/terminal USES qb_input qb_screen qb_dos)
# The run-time holds a Terminal, the interface in terminal/terminal.h (header only); it links
# none of the back-ends, which its whole-archive link check (without qb_terminal) keeps so.
qb_layer(qb_runtime FOLDER platform USES qb_terminal qb_screen qb_input qb_output qb_db qb_dos
         qb_base TESTS_USE platform_testing)
qb_layer(qb_ui FOLDER platform/ui USES qb_runtime qb_db TESTS_USE platform_testing)
# The scripted terminal and run-time every test of the run-time's upper half and the
# application runs on.
qb_layer(platform_testing FOLDER platform/testing USES qb_ui qb_runtime qb_terminal)

# --- Shared by the program and the companion ---
qb_layer(qb_planfiles FOLDER planfiles
         USES qb_ui qb_runtime qb_output qb_db qb_screen qb_dos qb_base
         TESTS_USE platform_testing)

# --- The application ---
# A program directory seeded with the shipped files, for the tests of every application folder.
qb_layer(testing_support FOLDER testing_support USES platform_testing qb_runtime qb_planfiles)
qb_layer(qb_mouse FOLDER mouse USES qb_runtime TESTS_USE platform_testing)
qb_layer(qb_frame FOLDER frame USES qb_mouse qb_ui qb_runtime qb_planfiles
         TESTS_USE testing_support platform_testing)
# Its tests start the help as the main operation does, with frame's state and error handlers.
qb_layer(qb_help FOLDER help USES qb_ui qb_runtime
         TESTS_USE qb_frame testing_support platform_testing)
qb_layer(qb_plans FOLDER plans USES qb_frame TESTS_USE testing_support platform_testing)
qb_layer(qb_printing FOLDER printing USES qb_frame TESTS_USE testing_support platform_testing)
qb_layer(qb_utilities FOLDER utilities USES qb_frame
         TESTS_USE testing_support platform_testing)
qb_layer(qb_program FOLDER program USES qb_utilities qb_printing qb_plans qb_help qb_frame
         TESTS_USE testing_support platform_testing)
qb_layer(qb_app USES qb_program)
# The whole program under test: random keys, damaged files, kills, the menus end to end.
qb_layer(scenarios FOLDER scenarios USES qb_app qb_terminal testing_support platform_testing)
# src/ itself: main.cpp, which opens the curses terminal and runs the program.
qb_layer(main FOLDER . USES qb_app qb_terminal)

# --- The companion: the run-time and the plan files, never the application ---
# Its tests write plan files through the program too, to show both read the same files.
qb_layer(qb_companion FOLDER companion
         USES qb_planfiles qb_db qb_screen qb_dos qb_base qb_output qb_ui
         TESTS_USE platform_testing qb_app qb_terminal)

# The layers `name` may use: those it names and everything they use, without `name`.
function(qb_layer_closure name out)
  get_property(todo GLOBAL PROPERTY QB_LAYER_USES_${name})
  set(seen "")
  while(todo)
    list(POP_FRONT todo n)
    if(NOT n IN_LIST seen)
      list(APPEND seen ${n})
      get_property(more GLOBAL PROPERTY QB_LAYER_USES_${n})
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The library targets `target` links that are layers (the project's own libraries).
function(qb_linked_layers target out)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  set(found "")
  foreach(l IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" l "${l}")
    if(l MATCHES "^qb_")
      list(APPEND found ${l})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every target defined in `dir` and below.
function(qb_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qb_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# The layer whose folder holds source directory `dir`, or empty.
function(qb_layer_of_dir dir out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${dir})
  if(rel STREQUAL "")
    set(rel .)
  endif()
  get_property(layers GLOBAL PROPERTY QB_LAYERS)
  set(best "")
  set(best_len -1)
  foreach(name IN LISTS layers)
    get_property(has GLOBAL PROPERTY QB_LAYER_HAS_FOLDER_${name})
    if(NOT has)
      continue()
    endif()
    get_property(folder GLOBAL PROPERTY QB_LAYER_FOLDER_${name})
    string(LENGTH "${folder}" len)
    if((rel STREQUAL folder OR folder STREQUAL "." OR rel MATCHES "^${folder}/")
       AND len GREATER best_len AND NOT rel MATCHES "^\\.\\.")
      set(best ${name})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Run once every library and test is defined: checks the links, adds the whole-archive link
# checks and the include check, and writes the table for tools/check_layers.py.
function(qb_check_layers)
  get_property(layers GLOBAL PROPERTY QB_LAYERS)
  qb_targets_under(${CMAKE_SOURCE_DIR} targets)
  set(errors "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    if(NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/src(/|$)")
      continue()  # benchmarks, fuzzers, tools and end-to-end tests stand above everything
    endif()
    if(type MATCHES "LIBRARY$")
      if(NOT t IN_LIST layers)
        list(APPEND errors "library ${t} is in no layer: declare it in cmake/layers.cmake")
        continue()
      endif()
      set(owner ${t})
      qb_layer_closure(${t} may)
    elseif(type STREQUAL "EXECUTABLE")
      # A test program or a tool may link its folder's layer, what it uses, and what the
      # layer's tests use.
      qb_layer_of_dir(${dir} owner)
      if(NOT owner)
        continue()
      endif()
      qb_layer_closure(${owner} may)
      list(APPEND may ${owner})
      get_property(tests_use GLOBAL PROPERTY QB_LAYER_TESTS_USE_${owner})
      foreach(u IN LISTS tests_use)
        qb_layer_closure(${u} more)
        list(APPEND may ${u} ${more})
      endforeach()
    else()
      continue()
    endif()
    qb_linked_layers(${t} linked)
    foreach(l IN LISTS linked)
      if(NOT l IN_LIST may)
        list(APPEND errors "${t} links ${l}, which layer ${owner} may not use")
      endif()
    endforeach()
    if(type STREQUAL "STATIC_LIBRARY")
      add_executable(${t}_layer_check ${CMAKE_SOURCE_DIR}/src/layer_check.cpp)
      target_link_libraries(${t}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${t}>")
    endif()
  endforeach()
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Links against the layers of cmake/layers.cmake:\n  ${text}")
  endif()

  set(rules "")
  foreach(name IN LISTS layers)
    get_property(has GLOBAL PROPERTY QB_LAYER_HAS_FOLDER_${name})
    get_property(folder GLOBAL PROPERTY QB_LAYER_FOLDER_${name})
    get_property(uses GLOBAL PROPERTY QB_LAYER_USES_${name})
    get_property(tests_use GLOBAL PROPERTY QB_LAYER_TESTS_USE_${name})
    if(NOT has)
      set(folder "-")  # an aggregate: no folder of its own
    endif()
    list(JOIN uses "," uses)
    list(JOIN tests_use "," tests_use)
    string(APPEND rules "${name}|${folder}|${uses}|${tests_use}\n")
  endforeach()
  set(rules_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${rules_file} "${rules}")
  set(check /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${rules_file}
      ${CMAKE_SOURCE_DIR}/src)
  # Part of every build, so an upward include stops it where it is written.
  add_custom_target(layer_includes ALL COMMAND ${check} VERBATIM
                    COMMENT "Checking the include graph against the layers")
  if(QB_BUILD_TESTS)
    add_test(NAME layer_includes COMMAND ${check})
  endif()
endfunction()
