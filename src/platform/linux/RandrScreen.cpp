/*
 * Keeps a list of the X server's outputs current and reports what changed between two scans.
 * Events on the connection's socket post a rescan; scan() builds a fresh list without touching
 * outputs_, and publish() compares it with the old one, swaps it in and then calls the handler.
 * Gamma and profile calls use the CRTC that the last scan recorded. A call that finds the
 * connection broken ends in lost(), which empties the list and starts the reconnect chain of
 * tryReconnect(), a helper thread, finishReconnect() and connect(). Work posted to the loop can
 * outlive the object, so it tests alive_ first.
 */
#include "platform/linux/RandrScreen.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/linux/DisplayIdentity.h"
#include "platform/linux/GammaRamp.h"
#include "platform/linux/PostOnce.h"

namespace velmora::linuxdesktop {

using namespace platform;

namespace {

// The property mask brings changes of other output properties too, so handleEvent() sorts them by
// atom.
constexpr std::uint16_t randrEvents =
    XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY;

// Reconnect attempts after the server's socket appeared: it may not accept connections yet.
constexpr int reconnectAttempts = 40;
// Counting from 0, failures 1 to 39 each schedule another try and the 40th stops: the pauses add
// up to 39 x 250 ms = 9.75 s, plus the time the attempts take.
constexpr std::int64_t reconnectIntervalMs = 250;

std::vector<OutputState> statesOf(const std::vector<XOutput>& outputs) {
    std::vector<OutputState> states;
    states.reserve(outputs.size());
    for (const auto& output : outputs) states.push_back(output.state);
    return states;
}

// Two monitors of a model that leaves its serial unset share an EDID identity: the later ones (in
// output order) add their output name, so each display keeps a UUID of its own.
void nameDisplays(std::vector<XOutput>& outputs) {
    // Counts only connected outputs with an EDID. If DP-1 and DP-2 share an identity, the first
    // finds 0 and keeps it, the second finds 1 and gets the identity plus ":DP-2".
    std::map<std::string, int> seen;
    for (auto& output : outputs) {
        auto identity = displayIdentityName(output.edid, output.name);
        if (output.edid && output.state.connected && seen[identity]++ > 0) {
            identity += ":" + output.name;
        }
        output.state.uuid = nameBasedUuid(identity);
        output.displayName = linuxdesktop::displayName(output.edid, output.name);
    }
}

}  // namespace

Result<RandrExtension> queryRandr(XConnection& connection) {
    xcb_connection_t* c = connection.get();
    // xcb asks the server for RandR's opcode without a time-out the first time an extension
    // request goes out: ask ahead, and wait for a later reply (which comes after it) ourselves.
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    // The focus itself is not used; any request with a reply would do, as X answers in order.
    if (auto focus = connection.reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence);
        !focus) {
        return focus.error();
    }
    // The data belongs to xcb's cache on the connection and must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) return Error{"the X server has no RandR"};
    auto reply = connection.reply<xcb_randr_query_version_reply_t>(
        xcb_randr_query_version(c, 1, 5).sequence);
    if (!reply) return reply.error();
    const auto& version = **reply;
    auto text = std::to_string(version.major_version) + "." + std::to_string(version.minor_version);
    // 1.2 is refused; 1.3, 1.6 and 2.0 pass. The current-resources and primary-output requests
    // used by a scan came with 1.3.
    if (version.major_version < 1 || (version.major_version == 1 && version.minor_version < 3)) {
        return Error{"the X server has RandR " + text + ", not 1.3"};
    }
    return RandrExtension{extension->first_event, text};
}

RandrScreen::RandrScreen(MainLoop& loop, BackendLog& log, std::string displayName,
                         double callTimeout)
    : loop_(loop), log_(log), displayName_(std::move(displayName)), callTimeout_(callTimeout) {}

// Work still waiting in the loop finds the flag false, or gone, and returns. The watch is
// cancelled while connection_ still holds its descriptor, and a running attempt is given up
// because nobody will take its result.
RandrScreen::~RandrScreen() {
    *alive_ = false;
    readable_.cancel();
    if (reconnecting_) reconnecting_->abandon();
}

Status RandrScreen::start() {
    auto connection = XConnectAttempt::start(displayName_)->wait(callTimeout_);
    if (!connection) return connection.error();
    return connect(std::move(*connection), false);
}

