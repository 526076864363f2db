// How the program words a Win32 error code, the same in every message that shows one.
#pragma once

#include <string>

#include "platform/windows_api.h"

namespace tachyra {

// The system's words for the error in UTF-8, without the closing period, blanks and line
// break: "File not found"; empty when the system has none for it.
std::string systemErrorWords(DWORD error);

// The words with the code: "File not found (error 2)", or "system error (error 2)" without
// words.
std::string systemErrorText(DWORD error);

}  // namespace tachyra
