// Keeps rewriting one setting of a file-backed user defaults store, so that a test can kill it
// at any moment and look at what is left on disk.
//
//   defaults_writer_helper <file>
//
// Each write stores {"counter": n, "payload": <n's text and ";", repeated to 256 KiB>} under
// "record", n counting on from the counter already in the file. After each write returns it
// prints "n\n" on standard output; a fault of the store is printed as "fault <message>\n". Stops
// by itself after a minute, in case nobody kills it.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/FileUserDefaults.h"

namespace {

using velmora::platform::Dictionary;
using velmora::platform::FileUserDefaults;
using velmora::platform::Value;

constexpr std::size_t payloadSize = 256 * 1024;

void say(const std::string& line) {
    std::string text = line + "\n";
    // One write(2) per line: a line shorter than PIPE_BUF reaches the reader whole or not at all.
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

Value record(std::int64_t counter) {
    std::string unit = std::to_string(counter) + ";";
    std::string payload;
    payload.reserve(payloadSize + unit.size());
    while (payload.size() < payloadSize) payload += unit;
    return Dictionary{{"counter", counter}, {"payload", std::move(payload)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 64;
    }
    FileUserDefaults defaults(argv[1], [](const std::string& message) { say("fault " + message); });
    std::int64_t counter = 0;
    if (auto stored = defaults.object("record")) {
        if (auto fields = stored->asDictionary()) {
            if (auto it = fields->find("counter"); it != fields->end() && it->second.asInteger()) {
                counter = *it->second.asInteger();
            }
        }
    }
    auto stop = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < stop) {
        ++counter;
        defaults.set("record", record(counter));
        say(std::to_string(counter));
    }
    return 0;
}
