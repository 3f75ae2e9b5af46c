// Reads arbitrary bytes as a crash report left in the reports folder, and turns what it reads into
// the event that is sent, as the next start does. The event must always encode.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/reporting/CrashReportFile.h"
#include "platform/reporting/Event.h"

using namespace velmora::platform::reporting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = parseCrashRecord(text);
    if (!record) return 0;
    if (!text.starts_with("velmora crash report 1\n")) __builtin_trap();
    // The time names the stored event's file: a finite number of seconds since 1970.
    if (!std::isfinite(record->time) || record->time < 0 || record->time > 1e10) __builtin_trap();
    for (const auto& module : record->modules) {
        if (module.path.empty() || module.identity.find(' ') != std::string::npos) __builtin_trap();
    }

    const Event event = crashEvent(*record);
    if (!event.exceptions || event.exceptions->size() != 1) __builtin_trap();
    const auto& exception = event.exceptions->front();
    if (exception.type.empty() || !exception.stackTrace ||
        exception.stackTrace->frames.size() != record->frames.size()) {
        __builtin_trap();
    }
    const auto body = nlohmann::json::parse(encodeEvent(event), nullptr, false);
    if (body.is_discarded() || !body.is_object()) __builtin_trap();
    return 0;
}
