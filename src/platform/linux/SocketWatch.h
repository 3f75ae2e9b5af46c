#pragma once

#include <filesystem>
#include <functional>

#include "platform/Cancellable.h"
#include "platform/MainLoop.h"

namespace velmora::linuxdesktop {

// Says when a server's Unix socket (re)appears: an inotify watch on the socket's folder, read on
// the main loop, so a lost service is reconnected when it comes back without any polling.
// Main-thread only; the callback runs on the main loop.
class SocketWatch {
public:
    SocketWatch(platform::MainLoop& loop, std::filesystem::path socket,
                std::function<void()> appeared);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // False when the folder cannot be watched: the service then is not reconnected.
    bool isWatching() const { return fd_ >= 0; }

private:
    void readEvents();

    std::filesystem::path socket_;
    std::function<void()> appeared_;
    int fd_ = -1;
    platform::Cancellable watch_;
};

}  // namespace velmora::linuxdesktop
