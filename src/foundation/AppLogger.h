#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/SystemLog.h"

namespace velmora {

// The one way the program writes diagnostics: every entry goes to the installed platform's system
// log under the subsystem of the main bundle's identifier ("com.brackwater.Logger" when the bundle
// has none), in the category "default", as the message, one space and the rendered context. A
// context is any value with an operator<< (bools as true / false); an empty optional renders as
// nothing, as does a call without a context, so such a line is the message and one space.
//
// Whether the level is enabled is asked before anything is formatted: a disabled level costs one
// query of the log and no allocation. The subsystem is read once per process. Safe from any thread
// at the same time; a platform must be installed.
class AppLogger {
public:
    static void fault(std::string_view message) { write(platform::LogLevel::Fault, message, {}); }
    static void error(std::string_view message) { write(platform::LogLevel::Error, message, {}); }
    static void info(std::string_view message) { write(platform::LogLevel::Info, message, {}); }
    static void debug(std::string_view message) { write(platform::LogLevel::Debug, message, {}); }

    template <class Context>
    static void fault(std::string_view message, const Context& context) {
        writeWith(platform::LogLevel::Fault, message, context);
    }
    template <class Context>
    static void error(std::string_view message, const Context& context) {
        writeWith(platform::LogLevel::Error, message, context);
    }
    template <class Context>
    static void info(std::string_view message, const Context& context) {
        writeWith(platform::LogLevel::Info, message, context);
    }
    template <class Context>
    static void debug(std::string_view message, const Context& context) {
        writeWith(platform::LogLevel::Debug, message, context);
    }

    // The current call stack, one line a frame, as one debug entry in the category "trace".
    static void traceCalls();

    // "com.brackwater.Velmora" for the program, "com.brackwater.Logger" outside the bundle.
    static const std::string& subsystem();

private:
    static bool isEnabled(platform::LogLevel level);
    // Checks the level, then emits.
    static void write(platform::LogLevel level, std::string_view message, std::string_view context);
    // Emits without checking: the caller has.
    static void emitEntry(platform::LogLevel level, std::string_view message,
                          std::string_view context);

    template <class Context>
    static void render(std::ostream& out, const Context& context) {
        out << context;
    }
    template <class Context>
    static void render(std::ostream& out, const std::optional<Context>& context) {
        if (context) out << *context;
    }

    template <class Context>
    static void writeWith(platform::LogLevel level, std::string_view message,
                          const Context& context) {
        if (!isEnabled(level)) return;
        std::ostringstream out;
        out << std::boolalpha;
        render(out, context);
        emitEntry(level, message, out.str());
    }
};

}  // namespace velmora
