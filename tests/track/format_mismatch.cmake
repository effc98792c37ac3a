# The GPX text's printf-style Format under the compiler's format check: a file of calls that fit must
# build, and in a file of calls that do not, each line must be refused for its format.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK=... -P format_mismatch.cmake
set(head "#include \"track/gpx_text.h\"\nvoid Planted(GpxText& text, char* buffer) {\n")
set(fitting "text.Format(\"%d %s %lld %.*s\", 1, \"a\", 2ll, 1, \"b\");")
# From the file's third line on, one call a line (the list keeps them without their semicolons).
set(misfits
  "text.Format(\"%d\", static_cast<const void*>(buffer))"
  "text.Format(\"%ld\", 5ll)"
  "text.Format(\"%s %s\", \"one\")")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/fitting.cpp "${head}${fitting} (void)buffer; }\n")
list(JOIN misfits ";\n" body)
file(WRITE ${WORK}/misfits.cpp "${head}${body};\n}\n")
foreach(name fitting misfits)
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Werror=format -I${SOURCE_DIR} ${WORK}/${name}.cpp
                  RESULT_VARIABLE result_${name} OUTPUT_QUIET ERROR_VARIABLE errors_${name})
endforeach()
if(NOT result_fitting EQUAL 0)
  message(FATAL_ERROR "refused a call that fits: ${fitting}\n${errors_fitting}")
endif()
set(line 3)
foreach(call IN LISTS misfits)
  if(NOT errors_misfits MATCHES "misfits.cpp:${line}:[0-9]+: error: [^\n]*-Werror=format")
    message(FATAL_ERROR "built a call whose format does not fit: ${call}\n${errors_misfits}")
  endif()
  math(EXPR line "${line} + 1")
endforeach()
