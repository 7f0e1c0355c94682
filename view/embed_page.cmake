# Writes OUTPUT, a C++ source that holds the page's files (view/page/, in PAGE_DIR) as byte
# arrays with the path a request names each by and its type, for page_files.h. Every file is
# UTF-8 text.
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
set(files
    "/|index.html|text/html"
    "/view.js|view.js|text/javascript"
    "/view.css|view.css|text/css")
set(arrays "")
set(table "")
set(index 0)
foreach(entry ${files})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 path)
  list(GET entry 1 name)
  list(GET entry 2 type)
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file_${index}[] = {\n    ${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
     "// Made by view/embed_page.cmake from view/page/; not to be edited.\n"
     "#include \"page_files.h\"\n\nnamespace view {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
     "const PageFile kPageFiles[] = {\n${table}};\n"
     "const std::size_t kPageFileCount = sizeof kPageFiles / sizeof kPageFiles[0];\n\n"
     "}  // namespace view\n")
# Only a change touches the file, so that an unchanged page rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
