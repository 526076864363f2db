#include "ui/font_fitting.h"

namespace tachyra {

namespace {
// Closer than this, words start to run together.
constexpr int closestSpacing = 85;
// Stretched to this or narrower, the letters are too thin to read.
constexpr int narrowestStretch = 75;
}  // namespace

QFont setCloserUntilItFits(QFont font, const std::function<bool(const QFont&)>& fits) {
  for (int spacing = 100; spacing >= closestSpacing; --spacing) {
    font.setLetterSpacing(QFont::PercentageSpacing, spacing);
    if (fits(font)) break;
  }
  return font;
}

QFont narrowedUntilItFits(QFont font, const std::function<bool(const QFont&)>& fits) {
  if (!fontShapesMayChange) return setCloserUntilItFits(font, fits);
  for (int stretch = 100; stretch > narrowestStretch; --stretch) {
    font.setStretch(stretch);
    if (fits(font)) break;
  }
  return font;
}

}  // namespace tachyra
