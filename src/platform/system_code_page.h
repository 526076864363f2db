// The system's own 8-bit code page, where it has one for the simulator's texts.
#pragma once

#include <string>
#include <string_view>

namespace tachyra {

// Decodes bytes of the system's 8-bit code page (Windows: the ANSI code page) into UTF-8,
// replacing what `out` held but reusing its storage. False where the system has no such code
// page (POSIX) or the conversion failed; `out` then holds nothing to rely on.
bool decodeSystemCodePage(std::string_view bytes, std::string& out);

}  // namespace tachyra
