#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::reporting {

// One frame of a stack trace. The module is the file the address lies in; offset is the address
// relative to that module's load address, which is what a symbol server needs when the program
// itself carries no symbol names.
struct StackFrame {
    std::uintptr_t address = 0;
    std::string module;  // file name without its folder; empty when unknown
    std::uintptr_t offset = 0;
    std::string symbol;  // demangled; empty when unknown

    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

// Innermost frame first. description is the frames as text, one a line.
struct StackTrace {
    std::vector<StackFrame> frames;
    std::string description;

    friend bool operator==(const StackTrace&, const StackTrace&) = default;
};

// How an exception came to be reported: a signal's name ("SIGSEGV"), an uncaught C++ exception's
// type, or "AppHang".
struct Mechanism {
    std::string type;
    bool handled = false;

    friend bool operator==(const Mechanism&, const Mechanism&) = default;
};

struct Exception {
    std::string type;
    std::string value;
    std::optional<Mechanism> mechanism;
    std::optional<StackTrace> stackTrace;

    friend bool operator==(const Exception&, const Exception&) = default;
};

struct User {
    std::string id;

    friend bool operator==(const User&, const User&) = default;
};

enum class Level { Info, Error, Fatal };

// A report as the before-send hook sees it and as it goes over the wire. Plain value; safe to
// move between threads.
struct Event {
    std::string eventId;   // 32 lower-case hex digits
    double timestamp = 0;  // seconds since 1970
    Level level = Level::Info;
    std::string release;
    std::string distribution;
    std::optional<std::string> message;
    std::optional<User> user;
    std::optional<std::vector<Exception>> exceptions;
    std::optional<std::map<std::string, std::string>> tags;
    // The capturing thread's stack, on messages when the client attaches stack traces.
    std::optional<StackTrace> stackTrace;

    friend bool operator==(const Event&, const Event&) = default;
};

// A fresh random event id.
std::string newEventId();

// The JSON body sent for an event (the wire format is described in Reporter.h).
std::string encodeEvent(const Event& event);

}  // namespace velmora::platform::reporting
