# Writes a C++ source that holds a file's bytes as a character array, so
# that a text kept as a source file of its own (the viewer's script) is
# built into the program:
#   cmake -DINPUT=in -DOUTPUT=out.cpp -DNAME=symbol -P embed.cmake
# The source defines hostsim::NAME (the bytes, not terminated) and
# hostsim::NAME_size.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
# Sixteen bytes a line.
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT} by cmake/embed.cmake: do not edit.\n"
  "#include <cstddef>\n\nnamespace hostsim {\n\n"
  "extern const char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
  "const char ${NAME}[] = {\n${bytes}'\\0'};\n"
  "const std::size_t ${NAME}_size = ${size};\n\n}  // namespace hostsim\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
