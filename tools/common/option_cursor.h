// Walks a tool's command line from the front, one option at a time, with the value it takes.
// What an option means, and the words of each complaint, stay with each tool.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tachyra::tools {

// Whether "--name=VALUE" gives "--name" its value, or stays one unknown argument.
enum class AttachedValues { no, afterEquals };

class OptionCursor {
 public:
  // `arguments`, without the program's name, must outlive the cursor.
  OptionCursor(std::span<const std::string_view> arguments, AttachedValues attached)
      : arguments_(arguments), attachedValues_(attached) {}

  bool atEnd() const { return at_ >= arguments_.size(); }

  // Takes the next argument and returns its option's name: the argument itself, or what
  // stands before the first "=" of a "--" argument when values may be attached.
  std::string_view next();

  // The argument next() took, as written.
  std::string_view written() const { return written_; }

  // The value after "=" in that argument, possibly empty.
  std::optional<std::string_view> attached() const { return attached_; }

  // The option's value: the attached one, else the following argument, taken whole even when
  // it looks like an option; none at the end of the line.
  std::optional<std::string_view> value();

 private:
  std::span<const std::string_view> arguments_;
  AttachedValues attachedValues_;
  std::size_t at_ = 0;
  std::string_view written_;
  std::optional<std::string_view> attached_;
};

}  // namespace tachyra::tools
