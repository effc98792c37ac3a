# Writes a C++ source holding the bytes of INPUT as the program's resource image.
# Usage: cmake -DINPUT=korvalo.res -DOUTPUT=resource_image.cpp -P embed_image.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed_image: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from korvalo.res at build time.\n"
  "#include \"resources/resource_image.h\"\n\n"
  "alignas(8) const BYTE KorvaloResourceImage[] = {\n${bytes}\n};\n"
  "const std::size_t KorvaloResourceImageSize = sizeof KorvaloResourceImage;\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
