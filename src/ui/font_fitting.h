// How a window's font is made to fit the pixel layout it was drawn for, the same way in both
// windows.
#pragma once

#include <QFont>
#include <functional>

namespace tachyra {

// Where Qt's own engine draws the outlines (Linux), a font narrowed or made smaller keeps its
// letters. Windows' engine has the system synthesize a narrowed face, and a smaller size falls
// on the small sizes a face may carry as hand-made bitmaps: both came out with letters missing
// (seen under Wine). There a font keeps its size and shapes, and only its letters move closer.
#ifdef Q_OS_WIN
inline constexpr bool fontShapesMayChange = false;
#else
inline constexpr bool fontShapesMayChange = true;
#endif

// `font` with its letters set closer, a percent of their advance at a time down to 85 %, until
// `fits` holds for it; the closest of those when none fits.
QFont setCloserUntilItFits(QFont font, const std::function<bool(const QFont&)>& fits);

// `font` made narrower a step at a time until `fits` holds for it, the narrowest tried when none
// fits: stretched, a percent at a time down to 76 %, where its shapes may change; else set
// closer.
QFont narrowedUntilItFits(QFont font, const std::function<bool(const QFont&)>& fits);

}  // namespace tachyra
