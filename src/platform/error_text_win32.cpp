/*
 * Fetches the system's message for an error code, trims its tail and appends the number, which
 * still identifies an error without words.
 */
#include "platform/error_text_win32.h"

#include <iterator>

#include "platform/utf16_win32.h"

namespace tachyra {

std::string systemErrorWords(DWORD error) {
  wchar_t buffer[512];
  // A failed call, also for a message too long for the buffer, returns 0, so the loop never reads
  // buffer[-1].
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
    --length;
  }
  return toUtf8(std::wstring_view(buffer, length));
}

std::string systemErrorText(DWORD error) {
  std::string text = systemErrorWords(error);
  if (text.empty()) text = "system error";
  return text + " (error " + std::to_string(error) + ")";
}

}  // namespace tachyra
