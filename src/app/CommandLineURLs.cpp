/*
 * Judges and reads the command line with the same two tests, the "restarts=" prefix and absolute
 * URL parsing. One pass decides whether to launch at all, the other collects the URLs for the
 * delegate, so an argument that passed the first is either skipped or opened by the second.
 */
#include "app/CommandLineURLs.h"

namespace velmora {

namespace {

bool isRestartArgument(const std::string& argument) {
    return argument.starts_with("restarts=");
}

}  // namespace

std::vector<platform::Url> commandLineURLs(const std::vector<std::string>& arguments) {
    std::vector<platform::Url> urls;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (isRestartArgument(argument)) continue;
        if (auto url = platform::Url::parseAbsolute(argument)) urls.push_back(std::move(*url));
    }
    return urls;
}

CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments) {
    bool misused = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return CommandLineRequest::Help;
        // Misuse is only noted here, so that a help option further on still wins: "--bad --help"
        // gives Help, "--bad" alone Misuse.
        if (!isRestartArgument(argument) && !platform::Url::parseAbsolute(argument)) misused = true;
    }
    return misused ? CommandLineRequest::Misuse : CommandLineRequest::Launch;
}

std::string commandLineUsage() {
    return "Usage: velmora [URL...] (no options; a URL such as velmora://settings opens the "
           "settings window)";
}

void openCommandLineURLs(platform::ApplicationDelegate& delegate,
                         const std::vector<std::string>& arguments) {
    auto urls = commandLineURLs(arguments);
    if (!urls.empty()) delegate.openURLs(urls);
}

}  // namespace velmora
