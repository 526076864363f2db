// Draws the program's pictures: the window icon (32 by 32), the logo (258 by 123) and the
// donation picture (100 by 50), all with transparency, as PNG files into the given folder; the
// Windows setup program's pictures, the side picture of its first and last pages (164 by 314)
// and the header of the others (150 by 57), as the BMP files it takes; and
// the desktop's icons into its icons/ folder: the same dial at each size the icon theme uses
// (tachyra-16.png to tachyra-256.png) and as a scalable picture (tachyra.svg). The files in
// assets/ are its output and are what the build compiles in and installs; after a change here,
//   cmake --build <build> --target tachyra-art-regenerate
// writes them anew into assets/, to be looked at and committed.
#include <QConicalGradient>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QString>
#include <QtMath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

const QColor dialFace(0x1d, 0x23, 0x2c);
const QColor dialRim(0x5b, 0x66, 0x75);
const QColor needle(0xff, 0x5a, 0x1f);
const QColor ink(0x1d, 0x2a, 0x3c);

// The dial sweeps 270 degrees, from the lower left (low revolutions) clockwise to the lower
// right; angles in Qt's sense (counter-clockwise from three o'clock).
constexpr double sweepStart = 225.0;
constexpr double sweep = 270.0;

double dialAngle(double fraction) {
  return sweepStart - sweep * fraction;
}

QPointF onCircle(QPointF centre, double radius, double angleDegrees) {
  const double radians = qDegreesToRadians(angleDegrees);
  return centre + QPointF(radius * qCos(radians), -radius * qSin(radians));
}

QImage transparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// The band's colours along the sweep (0 at the low end, 1 at the high end), for the scalable
// icon, which draws the band as short arcs; the pictures draw the same stops as a gradient.
const QColor bandGreen(0x3c, 0xd0, 0x5a);
const QColor bandYellow(0xf5, 0xd0, 0x2a);
const QColor bandRed(0xf0, 0x3a, 0x2a);
constexpr double bandYellowAt = 0.45;
constexpr double bandRedFrom = 0.75;

// The needle's place on the sweep, and the dial's proportions to its radius.
constexpr double needleAt = 0.8;
constexpr double bandRadiusShare = 0.72;
constexpr double bandWidthShare = 0.2;

// A tachometer: dark face, a green-to-red band along the sweep, ticks, and the needle high in
// the band, where the shift light comes on.
void drawDial(QPainter& painter, QPointF centre, double radius, bool ticks) {
  painter.setPen(QPen(dialRim, qMax(1.0, radius / 10.0)));
  QRadialGradient face(centre, radius);
  face.setColorAt(0.0, dialFace.lighter(150));
  face.setColorAt(1.0, dialFace);
  painter.setBrush(face);
  painter.drawEllipse(centre, radius - painter.pen().widthF() / 2,
                      radius - painter.pen().widthF() / 2);

  const double bandRadius = radius * bandRadiusShare;
  const double bandWidth = radius * bandWidthShare;
  // A conical gradient runs counter-clockwise from its angle, the sweep clockwise: the sweep's
  // fraction f sits at the gradient's position 1 - 0.75 f.
  QConicalGradient band(centre, sweepStart);
  band.setColorAt(0.0, bandRed);
  band.setColorAt(1.0 - 0.75 * bandRedFrom, bandRed);
  band.setColorAt(1.0 - 0.75 * bandYellowAt, bandYellow);
  band.setColorAt(1.0, bandGreen);
  QPen bandPen(QBrush(band), bandWidth, Qt::SolidLine, Qt::FlatCap);
  painter.setPen(bandPen);
  painter.setBrush(Qt::NoBrush);
  const QRectF bandBox(centre.x() - bandRadius, centre.y() - bandRadius, 2 * bandRadius,
                       2 * bandRadius);
  painter.drawArc(bandBox, static_cast<int>(sweepStart * 16), static_cast<int>(-sweep * 16));

  if (ticks) {
    painter.setPen(
        QPen(QColor(0xe8, 0xec, 0xf1), qMax(1.0, radius / 30.0), Qt::SolidLine, Qt::RoundCap));
    for (int tick = 0; tick <= 9; ++tick) {
      const double angle = dialAngle(tick / 9.0);
      painter.drawLine(onCircle(centre, radius * 0.52, angle),
                       onCircle(centre, radius * 0.6, angle));
    }
  }

  const double needleAngle = dialAngle(needleAt);
  painter.setPen(QPen(needle, qMax(1.5, radius / 9.0), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(onCircle(centre, radius * 0.12, needleAngle + 180.0),
                   onCircle(centre, radius * 0.82, needleAngle));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xe8, 0xec, 0xf1));
  painter.drawEllipse(centre, radius * 0.14, radius * 0.14);
}

