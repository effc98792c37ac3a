# Compiles a call of the formatter and of the log with the arguments given, and fails unless the
# compiler refuses exactly the mismatched ones.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK=... -P format_mismatch.cmake
set(cases
  "ok|StringCchPrintfW(text, 64, u\"%s %d %lld\", u\"a\", 1, 2ll)"
  "bad|StringCchPrintfW(text, 64, u\"%d\", static_cast<const void*>(text))"
  "bad|StringCchPrintfW(text, 64, u\"%ld\", 5ll)"
  "bad|StringCchPrintfW(text, 64, u\"%ld\", 5l)"
  "bad|Log(u\"%d\", u\"pointer\")"
  "bad|Log(u\"%s %s\", u\"one\")")
file(MAKE_DIRECTORY ${WORK})
set(index 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 want)
  list(GET parts 1 call)
  set(file ${WORK}/planted_${index}.cpp)
  file(WRITE ${file} "#include \"report/log.h\"\nvoid Planted() { WCHAR text[64]; ${call}; (void)text; }\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${SOURCE_DIR} ${file}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(want STREQUAL "ok" AND NOT result EQUAL 0)
    message(FATAL_ERROR "refused a call that fits: ${call}\n${errors}")
  elseif(want STREQUAL "bad" AND result EQUAL 0)
    message(FATAL_ERROR "built a call whose format does not fit: ${call}")
  elseif(want STREQUAL "bad" AND NOT errors MATCHES "FormatDoesNotFitItsArguments")
    message(FATAL_ERROR "refused ${call} for another reason than its format:\n${errors}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
