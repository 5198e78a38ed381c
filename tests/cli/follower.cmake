# A diagnosis run with the real tail as its follower (cmake -P). The program's output goes
# through a pipe; reading it to the end finishes only when every holder of the pipe, the
# follower included, has gone. A follower that outlives the run hangs here until the timeout.
# With INTERRUPT, a run that would scan for hours gets SIGTERM once the follower shows the
# scan's start; the follower must be gone with it, well before its own one-second check.
#
# Inputs: VELMORA, CLI_DIR, WORK, optional INTERRUPT.

set(run ${WORK}/run)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${run})
file(COPY ${VELMORA} DESTINATION ${run})
file(COPY ${CLI_DIR}/fixtures/store-2lines.seq DESTINATION ${run})

if(INTERRUPT)
  string(REPEAT "A" 1000 word)
  file(WRITE ${run}/long.seq "r a ${word}\n")
  execute_process(
    COMMAND sh -c [[
      ./velmora -l20 -w200 -c19 -k2 -ilong.seq -oout.txt -d > console 2> errors &
      pid=$!
      tries=0
      until grep -q '^Starting the generation of samples.$' console || [ $tries -ge 3000 ]; do
        sleep 0.02; tries=$((tries + 1))
      done
      kill -TERM $pid
      wait $pid]]
    WORKING_DIRECTORY ${run}
    INPUT_FILE /dev/null
    RESULTS_VARIABLE statuses
    TIMEOUT 120)
  set(expected_statuses 143)
  file(READ ${run}/console console)
  file(READ ${run}/errors errors)
else()
  execute_process(COMMAND ./velmora -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -d
                  COMMAND cat
                  WORKING_DIRECTORY ${run}
                  INPUT_FILE /dev/null
                  OUTPUT_VARIABLE console
                  ERROR_VARIABLE errors
                  RESULTS_VARIABLE statuses
                  TIMEOUT 120)
  set(expected_statuses "0;0")
endif()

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
if(NOT statuses STREQUAL expected_statuses)
  string(APPEND failures "the run ended with '${statuses}', expected ${expected_statuses}\n")
endif()
if(leftovers)
  string(APPEND failures "processes left running after the run:\n${leftovers}")
endif()
if(INTERRUPT)
  if(NOT errors STREQUAL "\nvelmora: interrupted: the results file out.txt is incomplete\n")
    string(APPEND failures "standard error is not the one line of an interruption:\n${errors}\n")
  endif()
  if(failures)
    message(FATAL_ERROR "follower_ends_with_interruption:\n${failures}--- console:\n${console}")
  endif()
  return()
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
