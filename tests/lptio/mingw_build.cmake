# Configures and builds lptio alone for Windows with mingw-w64, warnings as
# errors; fails when either step does.
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR}/lptio -B ${BINARY_DIR}
      -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64.cmake
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror)
  else()
    set(command ${CMAKE_COMMAND} --build ${BINARY_DIR} -j2)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lptio for Windows: ${step} failed (${result})")
  endif()
endforeach()
