# One library per folder of src/ (static, or shared under TMK_SHARED_LIBS); every source file in
# the folder belongs to it.
function(tmk_library name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  list(FILTER _sources EXCLUDE REGEX ".*/main\\.cpp$")
  list(FILTER _sources INCLUDE REGEX ".*\\.(cpp|h)$")
  set(_has_cpp FALSE)
  foreach(_s ${_sources})
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(_has_cpp)
    if(TMK_SHARED_LIBS)
      add_library(${name} SHARED ${_sources})
    else()
      add_library(${name} STATIC ${_sources})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE ${_sources})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One test executable per *_test.cpp file in a tests folder, so one broken file never
# stops the others from building; every test carries the folder's label, or the label set
# before the call as TMK_LABEL_<file name without .cpp> (for example TMK_LABEL_sql_test). Sources
# set in TMK_TEST_SOURCES join every executable (the widget tests' own main).
function(tmk_tests dir label)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${dir}_${_n})
    set(_label ${label})
    if(DEFINED TMK_LABEL_${_n})
      set(_label ${TMK_LABEL_${_n}})
    endif()
    add_executable(${_exe} ${_t} ${TMK_TEST_SOURCES})
    target_link_libraries(${_exe} PRIVATE tmk_testsupport ${ARGN})
    list(GET _label 0 _first)
    gtest_discover_tests(${_exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30
      PROPERTIES LABELS ${_first} TIMEOUT 300)
    # More labels than one: gtest_discover_tests flattens a list among its properties, so they
    # are set on the discovered tests by a script that ctest runs after the discovery.
    list(LENGTH _label _count)
    if(_count GREATER 1)
      set(_script ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_labels.cmake)
      file(WRITE ${_script} "foreach(_t IN LISTS ${_exe}_TESTS)\n  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${_label}\")\nendforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
    endif()
  endforeach()
endfunction()

# The libraries that serve a source file: each of ours that its includes name ("hub/Hub.h" gives
# tmk_hub, "plugs/content/ProxyPlug.h" tmk_plugs_content, "ui/shell/Theme.h" tmk_ui_shell); each brings the folders below it.
# Empty when it includes none of ours.
function(tmk_libraries_named_by out file)
  file(STRINGS ${file} _includes REGEX "^#include \"[a-z]+/")
  set(_libraries "")
  foreach(_inc ${_includes})
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" _folder "${_inc}")
    if(_folder STREQUAL "plugs")
      string(REGEX REPLACE "^#include \"plugs/([a-z]+)/.*" "plugs_\\1" _folder "${_inc}")
    endif()
    if(_folder STREQUAL "ui")
      string(REGEX REPLACE "^#include \"ui/([a-z]+)/.*" "ui_\\1" _folder "${_inc}")
    endif()
    if(TARGET tmk_${_folder})
      list(APPEND _libraries tmk_${_folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _libraries)
  set(${out} ${_libraries} PARENT_SCOPE)
endfunction()
