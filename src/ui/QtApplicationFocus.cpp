/*
 * Reports focus from Qt's application state, read afresh on each call.
 */
#include "ui/QtApplicationFocus.h"

#include <QGuiApplication>

namespace velmora::ui {

bool QtApplicationFocus::isInImmediateFocus() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace velmora::ui
