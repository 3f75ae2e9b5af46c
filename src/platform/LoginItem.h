#pragma once

#include <string>

#include "platform/Result.h"

namespace velmora::platform {

enum class LoginItemStatus { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

// The main application's login item (SMAppService.mainAppService). Main-thread only.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    virtual Status registerService() = 0;
    virtual Status unregisterService() = 0;
};

}  // namespace velmora::platform