// Takes over an open connection for start() and finishReconnect(). Until queryRandr() has
// succeeded nothing in the object changes, so a server without a usable RandR only costs the local
// connection.
Status RandrScreen::connect(std::unique_ptr<XConnection> connection, bool report) {
    connection->setCallTimeout(callTimeout_);
    auto randr = queryRandr(*connection);
    if (!randr) return randr.error();
    randrEventBase_ = randr->firstEvent;
    xcb_connection_t* c = connection->get();
    // Events are selected before the scan: a change that falls between the two is announced and
    // scanned again instead of being missed.
    xcb_randr_select_input(c, connection->root(), randrEvents);
    connection_ = std::move(connection);
    // Both the scan's EDID requests and the filter in handleEvent() need the atom, so it is
    // fetched first.
    edidAtom_ = connection_->atom("EDID");

    auto outputs = scan(true);
    if (!outputs) {
        // If the scan ended in lost(), the connection is gone already. After another failure it is
        // dropped here, so that isConnected() does not answer true without a list of outputs.
        connection_.reset();
        return Error{"the X server did not describe its outputs"};
    }
    if (report) {
        log_.clear("x11");
        log_.info("Reconnected to the X server " + displayName_);
        publish(std::move(*outputs));
    } else {
        // Nothing is reported at start, and publish() is not used, so the displays already lit are
        // marked as shown here.
        for (auto& output : *outputs) output.state.shownSinceConnected = output.state.isDisplay();
        outputs_ = std::move(*outputs);
    }
    std::weak_ptr<bool> alive = alive_;
    readable_ = loop_.watchReadable(connection_->fd(), [this, alive] {
        if (auto a = alive.lock(); a && *a) onReadable();
    });
    return {};
}

// Runs when the socket is readable and from the work drainLater() posts. handleEvent() posts a
// scan instead of running it, so connection_ stays in place through the loop.
void RandrScreen::onReadable() {
    if (!connection_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
        handleEvent(*event);
        std::free(event);
    }
    // xcb_poll_for_event() returns null both for an empty queue and for a broken connection; this
    // test tells them apart.
    if (connection_ && connection_->hasError()) lost("the connection broke");
}

void RandrScreen::handleEvent(const xcb_generic_event_t& event) {
    // The top bit only marks events that a client sent with SendEvent: 0x80 + 89 = 217 becomes 89
    // again. Type 0 is an error, here for a request whose result nobody waits for, such as the
    // gamma change in loadProfile().
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == 0) {
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        log_.debug("X error " + std::to_string(error.error_code) + " for request " +
                   std::to_string(error.major_code) + "." + std::to_string(error.minor_code));
        return;
    }
    // The server assigns RandR's event numbers. With a first event of 89, a screen change is 89
    // and the general notify is 90.
    if (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        scheduleRescan();
    } else if (type == randrEventBase_ + XCB_RANDR_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_randr_notify_event_t&>(event);
        // Our own _ICC_PROFILE writes come back as property events: only the EDID matters.
        if (notify.subCode != XCB_RANDR_NOTIFY_OUTPUT_PROPERTY || notify.u.op.atom == edidAtom_) {
            scheduleRescan();
        }
    }
}

// Several events handled in one go share one scan; an event handled after that scan has begun
// posts another.
void RandrScreen::scheduleRescan() {
    postOnce(loop_, rescanPending_, alive_, [this] { rescan(); });
}

// A scan that fails while the connection holds leaves outputs_ as it was. If the connection broke,
// lost() has emptied it.
void RandrScreen::rescan() {
    if (!connection_) return;
    if (auto outputs = scan(false)) publish(std::move(*outputs));
}

void RandrScreen::drainLater() {
    // Waiting for a reply reads whatever came before it: events that arrived meanwhile sit in
    // xcb's queue, and the socket no longer wakes the loop for them.
    if (!connection_) return;
    // Posted rather than called, because onReadable() may end in lost(), which would drop the
    // connection and the outputs under the method that is still running.
    postOnce(loop_, drainPending_, alive_, [this] { onReadable(); });
}

// Sorts a failed call: an error that leaves the connection up returns true and the caller goes on.
// After false, lost() has run, connection_ is null and XOutput pointers taken earlier are
// dangling, so callers use them only after true.
bool RandrScreen::checkAlive(const std::string& error) {
    if (connection_ && connection_->hasError()) {
        lost(error);
        return false;
    }
    return true;
}

