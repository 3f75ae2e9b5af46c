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

// What a command line asks of the program, decided before anything of the launch runs (a launch
// ends the copy already running). The program takes no options: every argument after its path is
// an absolute URL or the restart's "restarts=" argument. Toolkit options (-platform, -display...)
// are not taken either: a restart after a crash carries only "restarts=", so a copy started with
// them would come back without; the toolkit's environment variables are kept across a restart.
enum class CommandLineRequest {
    Launch,  // no argument, URLs, or the restart argument
    Help,    // --help or -h anywhere: the usage line on standard output, exit status 0
    Misuse,  // anything else: the usage line on standard error, exit status 2
};
CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments);

// The one line that names what the program takes.
std::string commandLineUsage();

// What the program does once it has launched: gives those URLs to the delegate's openURLs, as the
// platform hands over the URLs it is asked to open. Nothing when there are none. Main thread.
void openCommandLineURLs(platform::ApplicationDelegate& delegate,
                         const std::vector<std::string>& arguments);

}  // namespace velmora
