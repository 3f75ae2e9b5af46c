/*
 * Gives each log level a fixed lower-case name; a value outside the four enumerators falls past
 * the switch to "unknown".
 */
#include "platform/SystemLog.h"

namespace velmora::platform {

const char* toString(LogLevel level) {
    switch (level) {
        case LogLevel::Fault:
            return "fault";
        case LogLevel::Error:
            return "error";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    return "unknown";
}

}  // namespace velmora::platform
