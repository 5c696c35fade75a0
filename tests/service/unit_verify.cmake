# Installs the build into a folder of its own and has systemd-analyze verify
# the unit as installed there, with the program it names in place; and
# checks what is installed beside it: the program stripped, the manual, the
# boot-time driver, the log's rotation, the licence and the menu entry.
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
foreach(line "ExecStart=${WORK_DIR}/bin/kvelto --service --dir /var/lib/kvelto" "Documentation=man:kvelto(1)"
    "Type=notify"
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

# file: what must be in it (a regular expression).
foreach(pair
    "lib/modules-load.d/kvelto.conf|\nppdev\n"
    "etc/logrotate.d/kvelto|/var/lib/kvelto/Kvelto.log {.*nocreate.*delaycompress"
    "share/man/man1/kvelto.1|\\.TH KVELTO 1"
    "share/doc/kvelto/LICENSE|MIT License"
    "share/applications/kvelto.desktop|\nExec=kvelto --user-dir\n")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 pattern)
  if(NOT EXISTS ${WORK_DIR}/${name})
    message(FATAL_ERROR "${name} is not installed")
  endif()
  file(READ ${WORK_DIR}/${name} content)
  if(NOT content MATCHES "${pattern}")
    message(FATAL_ERROR "${name} lacks ${pattern}")
  endif()
endforeach()
file(READ ${WORK_DIR}/etc/logrotate.d/kvelto rotation)
if(rotation MATCHES "\n[ \t]*copytruncate")
  message(FATAL_ERROR "the log is rotated by renaming, never by copytruncate")
endif()

# The program as shipped: no symbol table.
execute_process(COMMAND readelf -S ${WORK_DIR}/bin/kvelto OUTPUT_VARIABLE sections RESULT_VARIABLE read)
if(NOT read EQUAL 0 OR sections MATCHES "\\.symtab" OR sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the installed program is not stripped")
endif()

# verify also asks man for the page the unit names: the one installed here.
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${WORK_DIR}/share/man: ${SYSTEMD_ANALYZE} verify ${unit}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE verified)
message("${out}${err}")
# Any complaint about the unit itself fails it, even one verify lets pass.
string(FIND "${out}${err}" "kvelto.service" named)
if(NOT verified EQUAL 0 OR NOT named EQUAL -1)
  message(FATAL_ERROR "systemd-analyze verify refused ${unit}")
endif()
