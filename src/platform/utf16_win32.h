// UTF-8, the text the program holds, to and from the UTF-16 of the Win32 wide calls.
#pragma once

#include <string>
#include <string_view>

namespace tachyra {

// Ill-formed input converts as the system does (each bad sequence to U+FFFD).
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace tachyra