std::optional<std::vector<XOutput>> RandrScreen::scan(bool probe) {
    auto resources = readResources(probe);
    if (!resources) {
        const auto& error = resources.error().message;
        // lost() logs the loss itself; this message is for failures that leave the connection up.
        if (checkAlive(error)) log_.error("Cannot read the X screen's outputs: " + error);
        return std::nullopt;
    }
    auto outputs = readOutputs(*resources);
    if (!outputs) return std::nullopt;
    // Needs the complete list, since a repeated identity shows only against the outputs before it.
    nameDisplays(*outputs);
    drainLater();
    // A CRTC lights an output the server still calls disconnected: its view is older than the
    // change (some drivers learn of a monitor only when asked), so ask once.
    if (!probe) {
        for (const auto& output : *outputs) {
            // The second call has probe set and skips this loop, so the recursion is one level
            // deep.
            if (output.crtc && !output.state.connected) return scan(true);
        }
    }
    return outputs;
}

Result<RandrScreen::Resources> RandrScreen::readResources(bool probe) {
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    Resources resources;
    // Sent ahead of the resources request, so both travel in one round trip; its reply is taken
    // further down.
    auto primaryCookie = xcb_randr_get_output_primary(c, root);
    Status answered;
    // The server's own view is enough as a rule (it probes on hot-plug itself); asking it to probe
    // the outputs again can take long on real hardware.
    if (probe) {
        auto reply = connection_->reply<xcb_randr_get_screen_resources_reply_t>(
            xcb_randr_get_screen_resources(c, root).sequence);
        if (reply) {
            auto* outputs = xcb_randr_get_screen_resources_outputs(reply->get());
            // The ids lie in the reply's buffer, which is freed with the reply, so they are copied
            // out.
            resources.outputs.assign(
                outputs, outputs + xcb_randr_get_screen_resources_outputs_length(reply->get()));
            // Names the configuration the ids belong to; the output-info and CRTC-info requests
            // send it back.
            resources.timestamp = (*reply)->config_timestamp;
        } else {
            answered = reply.error();
        }
    } else {
        auto reply = connection_->reply<xcb_randr_get_screen_resources_current_reply_t>(
            xcb_randr_get_screen_resources_current(c, root).sequence);
        if (reply) {
            auto* outputs = xcb_randr_get_screen_resources_current_outputs(reply->get());
            resources.outputs.assign(
                outputs,
                outputs + xcb_randr_get_screen_resources_current_outputs_length(reply->get()));
            resources.timestamp = (*reply)->config_timestamp;
        } else {
            answered = reply.error();
        }
    }
    // Taken even when the resources failed, so its reply does not linger in xcb's queue.
    auto primary = connection_->reply<xcb_randr_get_output_primary_reply_t>(primaryCookie.sequence);
    if (!answered) return answered.error();
    // Without an answer primary stays XCB_NONE, which matches no output, and mainDisplay() falls
    // back to the first display.
    if (primary) resources.primary = (*primary)->output;
    return resources;
}

// Gives no list only after lost() has run. An output whose info request fails is left out and the
// others are still read.
std::optional<std::vector<XOutput>> RandrScreen::readOutputs(const Resources& resources) {
    xcb_connection_t* c = connection_->get();
    std::string error;
    // Every request goes out before the first reply is awaited: one round trip a step.
    std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
    for (auto id : resources.outputs) {
        infoCookies.push_back(xcb_randr_get_output_info(c, id, resources.timestamp));
    }
    std::vector<XOutput> outputs;
    // pending[i] belongs to outputs[i], not to resources.outputs[i]. If the second of three ids
    // fails, it is added to neither vector and both hold two entries, for the first and third id.
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < resources.outputs.size(); ++i) {
        const auto id = resources.outputs[i];
        auto reply = connection_->reply<xcb_randr_get_output_info_reply_t>(infoCookies[i].sequence);
        if (!reply) {
            error = reply.error().message;
            // An output can vanish between the two requests; a dead server cannot answer at all.
            if (!checkAlive(error)) return std::nullopt;
            continue;
        }
        const auto& info = *reply;
        XOutput output;
        output.state.id = id;
        // The name comes with a length and has no terminating zero.
        output.name.assign(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            xcb_randr_get_output_info_name_length(info.get()));
        output.state.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
        output.crtc = info->crtc;
        output.state.primary = resources.primary == id;
        // The second step's requests go out while the first step's replies are still being taken,
        // and are all sent before the loop below waits for their answers.
        pending.push_back(askEdidAndCrtc(output, resources.timestamp));
        outputs.push_back(std::move(output));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // A failure here keeps the output in the list, only without its EDID or CRTC data.
        if (auto taken = takeEdidAndCrtc(outputs[i], pending[i]); !taken) {
            error = taken.error().message;
        }
        if (!checkAlive(error)) return std::nullopt;
    }
    return outputs;
}

