// The program's 8-bit text is Windows-1252; Qt speaks UTF-16. These convert
// between the two without losing a byte.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace textoril {

// The Unicode character of one Windows-1252 code. The five codes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same number, so every byte has a character and decoding is reversible.
char16_t windows1252ToUnicode(unsigned char code);

QString decodeWindows1252(std::string_view bytes);

}  // namespace textoril
