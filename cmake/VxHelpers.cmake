include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique VX_HAVE_NO_GNU_UNIQUE)

# A shared object must resolve every symbol at link time, where the toolchain
# can say so: clang links the sanitizer runtimes into executables only, so a
# sanitized shared object leaves their symbols to the program.
function(vx_no_undefined name)
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VX_SANITIZE OR VX_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Links TARGET with the linker version script FILE: the symbols it names are
# the only ones the shared object shows.
function(vx_version_script target file)
  target_link_options(${target} PRIVATE -Wl,--version-script=${file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()

# A module (driver, query builder, logger): a shared object named NAME.so whose
# only visible symbols are its extern "C" exports (and, with VERSION_SCRIPT,
# only those the script names).
function(vx_add_module name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vx_no_undefined(${name})
  # Without unique symbols the loader really unloads a freed module, as the
  # driver expects of FreeLibrary (and tests catch calls into freed code).
  # Compilers without the flag make no unique symbols.
  if(VX_HAVE_NO_GNU_UNIQUE)
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_VERSION_SCRIPT)
    vx_version_script(${name} ${ARG_VERSION_SCRIPT})
  endif()
endfunction()

# A GoogleTest program registered with CTest under one label (its area).
function(vx_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;DEPENDS;ENV" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VX_BIN_DIR=${VX_OUT};${ARG_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Subfolders that hold a CMakeLists.txt are added in name order.
function(vx_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Compiles a string-table text file into TARGET as a TamLib500::SResTable named SYMBOL.
function(vx_add_string_table target)
  cmake_parse_arguments(ARG "" "INPUT;SYMBOL" "" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_filename_component(base ${ARG_INPUT} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${base}_strings.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/gen_string_table.py ${ARG_INPUT} ${output} ${ARG_SYMBOL}
    DEPENDS ${ARG_INPUT} ${CMAKE_SOURCE_DIR}/cmake/gen_string_table.py
    COMMENT "Generating the string table ${ARG_SYMBOL}" VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