// The dial filling a square of the given side, half a pixel inside its edge.
QImage icon(int side) {
  QImage image = transparentImage(side, side);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawDial(painter, QPointF(side / 2.0, side / 2.0), side / 2.0 - 0.5, false);
  return image;
}

QColor mixed(const QColor& from, const QColor& to, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

QColor bandColourAt(double fraction) {
  if (fraction <= bandYellowAt) return mixed(bandGreen, bandYellow, fraction / bandYellowAt);
  if (fraction < bandRedFrom)
    return mixed(bandYellow, bandRed, (fraction - bandYellowAt) / (bandRedFrom - bandYellowAt));
  return bandRed;
}

QString svgNumber(double value) {
  return QString::number(value, 'f', 3);
}

QString svgPoint(QPointF point) {
  return svgNumber(point.x()) + QLatin1Char(' ') + svgNumber(point.y());
}

// The 32-pixel icon's dial as a scalable picture: the same face, rim, needle and hub, and the
// band's gradient as short arcs of its colours.
QByteArray scalableIcon() {
  const QPointF centre(16, 16);
  const double radius = 15.5;
  const double rimWidth = radius / 10.0;
  QString svg = QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                    "viewBox=\"0 0 32 32\">\n"
                    "  <defs>\n"
                    "    <radialGradient id=\"face\" cx=\"16\" cy=\"16\" r=\"%1\" "
                    "gradientUnits=\"userSpaceOnUse\">\n"
                    "      <stop offset=\"0\" stop-color=\"%2\"/>\n"
                    "      <stop offset=\"1\" stop-color=\"%3\"/>\n"
                    "    </radialGradient>\n"
                    "  </defs>\n"
                    "  <circle cx=\"16\" cy=\"16\" r=\"%4\" fill=\"url(#face)\" stroke=\"%5\" "
                    "stroke-width=\"%6\"/>\n")
                    .arg(svgNumber(radius), dialFace.lighter(150).name(), dialFace.name(),
                         svgNumber(radius - rimWidth / 2), dialRim.name(), svgNumber(rimWidth));
  const double bandRadius = radius * bandRadiusShare;
  constexpr int arcs = 54;
  // Each arc reaches a little into the next, so no seam shows between them.
  constexpr double overlap = 0.004;
  for (int arc = 0; arc < arcs; ++arc) {
    const double from = static_cast<double>(arc) / arcs;
    const double to = qMin(1.0, static_cast<double>(arc + 1) / arcs + overlap);
    svg += QStringLiteral(
               "  <path d=\"M %1 A %2 %2 0 0 1 %3\" fill=\"none\" stroke=\"%4\" "
               "stroke-width=\"%5\"/>\n")
               .arg(svgPoint(onCircle(centre, bandRadius, dialAngle(from))), svgNumber(bandRadius),
                    svgPoint(onCircle(centre, bandRadius, dialAngle(to))),
                    bandColourAt((from + to) / 2).name(), svgNumber(radius * bandWidthShare));
  }
  const double needleAngle = dialAngle(needleAt);
  svg += QStringLiteral(
             "  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" "
             "stroke-width=\"%6\" stroke-linecap=\"round\"/>\n"
             "  <circle cx=\"16\" cy=\"16\" r=\"%7\" fill=\"%8\"/>\n"
             "</svg>\n")
             .arg(svgNumber(onCircle(centre, radius * 0.12, needleAngle + 180.0).x()),
                  svgNumber(onCircle(centre, radius * 0.12, needleAngle + 180.0).y()),
                  svgNumber(onCircle(centre, radius * 0.82, needleAngle).x()),
                  svgNumber(onCircle(centre, radius * 0.82, needleAngle).y()), needle.name(),
                  svgNumber(qMax(1.5, radius / 9.0)), svgNumber(radius * 0.14),
                  QColor(0xe8, 0xec, 0xf1).name());
  return svg.toUtf8();
}

