#pragma once

#include <optional>
#include <string>

#include "platform/Bundle.h"

namespace velmora::platform {

// The DMI product serial where it is readable, else /etc/machine-id.
class SystemHardware final : public Hardware {
public:
    std::optional<std::string> serialNumber() const override;
};

}  // namespace velmora::platform