// The output's id, connected flag and crtc must be filled in before. A cookie left at sequence 0
// means the question was not asked, and takeEdidAndCrtc() skips it.
RandrScreen::Pending RandrScreen::askEdidAndCrtc(const XOutput& output, xcb_timestamp_t timestamp) {
    xcb_connection_t* c = connection_->get();
    Pending pending;
    if (output.state.connected && edidAtom_) {
        // The length counts units of 4 bytes: 256 x 4 = 1024 bytes, room for the 128-byte base
        // block and seven extension blocks.
        pending.edid = xcb_randr_get_output_property(c, output.state.id, edidAtom_, XCB_ATOM_ANY, 0,
                                                     256, 0, 0);
    }
    if (output.state.connected && output.crtc) {
        pending.crtc = xcb_randr_get_crtc_info(c, output.crtc, timestamp);
    }
    return pending;
}

Status RandrScreen::takeEdidAndCrtc(XOutput& output, const Pending& pending) {
    Status result;
    if (pending.edid.sequence) {
        auto property =
            connection_->reply<xcb_randr_get_output_property_reply_t>(pending.edid.sequence);
        if (!property) {
            result = property.error();
        } else if ((*property)->format == 8) {
            // An absent property is answered with format 0 and does not get here, so edid stays
            // empty.
            const std::uint8_t* data = xcb_randr_get_output_property_data(property->get());
            output.edidBytes.assign(
                data, data + xcb_randr_get_output_property_data_length(property->get()));
            output.edid = Edid::parse(output.edidBytes);
        }
    }
    // Taken even when the EDID reply failed, so that no reply is left waiting in xcb's queue.
    if (pending.crtc.sequence) {
        auto reply = connection_->reply<xcb_randr_get_crtc_info_reply_t>(pending.crtc.sequence);
        if (!reply) {
            result = reply.error();
        } else if (const auto& crtc = *reply; crtc->mode != XCB_NONE) {
            // An assigned CRTC without a mode is switched off; its output is not marked as driven.
            output.state.driven = true;
            output.state.mode = crtc->mode;
            output.state.x = crtc->x;
            output.state.y = crtc->y;
            output.state.width = crtc->width;
            output.state.height = crtc->height;
        }
    }
    return result;
}

void RandrScreen::publish(std::vector<XOutput> outputs) {
    // Compared before outputs_ is replaced. The new states do not have shownSinceConnected worked
    // out yet; the old ones do.
    auto changes = reconfigurations(statesOf(outputs_), statesOf(outputs));
    for (auto& output : outputs) {
        bool shownBefore = false;
        for (const auto& old : outputs_) {
            if (old.state.id == output.state.id) shownBefore = old.state.shownSinceConnected;
        }
        // A display that loses its CRTC but stays plugged in keeps the mark; unplugging clears it.
        // An output that is connected but has not been lit yet stays unmarked.
        output.state.shownSinceConnected =
            output.state.isDisplay() || (output.state.connected && shownBefore);
    }
    // Pointers from displays(), display() and mainDisplay() end here. The new list is in place
    // before the handler runs, so a handler that asks for displays sees the new state.
    outputs_ = std::move(outputs);
    if (!changes.empty() && handler_) handler_(changes);
}

void RandrScreen::lost(const std::string& why) {
    const bool canReconnect = !localDisplaySocket(displayName_).empty();
    log_.once("x11", LogLevel::Error,
              "Lost the connection to the X server " + displayName_ + " (" + why + ")" +
                  (canReconnect ? "; reconnecting when it is back"
                                : "; not a local display, not reconnecting"));
    // The watch goes before the connection that owns its descriptor. connection_ is null before
    // publish({}) reports the removals, so a handler that calls readGamma() gets InvalidConnection
    // instead of using a dead connection.
    readable_.cancel();
    connection_.reset();
    publish({});
    if (canReconnect) watchForServer();
}

