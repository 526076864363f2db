// Draws the program's pictures: the window icon (32 by 32), the logo (258 by 123) and the
// donation picture (100 by 50), all with transparency, as PNG files into the given folder. The
// PNGs in assets/ are its output and are what the build compiles in; after a change here,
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
#include <QtMath>
#include <cstdio>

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

  const double bandRadius = radius * 0.72;
  const double bandWidth = radius * 0.2;
  // A conical gradient runs counter-clockwise from its angle, the sweep clockwise: the sweep's
  // fraction f sits at the gradient's position 1 - 0.75 f.
  const QColor green(0x3c, 0xd0, 0x5a);
  const QColor yellow(0xf5, 0xd0, 0x2a);
  const QColor red(0xf0, 0x3a, 0x2a);
  QConicalGradient band(centre, sweepStart);
  band.setColorAt(0.0, red);
  band.setColorAt(1.0 - 0.75 * 0.75, red);
  band.setColorAt(1.0 - 0.75 * 0.45, yellow);
  band.setColorAt(1.0, green);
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

  const double needleAngle = dialAngle(0.8);
  painter.setPen(QPen(needle, qMax(1.5, radius / 9.0), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(onCircle(centre, radius * 0.12, needleAngle + 180.0),
                   onCircle(centre, radius * 0.82, needleAngle));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xe8, 0xec, 0xf1));
  painter.drawEllipse(centre, radius * 0.14, radius * 0.14);
}

QImage icon() {
  QImage image = transparentImage(32, 32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawDial(painter, QPointF(16, 16), 15.5, false);
  return image;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const struct {
    const char* name;
    QImage image;
  } pictures[] = {{"icon.png", icon()}, {"logo.png", logo()}, {"donate.png", donate()}};
  for (const auto& picture : pictures) {
    const QString path = folder.filePath(QString::fromLatin1(picture.name));
    if (!picture.image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
