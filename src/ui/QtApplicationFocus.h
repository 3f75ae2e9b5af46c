#pragma once

#include "platform/updates/ApplicationFocus.h"

namespace velmora::ui {

// The application is in immediate focus while Qt reports it active: one of its windows (or its
// menu) has the input focus. Main thread; a QGuiApplication must exist.
class QtApplicationFocus final : public platform::updates::ApplicationFocus {
public:
    bool isInImmediateFocus() const override;
};

}  // namespace velmora::ui
