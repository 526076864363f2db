/*
 * Joins the build's UTF-8 settings with fixed paths into addresses, made anew on each call, and
 * hands a given one to the desktop.
 */
#include "ui/web_links.h"

#include <QDesktopServices>

#include "ui/qt_text.h"
#include "ui/web_links_config.h"
#include "version.h"

namespace tachyra {

QUrl supportPage() {
  return QUrl(QString::fromUtf8(web_settings::supportPage));
}

// The path brings its own leading slash; one ending the site address would be doubled.
QUrl documentationPage() {
  return QUrl(QString::fromUtf8(web_settings::siteAddress) + "/velmoro/Readme.pdf");
}

// The version is joined in unescaped, so it must hold no "&" or "#".
QUrl updatePage() {
  return QUrl(QString::fromUtf8(web_settings::siteAddress) +
              "/velmoro/index.php?ver=" + toQString(ver));
}

QUrl profilePage() {
  return QUrl(QString::fromUtf8(web_settings::profilePage));
}

QUrl donationPage() {
  return QUrl(QString::fromUtf8(web_settings::donationPage));
}

QString creditText() {
  return QString::fromUtf8(web_settings::creditText);
}

// True means the handler took the request, not that the page loaded.
bool openWithSystemHandler(const QUrl& address) {
  return QDesktopServices::openUrl(address);
}

}  // namespace tachyra
