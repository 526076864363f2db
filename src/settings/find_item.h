// Turning a line of a settings file back into a list choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// The index of the first item, in list order, that begins with `text`, letters compared
// without regard to case; an empty text matches the first item. -1 when no item begins with
// the text, and when there is no text (a line beyond the end of the file).
int findItemByPrefix(const std::vector<std::string>& items, std::optional<std::string_view> text);

}  // namespace tachyra
