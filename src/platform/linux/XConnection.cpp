/*
 * Opens connections to an X server and waits for replies, both against a deadline.
 * XConnectAttempt::start() runs xcb_connect on a detached thread, and wait() takes the result and
 * wraps it in an XConnection, which then owns it. Thread and attempt share a State whose mutex and
 * flags settle who closes a connection that is not wanted any more. On an open connection, reply()
 * and atom() both rest on waitForReply().
 */
#include "platform/linux/XConnection.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::linuxdesktop {

namespace {

using Clock = std::chrono::steady_clock;

const char* connectionErrorText(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "the connection broke";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "an extension is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "a request was too long";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name does not parse";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the display has no such screen";
        default:
            return "the connection failed";
    }
}

}  // namespace

// Takes ownership of the connection, which the destructor closes.
XConnection::XConnection(xcb_connection_t* connection, int screen, std::string displayName)
    : connection_(connection), displayName_(std::move(displayName)) {
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the wanted root: screen 1 takes one step from the first. If the server has fewer
    // screens, rem reaches 0 and root_ stays 0.
    for (int i = 0; iterator.rem && i < screen; ++i) xcb_screen_next(&iterator);
    if (iterator.rem) root_ = iterator.data->root;
}

XConnection::~XConnection() {
    xcb_disconnect(connection_);
}

platform::Result<void*> XConnection::waitForReply(unsigned int sequence) {
    // Requests may still sit in xcb's output buffer; unsent, they would never be answered and the
    // loop would run to its deadline.
    xcb_flush(connection_);
    // One deadline covers the whole wait, so wake-ups for other traffic do not extend it. The
    // steady clock keeps it unaffected by changes of the system time.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(callTimeout_));
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* xError = nullptr;
        // Non-zero means the request is settled: with a reply, with an X error, or with neither.
        // The reply is malloc'ed memory that passes to the caller, and reply() puts it in an
        // XReply that frees it.
        if (xcb_poll_for_reply(connection_, sequence, &reply, &xError)) {
            if (xError) {
                platform::Error error{"X error " + std::to_string(xError->error_code)};
                std::free(xError);
                std::free(reply);
                return error;
            }
            if (!reply) return platform::Error{"no reply"};
            return reply;
        }
        if (hasError()) {
            return platform::Error{connectionErrorText(xcb_connection_has_error(connection_))};
        }
        // Rounded down to whole milliseconds, so less than one left counts as timed out. The check
        // must come before poll(), for which a negative time-out means waiting without limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // Tells xcb to throw the reply away if it still comes, since nobody will collect it.
            xcb_discard_reply(connection_, sequence);
            return platform::Error{"the X server did not answer in time"};
        }
        // Any incoming data ends this wait, events and other replies included, as does a signal.
        // The result is therefore ignored and the loop asks xcb again.
        pollfd descriptor{fd(), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(left.count()));
    }
}

// Only successes are cached, so after a failure the next call for the name asks the server again.
xcb_atom_t XConnection::atom(const std::string& name) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    auto interned = reply<xcb_intern_atom_reply_t>(cookie.sequence);
    if (!interned) return XCB_ATOM_NONE;
    return atoms_[name] = (*interned)->atom;
}

// Held by the helper thread and the attempt through shared_ptr, so it lives until both are done
// with it. The mutex guards the flags, the connection and the callback; displayName is set before
// the thread starts and not changed afterwards.
struct XConnectAttempt::State {
    std::string displayName;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    std::function<void()> onFinished;
};

std::shared_ptr<XConnectAttempt> XConnectAttempt::start(std::string displayName,
                                                        std::function<void()> finished) {
    auto state = std::make_shared<State>();
    state->displayName = std::move(displayName);
    state->onFinished = std::move(finished);
    // xcb_connect cannot be interrupted, so the thread is detached and holds only the state, never
    // the attempt itself.
    std::thread([state] {
        int screen = 0;
        // An empty name is passed as null, which makes xcb use $DISPLAY.
        xcb_connection_t* connection =
            xcb_connect(state->displayName.empty() ? nullptr : state->displayName.c_str(), &screen);
        std::function<void()> notify;
        {
            std::lock_guard lock(state->mutex);
            // The attempt was given up while xcb_connect ran, so nobody will take the connection
            // and it is closed here.
            if (state->abandoned) {
                xcb_disconnect(connection);
                return;
            }
            state->finished = true;
            state->connection = connection;
            state->screen = screen;
            // Moved out under the lock but called after its release, so the callback can call
            // wait() or abandon() without a deadlock.
            notify = std::move(state->onFinished);
        }
        state->changed.notify_all();
        if (notify) notify();
    }).detach();
    return std::shared_ptr<XConnectAttempt>(new XConnectAttempt(state));
}

XConnectAttempt::~XConnectAttempt() {
    abandon();
}

// Before the thread has finished, setting the flag leaves the closing to it; afterwards the
// connection is closed here. Clearing the pointer makes repeated calls harmless, as when the
// destructor follows an explicit call.
void XConnectAttempt::abandon() {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    state_->onFinished = nullptr;
    if (state_->finished && state_->connection) {
        xcb_disconnect(state_->connection);
        state_->connection = nullptr;
    }
}

platform::Result<std::unique_ptr<XConnection>> XConnectAttempt::wait(double seconds) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return state_->finished || state_->abandoned; })) {
        // abandon() locks the same mutex, which is not recursive. Should the thread finish between
        // the two calls, abandon() finds the connection and closes it.
        lock.unlock();
        abandon();
        return platform::Error{"the X server did not answer in time"};
    }
    // Taking the pointer out keeps the destructor's abandon() from closing a connection now in
    // use. A second wait() finds null and reports it as dropped.
    xcb_connection_t* connection = std::exchange(state_->connection, nullptr);
    state_->abandoned = true;
    lock.unlock();
    if (!connection) {
        return platform::Error{"the connection was dropped"};
    }
    // xcb_connect returns an object even on failure, so the error shows only here and the object
    // still has to be disconnected.
    if (int code = xcb_connection_has_error(connection)) {
        // A connection that never came up failed to connect; it did not break.
        xcb_disconnect(connection);
        return platform::Error{code == XCB_CONN_ERROR ? "cannot connect"
                                                      : connectionErrorText(code)};
    }
    return {std::unique_ptr<XConnection>(
        new XConnection(connection, state_->screen, state_->displayName))};
}

// For example, ":1.0" and "unix:1" both give /tmp/.X11-unix/X1, while "host:0" and ":" give an
// empty string.
std::string localDisplaySocket(const std::string& displayName) {
    std::string rest;
    if (displayName.rfind("unix:", 0) == 0) {
        rest = displayName.substr(5);
    } else if (!displayName.empty() && displayName.front() == ':') {
        rest = displayName.substr(1);
    } else {
        return {};
    }
    // Cuts off the screen number; without a dot, find() gives npos and substr() keeps the whole
    // rest.
    auto dot = rest.find('.');
    auto number = rest.substr(0, dot);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return "/tmp/.X11-unix/X" + number;
}

}  // namespace velmora::linuxdesktop
