// The button configuration window: one list per assignable module button.
#pragma once

#include <QDialog>
#include <filesystem>

#include "settings/button_table.h"

namespace tachyra {

class Form2 : public QDialog {
  Q_OBJECT
 public:
  explicit Form2(QWidget* parent = nullptr,
                 std::filesystem::path buttonTablePath = buttonTableFileName);
};

}  // namespace tachyra
