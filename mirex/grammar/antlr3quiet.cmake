# Runs the ANTLR 3 tool on the LUT grammar without its "template error" warnings:
#   cmake -DANTLR3=<tool> -DOUTPUT=<dir> -DLIBDIR=<dir> -DGRAMMAR=<file> -P antlr3quiet.cmake
# Debian's antlr3 3.5 prints 35 "warning(24): template error" lines for this grammar, one for each place
# where a template of its C target looks up something the grammar does not declare (rule attribute scopes,
# return scopes, the lexer's filter mode); the lexer and parser it writes are complete. Every other line it
# prints is shown, and a failure fails the build.
execute_process(
  COMMAND ${ANTLR3} -fo ${OUTPUT} -lib ${LIBDIR} ${GRAMMAR}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
string(REGEX REPLACE "warning\\(24\\): +template error: [^\n]*\n?" "" rest "${out}")
if(NOT rest STREQUAL "")
  message("${rest}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "antlr3 failed (${result}) on ${GRAMMAR}")
endif()
