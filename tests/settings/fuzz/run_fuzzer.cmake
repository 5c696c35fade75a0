# Builds the settings fuzzer with clang in its own folder and runs it for a
# bounded time on a copy of the seed corpus; any finding fails.
#   cmake -DSOURCE=<this folder> -DBINARY=<work folder> -DSECONDS=<n> -P run_fuzzer.cmake
foreach(var SOURCE BINARY SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${var}=...")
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

# The fuzzer adds what it finds to the corpus: work on a copy.
file(REMOVE_RECURSE ${BINARY}/corpus)
file(COPY ${SOURCE}/corpus/ DESTINATION ${BINARY}/corpus)
file(MAKE_DIRECTORY ${BINARY}/findings)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{LSAN_OPTIONS} "suppressions=${SOURCE}/lsan.supp:print_suppressions=0")
run(${BINARY}/build/settings_fuzzer
    -max_total_time=${SECONDS} -max_len=512 -print_final_stats=1
    -artifact_prefix=${BINARY}/findings/
    ${BINARY}/corpus)
