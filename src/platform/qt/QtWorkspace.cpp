#include "platform/qt/QtWorkspace.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace velmora::qt {

bool QtWorkspace::openURL(const platform::Url& url) {
    // The text is already percent-encoded: StrictMode keeps it exactly as it is.
    return QDesktopServices::openUrl(
        QUrl(QString::fromStdString(url.absoluteString()), QUrl::StrictMode));
}

}  // namespace velmora::qt
