# Runs one CLI case (cmake -P): a fresh directory with ./velmora and the fixtures, the stubs
# first on PATH, then every output compared with golden/<case>/, and no file left in the
# directory that the case does not name. With VELMORA_UPDATE_GOLDEN=1 the golden files are
# rewritten from this run instead; the other checks still apply.
#
# Inputs: VELMORA (the program), CASE_FILE (the case's settings), CLI_DIR (tests/cli),
# EXAMPLES_DIR, WORK (the case's scratch directory, emptied first).

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
cmake_policy(SET CMP0009 NEW)  # GLOB_RECURSE does not follow links
include(${CASE_FILE})
set(run ${WORK}/run)
set(golden ${CLI_DIR}/golden/${CASE_GOLDEN})
# Exactly 1: a stray ON or YES inherited from somewhere must not turn every case into a pass.
set(update FALSE)
if("$ENV{VELMORA_UPDATE_GOLDEN}" STREQUAL "1")
  set(update TRUE)
elseif(NOT "$ENV{VELMORA_UPDATE_GOLDEN}" STREQUAL "")
  message(FATAL_ERROR "VELMORA_UPDATE_GOLDEN is '$ENV{VELMORA_UPDATE_GOLDEN}': only 1 rewrites "
                      "the golden files; unset it to compare")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${run})
# Under its own name, run as ./velmora: the usage text shows a stable invocation name.
file(COPY ${VELMORA} DESTINATION ${run})
file(COPY ${CLI_DIR}/stubs/ DESTINATION ${WORK}/stubs
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)

foreach(fixture IN LISTS CASE_FIXTURES)
  if(fixture MATCHES "^([^=]+)=(.+)$")
    file(COPY_FILE ${CLI_DIR}/fixtures/${CMAKE_MATCH_1} ${run}/${CMAKE_MATCH_2})
  else()
    file(COPY ${CLI_DIR}/fixtures/${fixture} DESTINATION ${run})
  endif()
endforeach()
foreach(example IN LISTS CASE_EXAMPLES)
  file(COPY ${EXAMPLES_DIR}/${example} DESTINATION ${run}/examples)
endforeach()
foreach(dir IN LISTS CASE_DIRS)
  file(MAKE_DIRECTORY ${run}/${dir})
endforeach()

function(make_links pairs symbolic)
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "links come in pairs: link target")
  endif()
  while(pairs)
    list(POP_FRONT pairs link target)
    if(symbolic)
      file(CREATE_LINK ${target} ${run}/${link} SYMBOLIC)
    else()
      file(CREATE_LINK ${run}/${target} ${run}/${link})
    endif()
  endwhile()
endfunction()
make_links("${CASE_SYMLINK}" TRUE)
make_links("${CASE_HARDLINK}" FALSE)

# Made here, not kept in the tree: large inputs of one-letter records.
if(CASE_RECORDS)
  string(REPEAT "r a A\n" ${CASE_RECORDS} records)
  file(WRITE ${run}/records.seq "${records}")
endif()
if(CASE_WORD)
  string(REPEAT "A" ${CASE_WORD} word)
  file(WRITE ${run}/word.seq "r a ${word}\n")
endif()

# Files the program must fail to open. Root opens any file, so there the case is skipped.
if(CASE_UNREADABLE)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    message(STATUS "SKIPPED: ${CASE_NAME} needs a user that permission bits stop")
    return()
  endif()
  foreach(name IN LISTS CASE_UNREADABLE)
    execute_process(COMMAND chmod 000 ${run}/${name})
  endforeach()
endif()

if(CASE_ULIMIT_V AND CASE_SANITIZED)
  message(STATUS "SKIPPED: ${CASE_NAME} runs under ulimit -v, which a sanitizer cannot")
  return()
endif()
foreach(name IN LISTS CASE_FIFOS)
  execute_process(COMMAND mkfifo ${run}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CASE_NAME}: cannot make the FIFO ${name}")
  endif()
endforeach()

