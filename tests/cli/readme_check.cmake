# The example run shown in README.md and made by `tools/check --example` must be the command of
# the readme_example case (cmake -P). Inputs: CASE_FILE and FILES, the files to look in.

include(${CASE_FILE})
# The case's arguments as a user types them: unquoted, one blank between.
string(REPLACE "'" "" words "${CASE_COMMAND}")
string(STRIP "${words}" words)
foreach(file IN LISTS FILES)
  file(READ ${file} text)
  string(FIND "${text}" "velmora ${words}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file} does not show the example run 'velmora ${words}'")
  endif()
endforeach()
