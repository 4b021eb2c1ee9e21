// Writing the character pictures: UTF-8 that means the same characters as
// the 8-bit text.
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "fonttext/html_fragment.h"
#include "fonttext/windows1252.h"

namespace textoril {
namespace {

TEST(Utf8Output, EveryCodeBecomesTheSameCharacter) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  all += "\xA0\x80_\r\n";  // no-break space, euro sign, underscore, line end
  const std::string utf8 = windows1252ToUtf8(all);
  QString decoded;
  for (const char byte : all) decoded += QChar(static_cast<char16_t>(windows1252CodePoint(static_cast<uint8_t>(byte))));
  EXPECT_EQ(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), decoded);
  EXPECT_EQ(windows1252ToUtf8("\xA0\x80"), "\xC2\xA0\xE2\x82\xAC");
  EXPECT_EQ(windows1252ToUtf8(""), "");
  EXPECT_EQ(windows1252ToUtf8("ab\r\n"), "ab\r\n");
}

}  // namespace
}  // namespace textoril
