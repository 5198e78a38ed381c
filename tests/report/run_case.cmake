# Runs one velmora-report case (cmake -P) in a fresh copy of fixtures/ and compares stdout,
# stderr, status and every file the run created with golden/<case>/; a file the run should not
# have made fails the case, so "nothing written" is checked too. An HTML page is compared by the
# data it embeds (<page>.data), not by the template around it.
# Inputs: PROGRAM, CASE, SOURCE_DIR, WORK_DIR, ARGS (|-separated).

set(golden ${SOURCE_DIR}/golden/${CASE})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/out)
file(COPY ${SOURCE_DIR}/fixtures/ DESTINATION ${WORK_DIR}/run)
file(GLOB before RELATIVE ${WORK_DIR}/run ${WORK_DIR}/run/*)
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY ${WORK_DIR}/run
                OUTPUT_FILE ${WORK_DIR}/out/stdout ERROR_FILE ${WORK_DIR}/out/stderr
                RESULT_VARIABLE status)
file(WRITE ${WORK_DIR}/out/status "${status}\n")
file(GLOB after RELATIVE ${WORK_DIR}/run ${WORK_DIR}/run/*)
list(REMOVE_ITEM after ${before})
foreach(made IN LISTS after)
  if(made MATCHES "\\.html$")
    file(READ ${WORK_DIR}/run/${made} page)
    string(REGEX MATCH "<script type=\"application/json\" id=\"velmora-data\">([^<]*(<[^/][^<]*)*)</script>"
           found "${page}")
    if(NOT found)
      message(FATAL_ERROR "${made}: no velmora-data script element")
    endif()
    file(WRITE ${WORK_DIR}/out/${made}.data "${CMAKE_MATCH_1}")
  else()
    file(COPY ${WORK_DIR}/run/${made} DESTINATION ${WORK_DIR}/out)
  endif()
endforeach()

if("$ENV{VELMORA_UPDATE_GOLDEN}")
  file(REMOVE_RECURSE ${golden})
  file(COPY ${WORK_DIR}/out/ DESTINATION ${golden})
  return()
endif()
file(GLOB want RELATIVE ${golden} ${golden}/*)
file(GLOB got RELATIVE ${WORK_DIR}/out ${WORK_DIR}/out/*)
list(SORT want)
list(SORT got)
if(NOT want STREQUAL got)
  message(FATAL_ERROR "${CASE}: files made: ${got}; expected: ${want}")
endif()
set(failed "")
foreach(f IN LISTS want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${golden}/${f} ${WORK_DIR}/out/${f}
                  RESULT_VARIABLE different)
  if(different)
    list(APPEND failed ${f})
  endif()
endforeach()
if(failed)
  foreach(f IN LISTS failed)
    execute_process(COMMAND diff -u ${golden}/${f} ${WORK_DIR}/out/${f})
  endforeach()
  message(FATAL_ERROR "${CASE}: differs from golden: ${failed}")
endif()
