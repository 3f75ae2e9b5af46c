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

    // The older out-parameter form of the two calls (false, with *error when one is given), for
    // callers not yet moved to Status.
    bool registerService(std::string* error) { return outcome(registerService(), error); }
    bool unregisterService(std::string* error) { return outcome(unregisterService(), error); }

private:
    static bool outcome(const Status& status, std::string* error) {
        if (!status && error) *error = status.error().message;
        return status.ok();
    }
};

}  // namespace velmora::platform
