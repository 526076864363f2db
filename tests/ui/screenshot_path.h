// Where the window tests keep their pictures, to be looked at: the test program's folder, or a
// folder of its own for each way scripts/wine-tests.sh sets up Wine (TACHYRA_PICTURES names it:
// "no-fonts-120dpi" and the like), so the pictures of every setup stay side by side.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace tachyra::test_support {

inline QString screenshotPath(const QString& name) {
  QString folder = QCoreApplication::applicationDirPath();
  const QString variant = qEnvironmentVariable("TACHYRA_PICTURES");
  if (!variant.isEmpty()) {
    folder += QStringLiteral("/pictures-") + variant;
    QDir().mkpath(folder);
  }
  return folder + QLatin1Char('/') + name;
}

}  // namespace tachyra::test_support
