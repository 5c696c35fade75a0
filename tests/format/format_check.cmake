# Fails when a tracked C++ source differs from what clang-format makes of it.
# Run by CTest: cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P format_check.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format not found; scripts/setup.sh installs it")
endif()

set(files)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-files -- "*.cpp" "*.h"
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE listed RESULT_VARIABLE listed_rc ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(listed_rc EQUAL 0)
    string(REPLACE "\n" ";" files "${listed}")
  endif()
endif()
if(NOT files)
  # An unpacked copy without its history: the project's own folders.
  foreach(dir app common conf lptio mqtt service smssend settings tests)
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR}
      ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
endif()
list(FILTER files EXCLUDE REGEX "^tests/settings/fuzz/corpus/")
# A file deleted but not yet committed is nothing to check.
set(present)
foreach(f IN LISTS files)
  if(EXISTS ${SOURCE_DIR}/${f})
    list(APPEND present ${f})
  endif()
endforeach()
if(NOT present)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${present}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formatting differs from .clang-format: run clang-format -i on the files above")
endif()
list(LENGTH present checked)
message(STATUS "${checked} sources formatted as .clang-format says")
