#pragma once

#include <string>

namespace velmora::platform {

enum class LoginItemStatus { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

// The main application's login item (SMAppService.mainAppService). Main-thread only.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // false with *error set when it failed.
    virtual bool registerService(std::string* error) = 0;
    virtual bool unregisterService(std::string* error) = 0;
};

}  // namespace velmora::platform