# sh gives the program exactly the arguments of the table, an empty one included.
set(limits "")
if(CASE_ULIMIT_V)
  set(limits "ulimit -v ${CASE_ULIMIT_V} || exit 99\n")
endif()
set(closed "")
foreach(fd IN LISTS CASE_CLOSED)
  string(APPEND closed " ${fd}<&-")
endforeach()
set(program "./velmora")
if(CASE_LOCKED)
  set(program "flock -x ${CASE_LOCKED} ./velmora")
endif()
if(CASE_SIGNAL)
  # A program started with & by a shell without job control ignores SIGINT; env undoes that.
  # The polling is bounded, so a run that never starts scanning still ends the case.
  string(CONCAT invoke
      "env --default-signal=INT ${program}${CASE_COMMAND}${closed} &\n"
      "pid=$!\n"
      "tries=0\n"
      "until grep -qx '${CASE_SIGNAL_AFTER}' '${WORK}/stdout' || [ $tries -ge 3000 ]; do\n"
      "  sleep 0.02; tries=$((tries + 1))\n"
      "done\n"
      "kill -${CASE_SIGNAL} $pid\n"
      "wait $pid\n")
elseif(CASE_DRAIN MATCHES "^([^=]+)=(.+)$")
  # The reader's copy is complete only once it has seen the end and gone.
  string(CONCAT invoke
      "cat '${CMAKE_MATCH_1}' > '${CMAKE_MATCH_2}' &\n"
      "reader=$!\n"
      "${program}${CASE_COMMAND}${closed}\n"
      "status=$?\n"
      "wait $reader\n"
      "exit $status\n")
else()
  set(invoke "exec ${program}${CASE_COMMAND}${closed}\n")
endif()
file(WRITE ${WORK}/run.sh
     "umask ${CASE_UMASK}\n"
     "PATH='${WORK}/stubs':\"\$PATH\"\n"
     "export PATH\n"
     "${limits}"
     "${invoke}")
if(CASE_STDIN)
  set(stdin ${run}/${CASE_STDIN})
else()
  set(stdin /dev/null)
endif()
execute_process(COMMAND sh ${WORK}/run.sh
                WORKING_DIRECTORY ${run}
                INPUT_FILE ${stdin}
                OUTPUT_FILE ${WORK}/stdout
                ERROR_FILE ${WORK}/stderr
                RESULT_VARIABLE status
                TIMEOUT 600)
foreach(name IN LISTS CASE_UNREADABLE)
  execute_process(COMMAND chmod 644 ${run}/${name})
endforeach()
file(WRITE ${WORK}/status "${status}\n")

# Only a regular file counts as an output: a directory or a device in its place does not.
function(is_regular_file out path)
  execute_process(COMMAND test -f ${path} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(failures "")

# kind: the golden file's name; actual: the output; stream: an empty stream equals none.
function(check kind actual stream)
  set(expected ${golden}/${kind})
  is_regular_file(have ${actual})
  if(have AND stream)
    file(SIZE ${actual} size)
    if(size EQUAL 0)
      set(have FALSE)
    endif()
  endif()
  if(update)
    if(have)
      file(MAKE_DIRECTORY ${golden})
      file(COPY_FILE ${actual} ${expected})
    else()
      file(REMOVE ${expected})
    endif()
    return()
  endif()
  if(EXISTS ${expected})
    set(want TRUE)
  else()
    set(want FALSE)
  endif()
  if(NOT want AND NOT have)
    return()
  endif()
  if(want AND have)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected} ${actual}
                    RESULT_VARIABLE differ)
    if(differ EQUAL 0)
      return()
    endif()
    message("${CASE_NAME}: ${kind} differs from golden/${CASE_GOLDEN}/${kind}:")
    execute_process(COMMAND diff -u ${expected} ${actual})
  elseif(want)
    message("${CASE_NAME}: ${kind} is missing; golden/${CASE_GOLDEN}/${kind} expects it")
  else()
    message("${CASE_NAME}: ${kind} must not exist (no golden/${CASE_GOLDEN}/${kind}), but:")
    execute_process(COMMAND diff -u /dev/null ${actual})
  endif()
  set(failures "${failures} ${kind}" PARENT_SCOPE)
