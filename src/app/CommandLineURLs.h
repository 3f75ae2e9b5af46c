#pragma once

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Url.h"

namespace velmora {

// The URLs handed to the program on its command line: every argument after the program's own path
// that parses as an absolute URL (one with a scheme, such as velmora://settings), in order. The
// restart's "restarts=" argument is never one.
std::vector<platform::Url> commandLineURLs(const std::vector<std::string>& arguments);

// What the program does once it has launched: gives those URLs to the delegate's openURLs, as the
// platform hands over the URLs it is asked to open. Nothing when there are none. Main thread.
void openCommandLineURLs(platform::ApplicationDelegate& delegate,
                         const std::vector<std::string>& arguments);

}  // namespace velmora
