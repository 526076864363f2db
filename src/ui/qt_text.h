// The small conversions between the core's texts and kinds and Qt's, for every window.
#pragma once

#include <QMessageBox>
#include <QString>
#include <string_view>

#include "platform/window.h"

namespace tachyra {

// The core holds its texts as UTF-8.
inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QMessageBox::Icon messageBoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace tachyra
