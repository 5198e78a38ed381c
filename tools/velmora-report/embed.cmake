# Turns a file into a C++ header holding its bytes (cmake -P): INPUT, OUTPUT, NAME.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE ${OUTPUT}
     "#pragma once\n// Generated from ${NAME} at build time; do not edit.\n#include <cstddef>\n"
     "inline constexpr unsigned char kPageHtml[] = {\n${bytes}0};\n"
     "inline constexpr std::size_t kPageHtmlSize = ${size};\n")
