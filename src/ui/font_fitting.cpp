#include "ui/font_fitting.h"

namespace tachyra {

namespace {
// Closer than this, words start to run together.
constexpr int closestSpacing = 85;
}  // namespace

QFont setCloserUntilItFits(QFont font, const std::function<bool(const QFont&)>& fits) {
  for (int spacing = 100; spacing >= closestSpacing; --spacing) {
    font.setLetterSpacing(QFont::PercentageSpacing, spacing);
    if (fits(font)) break;
  }
  return font;
}

}  // namespace tachyra