void RandrScreen::watchForServer() {
    std::weak_ptr<bool> alive = alive_;
    // The callback needs no alive_ test: the watch is a member and cancels itself when it is
    // destroyed.
    serverWatch_ = std::make_unique<SocketWatch>(loop_, localDisplaySocket(displayName_), [this] {
        reconnectTries_ = 0;
        tryReconnect();
    });
    // A server that came back before we noticed the loss made its socket already.
    std::error_code ec;
    if (std::filesystem::exists(localDisplaySocket(displayName_), ec)) {
        // The watch was set up before this test, so a socket made in between is not missed. The
        // try is posted because lost() may have been called from the middle of a scan or a gamma
        // call.
        loop_.post([this, alive] {
            if (auto a = alive.lock(); a && *a) tryReconnect();
        });
    }
}

void RandrScreen::tryReconnect() {
    // The socket watch, the posted try and the retry timer can all lead here; one connection or
    // one running attempt is enough.
    if (connection_ || reconnecting_) return;
    std::weak_ptr<bool> alive = alive_;
    // The callback runs on the helper thread, so it uses this copy and does not read members
    // through `this`; alive is tested once back on the main loop.
    MainLoop* loop = &loop_;
    // The helper thread only wakes the main loop; everything else happens there.
    reconnecting_ = XConnectAttempt::start(displayName_, [this, loop, alive] {
        loop->post([this, alive] {
            if (auto a = alive.lock(); a && *a) finishReconnect();
        });
    });
}

void RandrScreen::finishReconnect() {
    // Emptied first, so that tryReconnect() can start a new attempt after a failure.
    auto attempt = std::move(reconnecting_);
    if (attempt) {
        // The attempt has reported that it is done, hence the wait of 0. A connection that
        // connect() turns down counts as a failed try too.
        if (auto connection = attempt->wait(0);
            connection && connect(std::move(*connection), true)) {
            // This runs from posted work and not from the watch's own callback, so the watch can
            // be destroyed directly.
            serverWatch_.reset();
            return;
        }
    }
    // The socket is there before the server accepts connections: try again for a while, then
    // wait for the socket to appear anew.
    if (++reconnectTries_ >= reconnectAttempts) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.asyncAfter(reconnectIntervalMs, [this, alive] {
        if (auto a = alive.lock(); a && *a) tryReconnect();
    });
}

// The pointers lead into outputs_ and hold until the next publish(), which any turn of the loop
// may bring.
std::vector<const XOutput*> RandrScreen::displays() const {
    std::vector<const XOutput*> list;
    for (const auto& output : outputs_) {
        if (output.state.isDisplay()) list.push_back(&output);
    }
    return list;
}

// An output that is known but not a display gives null, just like an unknown id.
const XOutput* RandrScreen::display(DisplayID id) const {
    for (const auto& output : outputs_) {
        if (output.state.id == id && output.state.isDisplay()) return &output;
    }
    return nullptr;
}

// A primary output that is switched off is not in the list, so the first display takes its place.
const XOutput* RandrScreen::mainDisplay() const {
    auto list = displays();
    for (const auto* output : list) {
        if (output->state.primary) return output;
    }
    return list.empty() ? nullptr : list.front();
}

// The three vectors are written only on success; on an error they keep what the caller had in
// them.
CGError RandrScreen::readGamma(DisplayID id, std::size_t size, std::vector<float>& red,
                               std::vector<float>& green, std::vector<float>& blue) {
    if (!connection_) return CGError::InvalidConnection;
    const XOutput* output = display(id);
    if (!output) return CGError::IllegalArgument;
    auto reply = connection_->reply<xcb_randr_get_crtc_gamma_reply_t>(
        xcb_randr_get_crtc_gamma(connection_->get(), output->crtc).sequence);
    if (!reply) {
        const auto& error = reply.error().message;
        if (checkAlive(error))
            log_.debug("Cannot read the gamma of " + output->name + ": " + error);
        return CGError::Failure;
    }
    const auto& gamma = *reply;
    const std::size_t entries = gamma->size;
    // A CRTC without ramps cannot be read: nothing tells what the display shows.
    if (entries == 0) return CGError::Failure;
    drainLater();
    // With 1024 entries on the CRTC and a size of 256, each channel is brought to 256 values. The
    // source arrays lie in the reply, which lives until the method returns.
    red = resampleRamp({xcb_randr_get_crtc_gamma_red(gamma.get()), entries}, size);
    green = resampleRamp({xcb_randr_get_crtc_gamma_green(gamma.get()), entries}, size);
    blue = resampleRamp({xcb_randr_get_crtc_gamma_blue(gamma.get()), entries}, size);
    return CGError::Success;
}

