# Builds the fuzzers with clang in their own folder and runs each for a
# bounded time on a copy of its seed corpus; any finding fails.
#   cmake -DSOURCE=<this folder> -DBINARY=<work folder> -DSECONDS=<n> [-DONLY=<name>] -P run_fuzzers.cmake
foreach(var SOURCE BINARY SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzers.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}/build
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run(${CMAKE_COMMAND} --build ${BINARY}/build -j2)

set(FUZZERS conf state outbox command answer)
if(DEFINED ONLY)
  set(FUZZERS ${ONLY})
endif()
set(ENV{QT_QPA_PLATFORM} offscreen)
foreach(name ${FUZZERS})
  # The fuzzer adds what it finds to the corpus: work on a copy.
  file(REMOVE_RECURSE ${BINARY}/corpus/${name})
  file(COPY ${SOURCE}/corpus/${name}/ DESTINATION ${BINARY}/corpus/${name})
  file(MAKE_DIRECTORY ${BINARY}/findings/${name})
  run(${BINARY}/build/${name}_fuzzer
      -max_total_time=${SECONDS} -max_len=4096 -print_final_stats=1
      -artifact_prefix=${BINARY}/findings/${name}/
      ${BINARY}/corpus/${name})
endforeach()
