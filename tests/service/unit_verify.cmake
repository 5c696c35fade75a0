# Installs the build into a folder of its own and has systemd-analyze verify
# the unit as installed there, with the program it names in place.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DSYSTEMD_ANALYZE=... -P unit_verify.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SYSTEMD_ANALYZE)
  message(FATAL_ERROR "systemd-analyze not found; scripts/setup.sh installs systemd")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
  OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(unit ${WORK_DIR}/lib/systemd/system/kvelto.service)
file(READ ${unit} text)
foreach(line "ExecStart=${WORK_DIR}/bin/kvelto --service --dir /var/lib/kvelto" "Type=notify"
    "WatchdogSec=" "Restart=always" "StateDirectory=kvelto" "User=kvelto" "SupplementaryGroups=lp"
    "ProtectSystem=strict" "DeviceAllow=char-ppdev rw")
  string(FIND "${text}" "\n${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${unit} lacks ${line}")
  endif()
endforeach()
if(NOT EXISTS ${WORK_DIR}/lib/sysusers.d/kvelto.conf)
  message(FATAL_ERROR "the sysusers.d entry of the service's user is not installed")
endif()

execute_process(COMMAND ${SYSTEMD_ANALYZE} verify ${unit}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE verified)
message("${out}${err}")
# Any complaint about the unit itself fails it, even one verify lets pass.
string(FIND "${out}${err}" "kvelto.service" named)
if(NOT verified EQUAL 0 OR NOT named EQUAL -1)
  message(FATAL_ERROR "systemd-analyze verify refused ${unit}")
endif()
