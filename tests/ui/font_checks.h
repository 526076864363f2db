// What a window's font must be, read back from its widgets: one of the faces the windows try, in
// whole pixels, with the face's own letter spacing and width.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QWidget>

#include "ui/font_fitting.h"

namespace tachyra::test_support {

inline void expectLayoutFont(const QWidget& widget) {
  const QFont font = widget.font();
  const std::string shown = font.toString().toStdString();
  EXPECT_TRUE(layoutFamilies(QFont()).contains(QFontInfo(font).family())) << shown;
  EXPECT_GE(font.pixelSize(), smallestPixelSize) << shown;
  EXPECT_LE(font.pixelSize(), layoutPixelSize) << shown;
  // Qt keeps "no spacing set" as 0 % and the face's own as 100 %.
  const qreal spacing = font.letterSpacing();
  EXPECT_TRUE(font.letterSpacingType() == QFont::PercentageSpacing ? spacing == 0 || spacing == 100
                                                                   : spacing == 0)
      << shown;
  EXPECT_TRUE(font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched) << shown;
}

}  // namespace tachyra::test_support
