#include "app/CommandLineURLs.h"

namespace velmora {

std::vector<platform::Url> commandLineURLs(const std::vector<std::string>& arguments) {
    std::vector<platform::Url> urls;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument.starts_with("restarts=")) continue;
        // Plain file names and options parse as relative references: only a scheme makes a URL.
        auto url = platform::Url::parse(argument);
        if (url && !url->scheme().empty()) urls.push_back(std::move(*url));
    }
    return urls;
}

void openCommandLineURLs(platform::ApplicationDelegate& delegate,
                         const std::vector<std::string>& arguments) {
    auto urls = commandLineURLs(arguments);
    if (!urls.empty()) delegate.openURLs(urls);
}

}  // namespace velmora
