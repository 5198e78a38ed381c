# Runs one tidyseq case in a fresh directory and compares what it produced with golden/<case>/:
# stdout, stderr, status and out.txt. A missing golden stdout or stderr means that stream must
# stay empty; a missing golden out.txt means the run must not create out.txt.
# VELMORA_UPDATE_GOLDEN=1 in the environment rewrites golden/<case>/ instead, for review in git.
#
# -DPROGRAM, -DCASE, -DSOURCE_DIR (tests/tidyseq), -DWORK_DIR, -DARGS ("|"-separated),
# -DSTDIN (fixture fed to standard input, optional), -DUMASK (run under this umask and compare
# out.txt's permission bits with golden/<case>/mode),
# -DGENERATE ("lines:N:TEXT" writes N lines of TEXT to many.txt; "letters:N" writes a plain
# file long.txt of one line of N letters), for fixtures too big to commit.

set(run ${WORK_DIR}/run)
set(got ${WORK_DIR}/got)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run} ${got})
file(COPY ${SOURCE_DIR}/fixtures/ DESTINATION ${run})

if(GENERATE MATCHES "^lines:([0-9]+):(.*)$")
  string(REPEAT "${CMAKE_MATCH_2}\n" ${CMAKE_MATCH_1} text)
  file(WRITE ${run}/many.txt "${text}")
elseif(GENERATE MATCHES "^letters:([0-9]+)$")
  string(REPEAT "A" ${CMAKE_MATCH_1} text)
  file(WRITE ${run}/long.txt "${text}\n")
elseif(GENERATE)
  message(FATAL_ERROR "unknown GENERATE '${GENERATE}'")
endif()
unset(text)

string(REPLACE "|" ";" args "${ARGS}")
set(input_option)
if(STDIN)
  set(input_option INPUT_FILE ${run}/${STDIN})
endif()
set(command ${PROGRAM} ${args})
if(NOT UMASK STREQUAL "")
  set(command sh -c "umask ${UMASK} && exec \"$0\" \"$@\"" ${command})
endif()
execute_process(COMMAND ${command}
  WORKING_DIRECTORY ${run}
  ${input_option}
  OUTPUT_FILE ${got}/stdout
  ERROR_FILE ${got}/stderr
  RESULT_VARIABLE status)
file(WRITE ${got}/status "${status}\n")
if(EXISTS ${run}/out.txt)
  file(COPY ${run}/out.txt DESTINATION ${got})
  if(NOT UMASK STREQUAL "")
    execute_process(COMMAND stat -c %a ${run}/out.txt OUTPUT_FILE ${got}/mode)
  endif()
endif()

set(golden ${SOURCE_DIR}/golden/${CASE})
set(outputs stdout stderr status out.txt mode)

if("$ENV{VELMORA_UPDATE_GOLDEN}" STREQUAL "1")
  file(MAKE_DIRECTORY ${golden})
  foreach(name IN LISTS outputs)
    file(REMOVE ${golden}/${name})
    if(EXISTS ${got}/${name})
      file(SIZE ${got}/${name} size)
      if(size GREATER 0)
        file(COPY ${got}/${name} DESTINATION ${golden})
      endif()
    endif()
  endforeach()
  message(STATUS "rewrote ${golden}")
  return()
endif()

set(failed FALSE)
foreach(name IN LISTS outputs)
  set(want ${golden}/${name})
  set(have ${got}/${name})
  if(NOT EXISTS ${want})
    if(EXISTS ${have})
      file(SIZE ${have} size)
      if(name STREQUAL "out.txt" OR size GREATER 0)
        message(SEND_ERROR "${CASE}: ${name} should not exist or be empty:")
        file(READ ${have} content LIMIT 4000)
        message("${content}")
        set(failed TRUE)
      endif()
    endif()
    continue()
  endif()
  if(NOT EXISTS ${have})
    message(SEND_ERROR "${CASE}: ${name} was not produced")
    set(failed TRUE)
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${want} ${have}
    RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${CASE}: ${name} differs from golden:")
    execute_process(COMMAND diff -u ${want} ${have})
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${CASE} failed; VELMORA_UPDATE_GOLDEN=1 rewrites golden/${CASE}/")
endif()
