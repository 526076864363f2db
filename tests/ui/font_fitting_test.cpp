// The windows' font rule: whole pixel sizes of one face, never letters set closer or narrowed,
// and the carried face where the system lacks the others.
#include "ui/font_fitting.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

namespace tachyra {
namespace {

const QString longLabel = QStringLiteral("Shift indicator");

TEST(FontFittingTest, TakesTheLargestWholePixelSizeAtWhichTheTextFitsInTheFacesOwnSpacing) {
  const QString carried = carriedFamily();
  const auto widthAt = [&carried](int pixelSize) {
    QFont font(carried);
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).horizontalAdvance(longLabel);
  };
  // Room for the text just at each size: that size is taken, and no larger one.
  for (int pixelSize = layoutPixelSize; pixelSize >= smallestPixelSize; --pixelSize) {
    const int room = widthAt(pixelSize) + 1;
    const auto fits = [room](const QFont& font) {
      return QFontMetrics(font).horizontalAdvance(longLabel) < room;
    };
    const QFont fitted = fittedFont(QFont(), {carried}, fits);
    SCOPED_TRACE(pixelSize);
    EXPECT_EQ(QFontInfo(fitted).family(), carried);
    EXPECT_EQ(fitted.pixelSize(), pixelSize < layoutPixelSize && widthAt(pixelSize + 1) < room
                                      ? pixelSize + 1
                                      : pixelSize);
    EXPECT_TRUE(fits(fitted));
    EXPECT_EQ(fitted.letterSpacingType(), QFont::PercentageSpacing);
    EXPECT_EQ(fitted.letterSpacing(), 100);
    EXPECT_EQ(fitted.stretch(), QFont::AnyStretch);
  }
}

TEST(FontFittingTest, AFaceTheSystemLacksOrInWhichNothingFitsGivesWayToTheNext) {
  const QString carried = carriedFamily();
  const auto always = [](const QFont&) { return true; };
  EXPECT_EQ(QFontInfo(fittedFont(QFont(), {QStringLiteral("No Such Face 4711"), carried}, always))
                .family(),
            carried);
  // The first face fits nowhere: the next one is taken at its own largest size.
  const auto notTheFirst = [&carried](const QFont& font) { return font.family() == carried; };
  const QFont second = fittedFont(QFont(), {QFontInfo(QFont()).family(), carried}, notTheFirst);
  EXPECT_EQ(second.family(), carried);
  EXPECT_EQ(second.pixelSize(), layoutPixelSize);
}

TEST(FontFittingTest, WhereNoFaceFitsTheCarriedFaceAtTheSmallestSizeKeepsEveryLetter) {
  const QFont fitted = fittedFont(QFont(), {QFontInfo(QFont()).family(), carriedFamily()},
                                  [](const QFont&) { return false; });
  EXPECT_EQ(QFontInfo(fitted).family(), carriedFamily());
  EXPECT_EQ(fitted.pixelSize(), smallestPixelSize);
  EXPECT_EQ(fitted.letterSpacing(), 100);
}

}  // namespace
}  // namespace tachyra
