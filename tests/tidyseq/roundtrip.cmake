# tidyseq then velmora -s on fixtures/roundtrip.fa (the first 48 residues of five globins of
# examples/globins-small.fa, wrapped, partly lower-case, with gaps and a stop mark) must give
# the same results file as velmora -s on fixtures/roundtrip.seq, the same sequences written by
# hand with other identifiers and line breaks. Both runs read "in.seq" in a directory of their
# own, so nothing but the sequences can differ.
# -DTIDYSEQ, -DVELMORA, -DSOURCE_DIR (tests/tidyseq), -DWORK_DIR.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/converted ${WORK_DIR}/handwritten)

execute_process(COMMAND ${TIDYSEQ} ${SOURCE_DIR}/fixtures/roundtrip.fa -o in.seq
  WORKING_DIRECTORY ${WORK_DIR}/converted
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tidyseq failed (${status}): ${err}")
endif()
file(COPY_FILE ${SOURCE_DIR}/fixtures/roundtrip.seq ${WORK_DIR}/handwritten/in.seq)

foreach(dir converted handwritten)
  execute_process(COMMAND ${VELMORA} -l3 -w4 -c2 -k2 -s -iin.seq -oout.txt
    WORKING_DIRECTORY ${WORK_DIR}/${dir}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velmora on the ${dir} input failed (${status}):\n${out}${err}")
  endif()
  if(NOT EXISTS ${WORK_DIR}/${dir}/out.txt)
    message(FATAL_ERROR "velmora on the ${dir} input wrote no results file:\n${out}${err}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  ${WORK_DIR}/handwritten/out.txt ${WORK_DIR}/converted/out.txt RESULT_VARIABLE differ)
if(differ)
  execute_process(COMMAND diff -u ${WORK_DIR}/handwritten/out.txt ${WORK_DIR}/converted/out.txt)
  message(FATAL_ERROR "velmora's results differ between the hand-written and converted input")
endif()

# Equal results prove nothing while velmora writes no pattern: past the five-line header box
# there must be at least one.
file(STRINGS ${WORK_DIR}/converted/out.txt lines)
list(LENGTH lines count)
if(count LESS_EQUAL 5)
  message(FATAL_ERROR "velmora -s reported no elementary pattern; the comparison is empty")
endif()
