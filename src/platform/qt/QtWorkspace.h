#pragma once

#include "platform/Workspace.h"

namespace velmora::qt {

// Opens URLs in the user's programs through QDesktopServices: a web address in the default
// browser, a file in the program the desktop associates with it. Main-thread only; create it after
// the QGuiApplication.
class QtWorkspace final : public platform::Workspace {
public:
    bool openURL(const platform::Url& url) override;
};

}  // namespace velmora::qt
