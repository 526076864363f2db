#include "platform/system_code_page.h"

namespace tachyra {

// Games running under Wine write Windows-1252, which the caller decodes itself.
bool decodeSystemCodePage(std::string_view, std::string&) {
  return false;
}

}  // namespace tachyra
