// How both windows pick the font their pixel layout was drawn for: one face, at the largest whole
// pixel size at which every text fits its place, always with the face's own letter spacing and
// width (letters set closer or stretched narrower came out broken, "Refre sh", "Ardui no").
#pragma once

#include <QFont>
#include <QStringList>
#include <functional>

namespace tachyra {

// Whether every text of a window fits its place in `font`.
using TextsFit = std::function<bool(const QFont&)>;

// The layout was drawn for 8.25 pt at 96 dpi (11 pixels) with a line of 13 pixels; a text that
// does not fit takes a smaller size, down to the smallest that still reads well.
inline constexpr int layoutPixelSize = 11;
inline constexpr int layoutLineHeight = 13;
inline constexpr int smallestPixelSize = 9;

// The family of the face the program carries in its resources (assets/fonts/): a sans-serif face
// as wide as the dialog face's outline successor, with every letter the windows show, registered
// with the application on first use.
QString carriedFamily();

// The faces a window tries, best first: on Windows the dialog faces the layout was drawn for;
// on Linux the desktop's own font (`applicationFont`); last the carried face.
QStringList layoutFamilies(const QFont& applicationFont);

// The first of `families` that the system has and in which every text fits, at the largest
// whole pixel size from layoutPixelSize down to smallestPixelSize whose line is no taller than
// the layout's; the carried face at the smallest size when no face fits.
QFont fittedFont(const QFont& applicationFont, const QStringList& families, const TextsFit& fits);

}  // namespace tachyra
