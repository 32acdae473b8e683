# Writes OUTPUT, the table of embedded files, from MANIFEST (lines of
# symbol|registered name|path). All lines but the last are the registered
# files in order; the last one is the program's window icon.
if(NOT DEFINED MANIFEST OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed_table: MANIFEST and OUTPUT are required")
endif()
file(STRINGS "${MANIFEST}" lines)
list(POP_BACK lines icon_line)
set(decls "")
set(rows "")
function(media_entry line out_decl out_row)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 symbol)
  list(GET parts 1 name)
  list(GET parts 2 path)
  file(SIZE "${path}" size)
  math(EXPR bound "${size} + 1")
  set(${out_decl} "extern const unsigned char ${symbol}[${bound}];\n" PARENT_SCOPE)
  set(${out_row} "{\"${name}\", ${symbol}, ${size}u}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  media_entry("${line}" decl row)
  string(APPEND decls "${decl}")
  string(APPEND rows "    ${row},\n")
endforeach()
media_entry("${icon_line}" icon_decl icon_row)
list(LENGTH lines count)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${MANIFEST}; do not edit.\n"
  "#include \"media/embedded_media.h\"\n\n"
  "${decls}${icon_decl}\n"
  "static_assert(${count} == sizeof(EmbeddedMedia) / sizeof(EmbeddedMedia[0]));\n\n"
  "constinit const EmbeddedMediaFile EmbeddedMedia[32] = {\n${rows}};\n\n"
  "constinit const EmbeddedMediaFile EmbeddedProgramIcon = ${icon_row};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
