// The web pages the help menu and the donation picture open. The site address, the support,
// profile and donation pages and the credit text are build settings; the two paths on the site
// and the update query's key are the program's own.
#pragma once

#include <QString>
#include <QUrl>

namespace tachyra {

QUrl supportPage();
// The user manual: the site address and "/velmoro/Readme.pdf".
QUrl documentationPage();
// The site address and "/velmoro/index.php?ver=" with the program's version; the page tells
// whether a newer version exists.
QUrl updatePage();
QUrl profilePage();
QUrl donationPage();
// The text of the credit item of the "Info" menu.
QString creditText();

// Opens the address with the system's handler for it, the user's browser; false when none
// could be started.
bool openWithSystemHandler(const QUrl& address);

}  // namespace tachyra
