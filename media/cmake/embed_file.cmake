# Writes OUTPUT, a C++ source defining the bytes of INPUT as SYMBOL.
# The array holds one extra 0 byte after the data, so that an empty file
# still gives a valid array; the table records the file's own length.
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT OR NOT DEFINED SYMBOL)
  message(FATAL_ERROR "embed_file: INPUT, OUTPUT and SYMBOL are required")
endif()
file(SIZE "${INPUT}" size)
file(READ "${INPUT}" hex HEX)
# 20 bytes per line, each byte as 0xNN
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
math(EXPR bound "${size} + 1")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "extern const unsigned char ${SYMBOL}[${bound}];\n"
  "alignas(16) const unsigned char ${SYMBOL}[${bound}] = {\n${hex}\n0x00};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
