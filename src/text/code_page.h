// Decoding of the simulator's 8-bit texts into the UTF-8 the program holds.
#pragma once

#include <string>
#include <string_view>

namespace tachyra {

// Decodes bytes of the system's 8-bit code page into UTF-8, replacing what `out` held but
// reusing its storage. On Windows that is the ANSI code page; elsewhere it is Windows-1252,
// the code page games running under Wine write.
void decodeAnsi(std::string_view bytes, std::string& out);

// Windows-1252 to UTF-8, on every platform.
void decodeWindows1252(std::string_view bytes, std::string& out);

}  // namespace tachyra
