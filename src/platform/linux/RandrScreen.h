#pragma once

#include <xcb/randr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/linux/BackendLog.h"
#include "platform/linux/DisplayChanges.h"
#include "platform/linux/Edid.h"
#include "platform/linux/SocketWatch.h"
#include "platform/linux/XConnection.h"

namespace velmora::linuxdesktop {

// One RandR output as the last scan saw it.
struct XOutput {
    OutputState state;  // state.uuid is always set
    std::string name;   // "DP-1", "DUMMY0"
    xcb_randr_crtc_t crtc = 0;
    std::vector<std::uint8_t> edidBytes;
    std::optional<Edid> edid;
    std::string displayName;  // the EDID's monitor name, else the output name
};

// The X11 display world through RandR 1.3 or later: the outputs that are connected and driven
// by a CRTC are the displays, the display id is the output's id and the UUID is made from the
// EDID (DisplayIdentity.h). Reads and loads CRTC gamma ramps and the _ICC_PROFILE properties.
//
// RandR's screen, CRTC, output and EDID-property events lead to a new scan on the main loop;
// its differences to the previous scan go to the reconfiguration handler. A lost X server is
// logged once, its displays are reported removed, and the connection is made again when the
// server's socket reappears (local displays only). Main-thread only; never blocks longer than
// the call time-out.
class RandrScreen {
public:
    using ReconfigurationHandler = std::function<void(const std::vector<Reconfiguration>&)>;

    RandrScreen(platform::MainLoop& loop, BackendLog& log, std::string displayName,
                double callTimeout);
    ~RandrScreen();
    RandrScreen(const RandrScreen&) = delete;
    RandrScreen& operator=(const RandrScreen&) = delete;

    // Connects and scans; fails when no X server with RandR 1.3 answers.
    platform::Status start();
    void setReconfigurationHandler(ReconfigurationHandler handler) {
        handler_ = std::move(handler);
    }

    bool isConnected() const { return connection_ != nullptr; }
    const std::string& displayName() const { return displayName_; }
    // The displays, in RandR's output order.
    std::vector<const XOutput*> displays() const;
    const XOutput* display(platform::DisplayID id) const;
    // RandR's primary output when it is a display, else the first display.
    const XOutput* mainDisplay() const;

    // The CRTC's ramps resampled to `size` entries a channel, in 0...1.
    platform::CGError readGamma(platform::DisplayID id, std::size_t size, std::vector<float>& red,
                                std::vector<float>& green, std::vector<float>& blue);
    // Does what a colour daemon does when a display gets a profile: the CRTC ramps from its vcgt
    // (identity without one; none at all: identity) and its bytes in the output's _ICC_PROFILE
    // property, and the root window's for the main display. False when the display has no CRTC
    // or the server is gone.
    bool loadProfile(platform::DisplayID id, const platform::ColorSyncProfile* profile);

    // Scans now (the tests' way to see a change without waiting for its event).
    void rescan();

private:
    // `report`: the displays found are reported as added (after a reconnect), not taken as the
    // world at start.
    platform::Status connect(std::unique_ptr<XConnection> connection, bool report);
    void onReadable();
    void handleEvent(const xcb_generic_event_t& event);
    void scheduleRescan();
    void drainLater();
    // `probe`: the server checks its outputs again first (slow on some hardware).
    std::optional<std::vector<XOutput>> scan(bool probe);
    // The steps of a scan.
    struct Resources {
        std::vector<xcb_randr_output_t> outputs;
        xcb_timestamp_t timestamp = XCB_CURRENT_TIME;
        xcb_randr_output_t primary = XCB_NONE;
    };
    struct Pending {
        xcb_randr_get_output_property_cookie_t edid{0};
        xcb_randr_get_crtc_info_cookie_t crtc{0};
    };
    platform::Result<Resources> readResources(bool probe);
    std::optional<std::vector<XOutput>> readOutputs(const Resources& resources);
    Pending askEdidAndCrtc(const XOutput& output, xcb_timestamp_t timestamp);
    // The last of the two replies that failed, if any.
    platform::Status takeEdidAndCrtc(XOutput& output, const Pending& pending);
    void publish(std::vector<XOutput> outputs);
    void lost(const std::string& why);
    void watchForServer();
    void tryReconnect();
    void finishReconnect();
    bool setProperty(const XOutput& output, const std::vector<std::uint8_t>& bytes, bool onRoot);
    bool checkAlive(const std::string& error);

    platform::MainLoop& loop_;
    BackendLog& log_;
    std::string displayName_;
    double callTimeout_;
    std::unique_ptr<XConnection> connection_;
    std::uint8_t randrEventBase_ = 0;
    xcb_atom_t edidAtom_ = XCB_ATOM_NONE;
    platform::Cancellable readable_;
    std::vector<XOutput> outputs_;
    ReconfigurationHandler handler_;
    bool rescanPending_ = false;
    bool drainPending_ = false;
    std::unique_ptr<SocketWatch> serverWatch_;
    std::shared_ptr<XConnectAttempt> reconnecting_;
    int reconnectTries_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The server's RandR, when it is 1.3 or later (what the world above needs).
struct RandrExtension {
    std::uint8_t firstEvent = 0;
    std::string version;  // "1.6"
};
platform::Result<RandrExtension> queryRandr(XConnection& connection);

}  // namespace velmora::linuxdesktop
