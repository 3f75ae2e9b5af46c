/*
 * Turns log calls into LogEntry values for the current platform's log. Plain messages pass through
 * write, which checks the level and calls emitEntry; the header's templates check first, render
 * the context and call emitEntry directly. traceCalls builds its own entry, and all paths share
 * the cached subsystem string.
 */
#include "foundation/AppLogger.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "platform/Platform.h"
#include "platform/ProcessWide.h"

namespace velmora {

namespace {

// Function-local, like the categories, so that logging from another file's static initialiser
// finds them constructed.
platform::ProcessWide<std::string>& loggerSubsystem() {
    static platform::ProcessWide<std::string> subsystem([] {
        const auto& identifier = platform::Platform::current().bundle.bundleIdentifier;
        return std::make_unique<std::string>(identifier ? *identifier : "com.brackwater.Logger");
    });
    return subsystem;
}

const std::string& defaultCategory() {
    static const std::string category = "default";
    return category;
}

const std::string& traceCategory() {
    static const std::string category = "trace";
    return category;
}

}  // namespace

const std::string& AppLogger::subsystem() {
    return loggerSubsystem().get();
}

// Asks about the default category alone, which is why traceCalls queries the log itself.
bool AppLogger::isEnabled(platform::LogLevel level) {
    return platform::Platform::current().log.isEnabled(subsystem(), defaultCategory(), level);
}

void AppLogger::write(platform::LogLevel level, std::string_view message,
                      std::string_view context) {
    if (!isEnabled(level)) return;
    emitEntry(level, message, context);
}

void AppLogger::emitEntry(platform::LogLevel level, std::string_view message,
                          std::string_view context) {
    std::string text;
    // Room for both parts and the space: "Saved" with context "3" needs 5 + 1 + 1 = 7 bytes.
    text.reserve(message.size() + 1 + context.size());
    text.append(message).append(" ").append(context);
    platform::Platform::current().log.write(
        platform::LogEntry{subsystem(), defaultCategory(), level, std::move(text)});
}

void AppLogger::traceCalls() {
    auto& log = platform::Platform::current().log;
    if (!log.isEnabled(subsystem(), traceCategory(), platform::LogLevel::Debug)) return;

    void* frames[128];
    // Fills at most 128 frames, innermost first, so a deeper stack loses its outermost callers.
    int count = ::backtrace(frames, 128);
    // The pointers and their strings share one malloc block, so a single free releases everything
    // and the strings must not be freed singly. The result is null on failure; each frame then
    // becomes "?", which keeps the line count.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                         &std::free);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '\n';
        text += symbols ? symbols.get()[i] : "?";
    }
    log.write(platform::LogEntry{subsystem(), traceCategory(), platform::LogLevel::Debug,
                                 std::move(text)});
}

}  // namespace velmora
