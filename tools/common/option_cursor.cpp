#include "common/option_cursor.h"

namespace tachyra::tools {

std::string_view OptionCursor::next() {
  written_ = arguments_[at_++];
  attached_.reset();
  std::string_view name = written_;
  if (const auto equals = name.find('='); attachedValues_ == AttachedValues::afterEquals &&
                                          name.starts_with("--") && equals != name.npos) {
    attached_ = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  return name;
}

std::optional<std::string_view> OptionCursor::value() {
  if (attached_) return attached_;
  if (atEnd()) return std::nullopt;
  return arguments_[at_++];
}

}  // namespace tachyra::tools
