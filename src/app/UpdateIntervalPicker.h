#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Cancellable.h"

namespace velmora {

// The automatic update-check schedule of the settings tab, as the user interface draws it: a
// picker bound to "updateCheckInterval". While it exists, every change of the interval (not the
// value it first shows) writes "automaticUpdateChecks": true for an interval other than 0, false
// for 0 ("Never"). Main-thread only.
class UpdateIntervalPicker {
public:
    struct Entry {
        const char* text;
        std::int64_t seconds;
    };
    static constexpr const char* title = "Check for updates automatically";
    static constexpr std::array<Entry, 4> entries{{
        {"Never", 0},
        {"Daily", 86400},
        {"Every 3 days", 259200},
        {"Weekly", 604800},
    }};

    UpdateIntervalPicker();

    // The stored interval, and the entry that shows it: none when it is none of the four.
    std::int64_t selection() const;
    std::optional<std::size_t> selectedEntry() const;
    // The user picks an interval (an entry's seconds).
    void select(std::int64_t seconds);

private:
    platform::Cancellable intervalChanges_;
};

}  // namespace velmora
