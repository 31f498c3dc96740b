# Writes OUTPUT: a C++ source holding every entry of LIST (type, name, file) as bytes.
file(STRINGS ${LIST} entries REGEX "^[A-Z]")
get_filename_component(folder ${LIST} DIRECTORY)
set(arrays "")
set(rows "")
set(index 0)
foreach(entry ${entries})
  string(REGEX MATCH "^([A-Z]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)" matched "${entry}")
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(file ${CMAKE_MATCH_3})
  file(READ ${folder}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(APPEND arrays "// ${file}\nconst unsigned char data${index}[] = {\n${bytes}};\n")
  string(APPEND rows "    {\"${type}\", \"${name}\", data${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
  "// Generated from resources/pictures.list by resources/EmbedResources.cmake; do not edit.\n"
  "#include \"resources/ResourceTable.h\"\n\n"
  "namespace tavo::resources {\nnamespace {\n\n${arrays}\n"
  "const Resource table[] = {\n${rows}};\n\n}  // namespace\n\n"
  "std::span<const Resource> embeddedResources() { return table; }\n\n}  // namespace tavo::resources\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