bool RandrScreen::loadProfile(DisplayID id, const ColorSyncProfile* profile) {
    if (!connection_) return false;
    const XOutput* output = display(id);
    if (!output) return false;
    xcb_connection_t* c = connection_->get();
    auto gammaSize = connection_->reply<xcb_randr_get_crtc_gamma_size_reply_t>(
        xcb_randr_get_crtc_gamma_size(c, output->crtc).sequence);
    if (!gammaSize) {
        const auto& error = gammaSize.error().message;
        if (checkAlive(error))
            log_.error("Cannot read the gamma size of " + output->name + ": " + error);
        return false;
    }
    // A size of 0 means the CRTC has no ramps to load; the profile's bytes are still stored below.
    const std::size_t size = (*gammaSize)->size;
    if (size > 0) {
        std::optional<GammaRamps> vcgt;
        if (profile) vcgt = profile->videoCardGamma(size);
        auto table = [&](const std::vector<float>* channel) {
            // The server expects exactly `size` entries a channel, so a missing channel or one of
            // another length becomes the identity ramp.
            return toCrtcRamp(channel && channel->size() == size ? *channel : identityRamp(size));
        };
        auto red = table(vcgt ? &vcgt->red : nullptr);
        auto green = table(vcgt ? &vcgt->green : nullptr);
        auto blue = table(vcgt ? &vcgt->blue : nullptr);
        // Sent without waiting for a result: if the server refuses it, the error arrives later as
        // an event and handleEvent() logs it.
        xcb_randr_set_crtc_gamma(c, output->crtc, static_cast<std::uint16_t>(size), red.data(),
                                 green.data(), blue.data());
    }
    // Without a profile only the ramps are reset; the _ICC_PROFILE properties stay as they are.
    if (profile) {
        const XOutput* main = mainDisplay();
        setProperty(*output, profile->data(), main && main->state.id == id);
    }
    // xcb buffers requests. Without the flush the ramps and properties could stay there until some
    // later call.
    xcb_flush(c);
    drainLater();
    // True says that the connection still held after the requests were sent, not that the server
    // has carried them out.
    return checkAlive("the connection broke");
}

bool RandrScreen::setProperty(const XOutput& output, const std::vector<std::uint8_t>& bytes,
                              bool onRoot) {
    xcb_connection_t* c = connection_->get();
    const xcb_atom_t atom = connection_->atom("_ICC_PROFILE");
    if (atom == XCB_ATOM_NONE) return false;
    // Requests stay under the set-up's length limit, so xcb never has to ask (without a
    // time-out) whether big requests are allowed.
    const std::size_t limit = std::min<std::size_t>(
        static_cast<std::size_t>(xcb_get_setup(c)->maximum_request_length) * 4 - 64, 256 * 1024);
    std::size_t offset = 0;
    // The body runs once even for empty bytes, which replaces the property with an empty one.
    do {
        const std::size_t length = std::min(limit, bytes.size() - offset);
        // The first piece replaces the old profile and the rest are appended. At a limit of
        // 262076, a profile of 500000 bytes goes out as 262076 and 237924.
        const std::uint8_t mode = offset == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND;
        xcb_randr_change_output_property(c, output.state.id, atom, XCB_ATOM_CARDINAL, 8, mode,
                                         static_cast<std::uint32_t>(length), bytes.data() + offset);
        if (onRoot) {
            xcb_change_property(c, mode, connection_->root(), atom, XCB_ATOM_CARDINAL, 8,
                                static_cast<std::uint32_t>(length), bytes.data() + offset);
        }
        offset += length;
    } while (offset < bytes.size());
    return true;
}

}  // namespace velmora::linuxdesktop
