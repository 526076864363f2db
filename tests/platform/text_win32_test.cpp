// The Win32 texts every message and wide call shares: UTF-8 to and from UTF-16, and the words
// for an error code.
#include <gtest/gtest.h>

#include <string>

#include "platform/error_text_win32.h"
#include "platform/utf16_win32.h"

namespace tachyra {
namespace {

TEST(Utf16Win32, RoundTripsEveryPlane) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"COM3", L"COM3"},
      {"K\xc3\xbc"
       "che",
       L"K\u00fcche"},
      {"\xe2\x82\xac", L"\u20ac"},
      // Beyond the first plane: a surrogate pair.
      {"\xf0\x9f\x8f\x81",
       std::wstring{static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFC1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toWide(c.utf8), c.utf16);
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }
}

TEST(ErrorTextWin32, TheSystemsWordsWithoutTheirEndAndTheCode) {
  const std::string words = systemErrorWords(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(words.empty());
  for (const char end : {'.', ' ', '\r', '\n'}) EXPECT_NE(words.back(), end);
  EXPECT_EQ(systemErrorText(ERROR_FILE_NOT_FOUND), words + " (error 2)");
}

TEST(ErrorTextWin32, ACodeWithoutWordsStillShowsTheCode) {
  // A code from the customer range, which the system has no words for.
  constexpr DWORD unknown = 0x2000FFFF;
  EXPECT_EQ(systemErrorWords(unknown), "");
  EXPECT_EQ(systemErrorText(unknown), "system error (error 536936447)");
}

}  // namespace
}  // namespace tachyra
