#include "ui/font_fitting.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

// The carried face is compiled into the GUI library; a static library needs it registered.
static void registerCarriedFace() {
  Q_INIT_RESOURCE(tachyra_fonts);
}

namespace tachyra {

namespace {

// The name the face's own tables give it (what Windows' font engine knows it by), and where it
// lies in the resources.
constexpr auto carriedName = "Liberation Sans";
constexpr auto carriedResource = ":/tachyra/fonts/LiberationSans-Regular.ttf";

// `family` as a window font at `pixelSize`, with nothing that would change the face's shapes.
QFont faceAt(const QFont& applicationFont, const QString& family, int pixelSize) {
  QFont font = applicationFont;
  font.setFamilies({family});
  font.setPixelSize(pixelSize);
  font.setStretch(QFont::AnyStretch);
  font.setLetterSpacing(QFont::PercentageSpacing, 100);
  font.setWordSpacing(0);
  return font;
}

// A family the system lacks would be matched to some other face: only the face itself counts.
bool isInstalled(const QFont& font, const QString& family) {
  return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString carriedFamily() {
  static const QString family = [] {
    registerCarriedFace();
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(carriedResource));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.contains(QString::fromLatin1(carriedName)))
      return QString::fromLatin1(carriedName);
    return families.value(0, QString::fromLatin1(carriedName));
  }();
  return family;
}

QStringList layoutFamilies(const QFont& applicationFont) {
#ifdef Q_OS_WIN
  // The classic dialog face and its outline successor, whose 6 by 13 cell the layout was drawn
  // for. The system's default (Tahoma and the like) is wider, and a prefix of Wine may have none.
  (void)applicationFont;
  return {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), carriedFamily()};
#else
  return {QFontInfo(applicationFont).family(), carriedFamily()};
#endif
}

QFont fittedFont(const QFont& applicationFont, const QStringList& families, const TextsFit& fits) {
  for (const QString& family : families) {
    if (!isInstalled(faceAt(applicationFont, family, layoutPixelSize), family)) continue;
    for (int pixelSize = layoutPixelSize; pixelSize >= smallestPixelSize; --pixelSize) {
      const QFont font = faceAt(applicationFont, family, pixelSize);
      if (QFontMetrics(font).height() <= layoutLineHeight && fits(font)) return font;
    }
  }
  return faceAt(applicationFont, carriedFamily(), smallestPixelSize);
}

}  // namespace tachyra
