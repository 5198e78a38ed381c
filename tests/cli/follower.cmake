# A diagnosis run with the real tail as its follower (cmake -P). The program's output goes
# through a pipe; reading it to the end finishes only when every holder of the pipe, the
# follower included, has gone. A follower that outlives the run hangs here until the timeout.
#
# Inputs: VELMORA, CLI_DIR, WORK.

set(run ${WORK}/run)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${run})
file(COPY ${VELMORA} DESTINATION ${run})
file(COPY ${CLI_DIR}/fixtures/store-2lines.seq DESTINATION ${run})

execute_process(COMMAND ./velmora -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -d
                COMMAND cat
                WORKING_DIRECTORY ${run}
                INPUT_FILE /dev/null
                OUTPUT_VARIABLE console
                ERROR_VARIABLE errors
                RESULTS_VARIABLE statuses
                TIMEOUT 120)

# Whatever still runs in the case directory was left behind by the run: report it, end it.
execute_process(
  COMMAND sh -c [[
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/cwd" 2>/dev/null)" = "$1" ]; then
        echo "${p#/proc/}: $(tr '\0' ' ' < "$p/cmdline")"
        kill "${p#/proc/}" 2>/dev/null
      fi
    done]] sh ${run}
  OUTPUT_VARIABLE leftovers)

set(failures "")
if(NOT statuses STREQUAL "0;0")
  string(APPEND failures "the run ended with '${statuses}' (velmora;cat), expected 0;0\n")
endif()
if(leftovers)
  string(APPEND failures "processes left running after the run:\n${leftovers}")
endif()
if(NOT errors STREQUAL "")
  string(APPEND failures "standard error was not empty:\n${errors}\n")
endif()
# The follower showed the diagnosis file, and the run itself got to its end.
string(FIND "${console}" "Finish the prefix-wise and suffix-wise orderings" shown)
if(shown EQUAL -1)
  string(APPEND failures "the follower did not show the diagnosis file\n")
endif()
string(FIND "${console}" "\nYeap!\n" done)
if(done EQUAL -1)
  string(APPEND failures "the run did not complete\n")
endif()
if(failures)
  message(FATAL_ERROR "follower_ends_with_run:\n${failures}--- console:\n${console}")
endif()
