#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Result.h"

namespace velmora::linuxdesktop {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class Reply>
using XReply = std::unique_ptr<Reply, FreeDeleter>;

// A connection to an X server that never blocks without a time-out: replies are awaited with
// poll() up to the call time-out, and the connection itself is made in a helper thread (xcb
// waits for the server's set-up reply without one). Main-thread only, except where noted.
class XConnection {
public:
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int fd() const { return xcb_get_file_descriptor(connection_); }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    const std::string& displayName() const { return displayName_; }

    void setCallTimeout(double seconds) { callTimeout_ = seconds; }
    // The reply to the request with this sequence number, never null; an X error, a time-out or
    // a broken connection is the error. `.valueOr(nullptr)` for callers that need no reason.
    template <class Reply>
    platform::Result<XReply<Reply>> reply(unsigned int sequence) {
        auto raw = waitForReply(sequence);
        if (!raw) return raw.error();
        return XReply<Reply>(static_cast<Reply*>(*raw));
    }
    // An interned atom, cached; 0 when the server does not answer.
    xcb_atom_t atom(const std::string& name);

private:
    friend class XConnectAttempt;
    XConnection(xcb_connection_t* connection, int screen, std::string displayName);
    platform::Result<void*> waitForReply(unsigned int sequence);

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::string displayName_;
    double callTimeout_ = 2.0;
    std::map<std::string, xcb_atom_t> atoms_;
};

// Connecting to an X server, in a helper thread. Safe to drop at any time: a connection that
// comes up after that is closed by the thread.
class XConnectAttempt {
public:
    // `finished` is called on the helper thread once xcb_connect returned (not after abandon()).
    static std::shared_ptr<XConnectAttempt> start(std::string displayName,
                                                  std::function<void()> finished = {});
    ~XConnectAttempt();

    // Waits at most `seconds` for the attempt: the connection, or why there is none. An attempt
    // that is still pending then is abandoned.
    platform::Result<std::unique_ptr<XConnection>> wait(double seconds);
    void abandon();

private:
    struct State;
    explicit XConnectAttempt(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The Unix socket of a local display (":0", ":1.0", "unix:2"); empty for any other.
std::string localDisplaySocket(const std::string& displayName);

}  // namespace velmora::linuxdesktop
