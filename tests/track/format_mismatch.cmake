# Compiles calls of the GPX text's printf-style Format and fails unless the compiler refuses exactly
# the ones whose format does not fit their arguments.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK=... -P format_mismatch.cmake
set(cases
  "ok|text.Format(\"%d %s %lld %.*s\", 1, \"a\", 2ll, 1, \"b\")"
  "bad|text.Format(\"%d\", static_cast<const void*>(buffer))"
  "bad|text.Format(\"%ld\", 5ll)"
  "bad|text.Format(\"%s %s\", \"one\")")
file(MAKE_DIRECTORY ${WORK})
set(index 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 want)
  list(GET parts 1 call)
  set(file ${WORK}/planted_${index}.cpp)
  file(WRITE ${file} "#include \"track/gpx_text.h\"\nvoid Planted() { char buffer[64]; GpxText text(buffer, sizeof buffer); ${call}; }\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Werror=format -I${SOURCE_DIR} ${file}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(want STREQUAL "ok" AND NOT result EQUAL 0)
    message(FATAL_ERROR "refused a call that fits: ${call}\n${errors}")
  elseif(want STREQUAL "bad" AND result EQUAL 0)
    message(FATAL_ERROR "built a call whose format does not fit: ${call}")
  elseif(want STREQUAL "bad" AND NOT errors MATCHES "Werror=format")
    message(FATAL_ERROR "refused ${call} for another reason than its format:\n${errors}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
