/*
 * Watches the folder of a socket with inotify and calls back when an entry with the socket's name
 * is created or moved in. The folder is watched because the socket itself may not exist yet.
 */
#include "platform/linux/SocketWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace velmora::linuxdesktop {

SocketWatch::SocketWatch(platform::MainLoop& loop, std::filesystem::path socket,
                         std::function<void()> appeared)
    : socket_(std::move(socket)), appeared_(std::move(appeared)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (::inotify_add_watch(fd_, socket_.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    watch_ = loop.watchReadable(fd_, [this] { readEvents(); });
}

SocketWatch::~SocketWatch() {
    // The loop must stop watching the descriptor before it is closed.
    watch_.cancel();
    if (fd_ >= 0) ::close(fd_);
}

void SocketWatch::readEvents() {
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    for (;;) {
        ssize_t length = ::read(fd_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + offset);
            if (event->len > 0 && socket_.filename() == event->name) seen = true;
            // len includes the name's padding, so this lands on the next event.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The callback may destroy this watch: call it last.
    if (seen) appeared_();
}

}  // namespace velmora::linuxdesktop
