# Writes the script file IN as the C++ character array NAME into OUT, byte for byte.
file(READ ${IN} _text)
string(FIND "${_text}" ")script\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUT} "// Made from ${IN} at build time.\n"
                  "namespace marquill::shell {\n"
                  "extern const char ${NAME}[];\n"
                  "const char ${NAME}[] = R\"script(${_text})script\";\n"
                  "}  // namespace marquill::shell\n")