QImage logo() {
  QImage image = transparentImage(258, 123);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawDial(painter, QPointF(60, 61), 56, true);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(27);
  title.setBold(true);
  title.setItalic(true);
  painter.setFont(title);
  painter.setPen(ink);
  painter.drawText(QRectF(122, 22, 136, 36), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Tachyra"));

  // The eight steps of the shift light, lit from green to red.
  const QColor steps[8] = {QColor(0x3c, 0xd0, 0x5a), QColor(0x3c, 0xd0, 0x5a),
                           QColor(0x3c, 0xd0, 0x5a), QColor(0xf5, 0xd0, 0x2a),
                           QColor(0xf5, 0xd0, 0x2a), QColor(0xf0, 0x3a, 0x2a),
                           QColor(0xf0, 0x3a, 0x2a), QColor(0xf0, 0x3a, 0x2a)};
  for (int step = 0; step < 8; ++step) {
    const QPointF centre(130 + step * 15.5, 72);
    QRadialGradient led(centre - QPointF(1.5, 1.5), 6);
    led.setColorAt(0.0, steps[step].lighter(160));
    led.setColorAt(1.0, steps[step]);
    painter.setPen(QPen(steps[step].darker(160), 1));
    painter.setBrush(led);
    painter.drawEllipse(centre, 5.5, 5.5);
  }

  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(11);
  painter.setFont(subtitle);
  painter.setPen(ink.lighter(160));
  painter.drawText(QRectF(122, 84, 136, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("telemetry dashboard"));
  return image;
}

QImage donate() {
  QImage image = transparentImage(100, 50);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QRectF button(3.5, 6.5, 93, 37);
  // A soft shadow under the button, then the button itself.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 50));
  painter.drawRoundedRect(button.translated(0, 2), 12, 12);
  QLinearGradient fill(button.topLeft(), button.bottomLeft());
  fill.setColorAt(0.0, QColor(0xff, 0xe0, 0x7a));
  fill.setColorAt(1.0, QColor(0xf3, 0xa6, 0x1c));
  painter.setBrush(fill);
  painter.setPen(QPen(QColor(0xc0, 0x7a, 0x10), 1));
  painter.drawRoundedRect(button, 12, 12);

  // A heart before the word.
  QPainterPath heart;
  heart.moveTo(18, 31);
  heart.cubicTo(8, 24, 9, 16, 14, 16.5);
  heart.cubicTo(16, 16.5, 18, 18, 18, 20);
  heart.cubicTo(18, 18, 20, 16.5, 22, 16.5);
  heart.cubicTo(27, 16, 28, 24, 18, 31);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xd6, 0x2b, 0x3a));
  painter.drawPath(heart);

  QFont word(QStringLiteral("DejaVu Sans"));
  word.setPixelSize(15);
  word.setBold(true);
  painter.setFont(word);
  painter.setPen(ink);
  painter.drawText(QRectF(28, 6.5, 66, 37), Qt::AlignCenter, QStringLiteral("Donate"));
  return image;
}

// The setup program's pictures, on the white its pages have: the dial and the name.
QImage setupPicture(int width, int height, double dialRadius, QPointF dialCentre, QRectF nameArea,
                    int namePixels) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawDial(painter, dialCentre, dialRadius, dialRadius > 20);
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(namePixels);
  title.setBold(true);
  title.setItalic(true);
  painter.setFont(title);
  painter.setPen(ink);
  painter.drawText(nameArea, Qt::AlignCenter, QStringLiteral("Tachyra"));
  return image;
}

QImage setupSidePicture() {
  return setupPicture(164, 314, 58, QPointF(82, 110), QRectF(0, 180, 164, 40), 27);
}

QImage setupHeader() {
  return setupPicture(150, 57, 24, QPointF(30, 28.5), QRectF(56, 8, 92, 40), 19);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  struct Picture {
    QString name;
    QImage image;
  };
  std::vector<Picture> pictures = {{QStringLiteral("icon.png"), icon(32)},
                                   {QStringLiteral("logo.png"), logo()},
                                   {QStringLiteral("donate.png"), donate()}};
  // The sizes of the icon theme's folders, 16x16 to 256x256; icon.png is the 32x32 one.
  for (const int side : {16, 22, 24, 48, 64, 128, 256})
    pictures.push_back({QStringLiteral("icons/tachyra-%1.png").arg(side), icon(side)});
  if (!folder.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "cannot make %s\n", qPrintable(folder.filePath(QStringLiteral("icons"))));
    return 1;
  }
  for (const auto& picture : pictures) {
    const QString path = folder.filePath(picture.name);
    if (!picture.image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  for (const auto& [name, image] : {std::pair{QStringLiteral("setup-side.bmp"), setupSidePicture()},
                                    std::pair{QStringLiteral("setup-header.bmp"), setupHeader()}}) {
    const QString path = folder.filePath(name);
    if (!image.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  const QString svgPath = folder.filePath(QStringLiteral("icons/tachyra.svg"));
  QSaveFile svg(svgPath);
  if (!svg.open(QIODevice::WriteOnly) || svg.write(scalableIcon()) < 0 || !svg.commit()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(svgPath));
    return 1;
  }
  return 0;
}
