#pragma once

#include <QString>
#include <string>

namespace velmora::ui {

// A text for a widget that reads "&" as the mark of a keyboard mnemonic (menu items, tab labels,
// buttons), written so that the widget shows it as it is: names of displays, profiles and files
// may hold "&", and none of our texts means a mnemonic.
inline QString literalText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace velmora::ui
