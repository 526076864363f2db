#include <iterator>

#include "platform/system_code_page.h"
#include "platform/windows_api.h"

namespace tachyra {

bool decodeSystemCodePage(std::string_view bytes, std::string& out) {
  out.clear();
  if (bytes.empty()) return true;
  // A name is at most 83 bytes, so fixed buffers hold every conversion.
  wchar_t wide[128];
  const int wideLength =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide,
                          static_cast<int>(std::size(wide)));
  if (wideLength <= 0) return false;
  char utf8[512];
  const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8,
                                             static_cast<int>(std::size(utf8)), nullptr, nullptr);
  if (utf8Length <= 0) return false;
  out.assign(utf8, static_cast<std::size_t>(utf8Length));
  return true;
}

}  // namespace tachyra
