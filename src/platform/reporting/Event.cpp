/*
 * Turns an event into the JSON text that is posted and makes the random ids events carry.
 * encodeEvent builds the object from the fields that are present and uses encodeStackTrace for the
 * event's own stack and for the stack of an exception. The operating system block is computed on
 * first use and shared by later events; the id generator is kept per thread, so neither needs a
 * lock here.
 */
#include "platform/reporting/Event.h"

#include <sys/utsname.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

namespace velmora::platform::reporting {

namespace {

const char* levelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Error:
            return "error";
        case Level::Fatal:
            return "fatal";
    }
    // Reached only by a value outside the enumerators, which is then sent as "info".
    return "info";
}

std::string hex(std::uintptr_t value) {
    // Room for "0x", two digits per byte and the final zero: 19 characters for an 8-byte address.
    // Zero comes out as "0x0".
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

nlohmann::json encodeStackTrace(const StackTrace& trace) {
    auto frames = nlohmann::json::array();
    for (const auto& frame : trace.frames) {
        nlohmann::json f{{"address", hex(frame.address)}};
        // The offset is relative to the module, so without a module neither key is written and the
        // address stands alone.
        if (!frame.module.empty()) {
            f["module"] = frame.module;
            f["offset"] = hex(frame.offset);
        }
        if (!frame.symbol.empty()) f["symbol"] = frame.symbol;
        frames.push_back(std::move(f));
    }
    return {{"description", trace.description}, {"frames", std::move(frames)}};
}

// The system the report comes from; read once, it does not change while the program runs.
const nlohmann::json& operatingSystem() {
    static const nlohmann::json os = [] {
        struct utsname name {};
        // When uname fails the block still has a name, but no release or machine.
        if (::uname(&name) != 0) return nlohmann::json{{"name", "Linux"}};
        return nlohmann::json{
            {"name", name.sysname}, {"release", name.release}, {"machine", name.machine}};
    }();
    return os;
}

}  // namespace

std::string newEventId() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        // Two 32-bit draws fill the upper and lower halves of the 64-bit seed.
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

std::string encodeEvent(const Event& event) {
    nlohmann::json body{
        {"event_id", event.eventId},          {"timestamp", event.timestamp},
        {"level", levelName(event.level)},    {"release", event.release},
        {"distribution", event.distribution}, {"os", operatingSystem()},
    };
    // An optional without a value leaves its key out; it does not become a JSON null.
    if (event.message) body["message"] = *event.message;
    if (event.user) body["user"] = {{"id", event.user->id}};
    if (event.tags) body["tags"] = *event.tags;
    if (event.stackTrace) body["stacktrace"] = encodeStackTrace(*event.stackTrace);
    if (event.exceptions) {
        auto exceptions = nlohmann::json::array();
        for (const auto& exception : *event.exceptions) {
            nlohmann::json e{{"type", exception.type}, {"value", exception.value}};
            if (exception.mechanism) {
                e["mechanism"] = {{"type", exception.mechanism->type},
                                  {"handled", exception.mechanism->handled}};
            }
            if (exception.stackTrace) e["stacktrace"] = encodeStackTrace(*exception.stackTrace);
            exceptions.push_back(std::move(e));
        }
        body["exceptions"] = std::move(exceptions);
    }
    // Text that is not valid UTF-8 (a symbol name, a message) is replaced rather than failing the
    // whole report.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::platform::reporting