endfunction()

check(stdout ${WORK}/stdout TRUE)
check(stderr ${WORK}/stderr TRUE)
check(status ${WORK}/status FALSE)
check(results ${run}/${CASE_RESULTS} FALSE)
check(debug ${run}/contrib.debug.1234 FALSE)

function(check_mode what path bits)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE mode
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT mode STREQUAL bits)
    message("${CASE_NAME}: ${what} has mode '${mode}', expected ${bits} under umask ${CASE_UMASK}")
    set(failures "${failures} ${what}-mode" PARENT_SCOPE)
  endif()
endfunction()
if(CASE_MODE)
  check_mode(results ${run}/${CASE_RESULTS} ${CASE_MODE})
endif()
if(CASE_DEBUG_MODE)
  check_mode(debug ${run}/contrib.debug.1234 ${CASE_DEBUG_MODE})
endif()

# An input is only read: the fixture named in the case directory still equals its source.
foreach(name IN LISTS CASE_UNCHANGED)
  set(source "")
  foreach(fixture IN LISTS CASE_FIXTURES)
    if(fixture MATCHES "^([^=]+)=(.+)$")
      if(CMAKE_MATCH_2 STREQUAL name)
        set(source ${CMAKE_MATCH_1})
      endif()
    elseif(fixture STREQUAL name)
      set(source ${fixture})
    endif()
  endforeach()
  if(source STREQUAL "")
    message(FATAL_ERROR "${CASE_NAME}: UNCHANGED ${name} is not one of the FIXTURES")
  endif()
  is_regular_file(have ${run}/${name})
  set(differ 1)
  if(have)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CLI_DIR}/fixtures/${source}
                            ${run}/${name} RESULT_VARIABLE differ)
  endif()
  if(NOT differ EQUAL 0)
    message("${CASE_NAME}: ${name} is no longer fixtures/${source}")
    set(failures "${failures} ${name}")
  endif()
endforeach()

# Nothing else may appear: a stray file (a log switched on, a temporary left behind) is a fault
# that no golden file would show.
set(expected_names velmora contrib.debug.1234 ${CASE_RESULTS} ${CASE_DIRS} ${CASE_FIFOS}
                   ${CASE_LOCKED})
if(CASE_DRAIN MATCHES "^([^=]+)=(.+)$")
  list(APPEND expected_names ${CMAKE_MATCH_2})
endif()
foreach(fixture IN LISTS CASE_FIXTURES)
  if(fixture MATCHES "^([^=]+)=(.+)$")
    list(APPEND expected_names ${CMAKE_MATCH_2})
  else()
    list(APPEND expected_names ${fixture})
  endif()
endforeach()
foreach(example IN LISTS CASE_EXAMPLES)
  list(APPEND expected_names examples/${example})
endforeach()
foreach(pairs IN ITEMS CASE_SYMLINK CASE_HARDLINK)
  set(rest ${${pairs}})
  while(rest)
    list(POP_FRONT rest link target)
    list(APPEND expected_names ${link})
  endwhile()
endforeach()
if(CASE_RECORDS)
  list(APPEND expected_names records.seq)
endif()
if(CASE_WORD)
  list(APPEND expected_names word.seq)
endif()
# The directories that lead to a named file are named too.
foreach(name IN LISTS expected_names)
  get_filename_component(parent ${name} DIRECTORY)
  while(parent)
    list(APPEND expected_names ${parent})
    get_filename_component(parent ${parent} DIRECTORY)
  endwhile()
endforeach()
file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${run} ${run}/*)
foreach(name IN LISTS found)
  if(NOT name IN_LIST expected_names)
    message("${CASE_NAME}: ${name} appeared in the case directory; the case names no such file")
    set(failures "${failures} ${name}")
  endif()
endforeach()

if(update)
  message("${CASE_NAME}: golden/${CASE_GOLDEN}/ rewritten; review it before committing")
endif()
if(failures)
  message(FATAL_ERROR "${CASE_NAME}: differs in${failures} (see ${WORK})")
endif()
