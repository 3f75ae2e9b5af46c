#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/Screens.h"
#include "platform/Uuid.h"

namespace velmora {

// How the program names a display, and small shared helpers. Everything here is computed on each
// call from the installed platform; nothing logs and nothing keeps state. Main thread, except
// md5Hex (any thread) and runOnMainActor (any thread).

// The screen's display id, from "NSScreenNumber" in its device description: the display's
// identity in the user interface. 0 (no display has it) when the entry is missing or is not a
// number that fits 32 bits.
platform::DisplayID displayID(const platform::Screen& screen);

// The display's UUID, as CoreGraphics gives it for the screen's display id; none when it has none.
// This is what a DeviceProfile's `device` holds.
std::optional<platform::Uuid> displayUuidValue(const platform::Screen& screen);

// That UUID as canonical text: 36 characters, upper-case hex digits in groups of 8-4-4-4-12.
std::optional<std::string> displayUUID(const platform::Screen& screen);

// The application's windows, in their order, without the status-bar window.
std::vector<std::shared_ptr<platform::Window>> appWindows();

// A 16-byte digest as 32 lower-case hex digits, first byte first.
std::string md5Hex(const std::array<std::uint8_t, 16>& digest);

// Runs work on the main queue after the delay (a negative one counts as 0), never inside this
// call. Dropping the returned item does not cancel the run.
std::shared_ptr<platform::WorkItem> mainAsyncAfter(std::int64_t milliseconds,
                                                   std::function<void()> work);

// Runs work on the main thread on a later turn of the main loop and returns at once, also when
// called on the main thread. Safe from any thread.
void runOnMainActor(std::function<void()> work);

}  // namespace velmora
