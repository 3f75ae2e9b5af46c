/*
 * Runs the Linux backend against a private set of desktop services and gives tests the means to
 * look at and change that desktop from outside. SetUp() starts the services, startBackend()
 * creates the backend on the fixture's loop, and pumpUntil() drives that loop until a condition
 * holds. Notifications and display callbacks gather in posted_ and calls_ for the tests to read.
 * The other helpers go around the backend, through X connections of their own, command-line tools
 * and D-Bus calls to colord, so they show what the servers really hold.
 */
#include "linux/LinuxDesktopTest.h"

#include <xcb/randr.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/Paths.h"
#include "platform/Url.h"

namespace velmora::testing {

using namespace platform;
using linuxdesktop::XConnection;
using linuxdesktop::XReply;

// The default centre delivers at once, the other two through the loop, so what is posted to those
// reaches posted_ only when the loop runs.
LinuxDesktopTest::LinuxDesktopTest()
    : defaultCenter_(loop_, NotificationCenter::Delivery::Immediate),
      workspaceCenter_(loop_, NotificationCenter::Delivery::Queued),
      distributedCenter_(loop_, NotificationCenter::Delivery::Queued) {
    // Makes one handler per centre, labelled with its name. The label is a string literal, so
    // keeping the bare pointer is fine; the handlers also hold `this`, so the subscriptions must
    // not outlive the fixture.
    auto record = [this](const char* centre) {
        return [this, centre](const Notification& notification) {
            posted_.push_back({centre, notification});
        };
    };
    subscriptions_.push_back(defaultCenter_.subscribe("", record("default")));
    subscriptions_.push_back(workspaceCenter_.subscribe("", record("workspace")));
    subscriptions_.push_back(distributedCenter_.subscribe("", record("distributed")));
}

LinuxDesktopTest::~LinuxDesktopTest() {
    // The backend is a client of the stack's X server and bus, so it goes while they still run;
    // otherwise its shutdown would meet dead connections.
    backend_.reset();
    stack_.reset();
}

void LinuxDesktopTest::SetUp() {
    // Done here and not in the constructor because stackOptions() is virtual: a constructor would
    // not reach the derived fixture's override.
    stack_ = std::make_unique<DesktopStack>(stackOptions());
    // A skip in SetUp() keeps the test body from running, but TearDown() is still called.
    if (!stack_->ok()) GTEST_SKIP() << stack_->skipReason();
}

void LinuxDesktopTest::TearDown() {
    // What the backend said is the first thing to read when a test against real servers fails.
    if (HasFailure() || std::getenv("VELMORA_SHOW_LOG")) {
        for (const auto& entry : log_.entries()) {
            std::cerr << "  log[" << toString(entry.level) << "] " << entry.text << "\n";
        }
    }
}

// An empty value in `changes` removes that variable. On failure it returns null, fills `error` if
// given and leaves any earlier backend in place. On success the new backend exists before the old
// one is destroyed.
linuxdesktop::LinuxBackend* LinuxDesktopTest::startBackend(
    std::map<std::string, std::string> changes, std::string* error) {
    auto environment = stack_->environment();
    for (const auto& [key, value] : changes) {
        if (value.empty()) {
            environment.erase(key);
        } else {
            environment[key] = value;
        }
    }
    // The backend's files go under the temporary home, never the real user's.
    linuxdesktop::LinuxBackend::Options options{loop_,
                                                log_,
                                                defaultCenter_,
                                                workspaceCenter_,
                                                distributedCenter_,
                                                Paths::under(home_.path()),
                                                environment,
                                                2.0};
    auto created = linuxdesktop::LinuxBackend::create(options);
    if (!created) {
        if (error) *error = created.error().message;
        return nullptr;
    }
    backend_ = std::move(*created);
    // Registered once create() has returned, so calls_ holds changes seen from then on and nothing
    // from the start-up itself.
    backend_->displays().registerReconfigurationCallback(
        [this](DisplayID display, std::uint32_t flags) {
            calls_.push_back({display, flags});
        });
    return backend_.get();
}

// Lets the loop's time follow the real clock, because the servers on the other side work in real
// time. It blocks the test for up to about `seconds`.
bool LinuxDesktopTest::pumpUntil(const std::function<bool()>& done, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    for (;;) {
        auto now = Clock::now();
        // Advances by the time since the previous round: about 2 ms after a sleep, next to nothing
        // the first time.
        loop_.advance(std::chrono::duration<double>(now - last).count());
        last = now;
        // Tested before the deadline, so the condition is checked at least once, even with zero
        // seconds, and a success in the last round still counts.
        if (done()) return true;
        if (std::chrono::duration<double>(now - start).count() > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Counts over all three centres: a name posted to two of them counts twice.
int LinuxDesktopTest::postedCount(const std::string& name) const {
    int count = 0;
    for (const auto& p : posted_) count += p.notification.name == name;
    return count;
}

// Matches whole log lines, not parts of them.
int LinuxDesktopTest::logged(const std::string& text) const {
    int count = 0;
    for (const auto& line : log_.texts()) count += line == text;
    return count;
}

// Null when the server does not answer within 5 s. The helpers below open a connection for each
// call, so they share no state with the backend's own connection. They block without running the
// loop: the backend does not react until the loop is pumped again.
std::unique_ptr<XConnection> LinuxDesktopTest::xConnection() {
    auto connection =
        linuxdesktop::XConnectAttempt::start(stack_->display())->wait(5.0).valueOr(nullptr);
    if (connection) connection->setCallTimeout(5.0);
    return connection;
}

// The RandR output id serves as the DisplayID. Nothing is returned both when no output has the
// name and when the server cannot be asked.
std::optional<DisplayID> LinuxDesktopTest::outputNamed(const std::string& name) {
    auto x = xConnection();
    if (!x) return std::nullopt;
    // The "current" request returns what the server already knows, without making it probe the
    // outputs again.
    auto resources = x->reply<xcb_randr_get_screen_resources_current_reply_t>(
                          xcb_randr_get_screen_resources_current(x->get(), x->root()).sequence)
                         .valueOr(nullptr);
    if (!resources) return std::nullopt;
    auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto info =
            x->reply<xcb_randr_get_output_info_reply_t>(
                 xcb_randr_get_output_info(x->get(), outputs[i], resources->config_timestamp)
                     .sequence)
                .valueOr(nullptr);
        // An output that cannot be read is passed over, so the others are still searched.
        if (!info) continue;
        // The name in the reply has no terminating zero, so its length must be given.
        std::string outputName(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            xcb_randr_get_output_info_name_length(info.get()));
        if (outputName == name) return outputs[i];
    }
    return std::nullopt;
}

// The mode must already exist on the server: --addmode only attaches it to the output. The
// position is relative to DUMMY0, which therefore has to be lit and cannot be the output plugged
// in. A failed first step skips the second.
bool LinuxDesktopTest::plug(const std::string& output, const char* mode) {
    return stack().run({"xrandr", "--addmode", output, mode}) == 0 &&
           stack().run({"xrandr", "--output", output, "--mode", mode, "--right-of", "DUMMY0"}) == 0;
}

bool LinuxDesktopTest::setEdid(const std::string& output, const std::vector<std::uint8_t>& edid) {
    auto id = outputNamed(output);
    auto x = xConnection();
    if (!id || !x) return false;
    // With a format of 8 bits the length counts bytes. The request has no reply of its own.
    xcb_randr_change_output_property(x->get(), *id, x->atom("EDID"), XCB_ATOM_INTEGER, 8,
                                     XCB_PROP_MODE_REPLACE, static_cast<std::uint32_t>(edid.size()),
                                     edid.data());
    // A round trip: the server has taken the property once it answers.
    return x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x->get()).sequence).ok();
}

// Empty when the property is missing as well as when the server cannot be asked.
std::vector<std::uint8_t> LinuxDesktopTest::outputProperty(DisplayID output,
                                                           const std::string& name) {
    auto x = xConnection();
    if (!x) return {};
    // The length limit is in units of four bytes, so 1 << 20 allows 4 MiB, more than an EDID or a
    // profile should need. The two zeros at the end mean that reading does not delete the property
    // and that the current value is wanted, not a pending one.
    auto property = x->reply<xcb_randr_get_output_property_reply_t>(
                         xcb_randr_get_output_property(x->get(), output, x->atom(name),
                                                       XCB_ATOM_ANY, 0, 1 << 20, 0, 0)
                             .sequence)
                        .valueOr(nullptr);
    if (!property) return {};
    const std::uint8_t* data = xcb_randr_get_output_property_data(property.get());
    // Copied out here, since the data lies inside the reply and goes with it.
    return {data, data + xcb_randr_get_output_property_data_length(property.get())};
}

// Like outputProperty(), but for the root window. Values of 16 or 32 bits come back as raw bytes,
// because the length is counted in bytes whatever the format.
std::vector<std::uint8_t> LinuxDesktopTest::rootProperty(const std::string& name) {
    auto x = xConnection();
    if (!x) return {};
    auto property =
        x->reply<xcb_get_property_reply_t>(
             xcb_get_property(x->get(), 0, x->root(), x->atom(name), XCB_ATOM_ANY, 0, 1 << 20)
                 .sequence)
            .valueOr(nullptr);
    if (!property) return {};
    auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(property.get()));
    return {data, data + xcb_get_property_value_length(property.get())};
}

std::optional<GammaRamps> LinuxDesktopTest::crtcGamma(DisplayID output) {
    auto x = xConnection();
    if (!x) return std::nullopt;
    auto info = x->reply<xcb_randr_get_output_info_reply_t>(
                     xcb_randr_get_output_info(x->get(), output, XCB_CURRENT_TIME).sequence)
                    .valueOr(nullptr);
    // An output that is switched off has no CRTC, hence no gamma ramp to read.
    if (!info || !info->crtc) return std::nullopt;
    auto gamma = x->reply<xcb_randr_get_crtc_gamma_reply_t>(
                      xcb_randr_get_crtc_gamma(x->get(), info->crtc).sequence)
                     .valueOr(nullptr);
    if (!gamma) return std::nullopt;
    // The three channels share one size, and 65535 becomes 1.0. The values point into the reply,
    // so they are copied while it is alive.
    auto scaled = [&](const std::uint16_t* values) {
        std::vector<float> out;
        for (int i = 0; i < gamma->size; ++i)
            out.push_back(static_cast<float>(values[i] / 65535.0));
        return out;
    };
    return GammaRamps{scaled(xcb_randr_get_crtc_gamma_red(gamma.get())),
                      scaled(xcb_randr_get_crtc_gamma_green(gamma.get())),
                      scaled(xcb_randr_get_crtc_gamma_blue(gamma.get()))};
}

// The request carries a single size, taken from red, so the three channels must be equally long
// and as long as the CRTC's ramp.
bool LinuxDesktopTest::setCrtcGamma(DisplayID output, const GammaRamps& ramps) {
    auto x = xConnection();
    if (!x) return false;
    auto info = x->reply<xcb_randr_get_output_info_reply_t>(
                     xcb_randr_get_output_info(x->get(), output, XCB_CURRENT_TIME).sequence)
                    .valueOr(nullptr);
    if (!info || !info->crtc) return false;
    auto values = [](const std::vector<float>& channel) {
        std::vector<std::uint16_t> out;
        // Adding a half before cutting off rounds to the nearest value: 1.0 gives 65535.5 and so
        // 65535, 0.5 gives 32768. Nothing is clamped, so the values must lie between 0 and 1.
        for (float v : channel) out.push_back(static_cast<std::uint16_t>(v * 65535.0f + 0.5f));
        return out;
    };
    auto red = values(ramps.red), green = values(ramps.green), blue = values(ramps.blue);
    xcb_randr_set_crtc_gamma(x->get(), info->crtc, static_cast<std::uint16_t>(red.size()),
                             red.data(), green.data(), blue.data());
    // The server handles a connection's requests in order, so an answer to this one means the ramp
    // request was processed before it. It also sends the buffered request before the connection
    // closes.
    return x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x->get()).sequence).ok();
}

// Has cd-fix-profile sample the profile's video card curves at `size` points and reads its table
// of index, red, green and blue, so the expected ramps do not come from the code under test.
std::optional<GammaRamps> LinuxDesktopTest::extractVcgt(const std::filesystem::path& profile,
                                                        std::size_t size) {
    std::string output;
    if (stack_->run({"cd-fix-profile", profile.string(), "extract-vcgt", std::to_string(size)},
                    &output) != 0) {
        return std::nullopt;
    }
    GammaRamps ramps;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, red, green, blue;
        // Lines with fewer than four fields are messages, not table rows, and are skipped.
        if (!std::getline(fields, index, ',') || !std::getline(fields, red, ',') ||
            !std::getline(fields, green, ',') || !std::getline(fields, blue, ',')) {
            continue;
        }
        // The heading has four fields as well, so it must be dropped before std::stof, which
        // throws on text that is not a number.
        if (index == "idx") continue;
        ramps.red.push_back(std::stof(red));
        ramps.green.push_back(std::stof(green));
        ramps.blue.push_back(std::stof(blue));
    }
    // A short or overlong table counts as a failure, so callers never compare part of a curve.
    if (ramps.red.size() != size) return std::nullopt;
    return ramps;
}

// Reads through the backend's own API, unlike crtcGamma(), so startBackend() must have succeeded
// first. Anything other than 256 filled entries counts as a failure.
std::optional<GammaRamps> LinuxDesktopTest::transferTables(DisplayID display) {
    GammaRamps ramps{std::vector<float>(256), std::vector<float>(256), std::vector<float>(256)};
    std::uint32_t count = 0;
    if (backend_->displays().getDisplayTransferByTable(display, 256, ramps.red.data(),
                                                       ramps.green.data(), ramps.blue.data(),
                                                       &count) != CGError::Success ||
        count != 256) {
        return std::nullopt;
    }
    return ramps;
}

// Takes the device's object path, not its id, and keeps the order of colord's reply. A failed call
// gives an empty list, the same as a device without profiles.
std::vector<std::string> LinuxDesktopTest::colordDeviceProfiles(const std::string& device) {
    std::vector<std::string> profiles;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(stack_->bus(), "org.freedesktop.ColorManager", device.c_str(),
                            "org.freedesktop.ColorManager.Device", "Profiles", &error, &reply,
                            "ao") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "o") >= 0) {
        // Each path points into the reply, so it is copied into the list before the reply is
        // released. Reading returns 0 at the end of the array.
        const char* path = nullptr;
        while (sd_bus_message_read(reply, "o", &path) > 0) profiles.emplace_back(path);
    }
    // Runs on failure too: unref accepts the null that `reply` then still holds.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return profiles;
}

std::optional<std::string> LinuxDesktopTest::colordProfileProperty(const std::string& profile,
                                                                   const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    std::optional<std::string> text;
    if (sd_bus_get_property_string(stack_->bus(), "org.freedesktop.ColorManager", profile.c_str(),
                                   "org.freedesktop.ColorManager.Profile", name, &error,
                                   &value) >= 0) {
        // The library allocates the string for the caller: it is copied here and released with
        // free() below, which also accepts null.
        text = value;
    }
    std::free(value);
    sd_bus_error_free(&error);
    return text;
}

std::vector<std::uint8_t> LinuxDesktopTest::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The dictionary that makes `file` a device's default profile; the value is the file's URL as
// text, not its path.
Dictionary LinuxDesktopTest::defaultProfile(const std::filesystem::path& file) {
    return {{kColorSyncDeviceDefaultProfileID, Url::fileURL(file).absoluteString()}};
}

// The assertions leave this function only, not the calling test, which goes on unless it checks
// for a fatal failure itself.
void LinuxDesktopTest::expectRampsNear(const GammaRamps& actual, const GammaRamps& expected,
                                       float tolerance) {
    ASSERT_EQ(actual.red.size(), expected.red.size());
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = {
        {&actual.red, &expected.red},
        {&actual.green, &expected.green},
        {&actual.blue, &expected.blue}};
    for (const auto& [a, e] : channels) {
        // Checked for each channel before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(a->size(), e->size());
        for (std::size_t i = 0; i < a->size(); ++i) {
            ASSERT_NEAR((*a)[i], (*e)[i], tolerance) << "entry " << i;
        }
    }
}

// Returns 0 when the screen has no number or one that is not an integer.
DisplayID LinuxDesktopTest::displayIdOf(const Screen& screen) {
    auto it = screen.deviceDescription.find(NSScreenNumber);
    if (it == screen.deviceDescription.end() || !it->second.asInteger()) return 0;
    return static_cast<DisplayID>(*it->second.asInteger());
}

namespace {

// Takes over the caller's reference to `call` and releases it whether the call succeeds or not, so
// the message must not be used afterwards. An error, a timeout (5 s, given in microseconds) and a
// reply without an object path all give nothing.
std::optional<std::string> pathFromCall(sd_bus* bus, sd_bus_message* call) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    std::optional<std::string> result;
    if (sd_bus_call(bus, call, 5'000'000, &error, &reply) >= 0 &&
        sd_bus_message_read(reply, "o", &path) > 0) {
        // Copied while the reply is alive, since the path points into it.
        result = path;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return result;
}

// The caller owns the message, adds its arguments and hands it to pathFromCall(), which releases
// it.
sd_bus_message* colordCall(sd_bus* bus, const char* member) {
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus, &call, "org.freedesktop.ColorManager",
                                   "/org/freedesktop/ColorManager", "org.freedesktop.ColorManager",
                                   member);
    return call;
}

}  // namespace

// The path returned is the profile's D-Bus object, fit for colordProfileProperty(); the file name
// has to be the one colord knows it by.
std::optional<std::string> LinuxDesktopTest::colordFindProfile(const std::string& file) {
    auto* call = colordCall(stack_->bus(), "FindProfileByFilename");
    sd_bus_message_append(call, "s", file.c_str());
    return pathFromCall(stack_->bus(), call);
}

std::optional<std::string> LinuxDesktopTest::colordCreateDevice(
    const std::string& id, const std::map<std::string, std::string>& properties) {
    auto* call = colordCall(stack_->bus(), "CreateDevice");
    sd_bus_message_append(call, "ss", id.c_str(), "normal");
    // The dictionary is built entry by entry because its size is known only at run time. The
    // container must be closed before the message can be sent.
    sd_bus_message_open_container(call, 'a', "{ss}");
    for (const auto& [key, value] : properties) {
        sd_bus_message_append(call, "{ss}", key.c_str(), value.c_str());
    }
    sd_bus_message_close_container(call);
    return pathFromCall(stack_->bus(), call);
}

std::optional<std::string> LinuxDesktopTest::colordCreateProfile(const std::string& id,
                                                                 const std::string& file) {
    auto* call = colordCall(stack_->bus(), "CreateProfile");
    // Here the dictionary has a fixed size, so it fits in one call: the 1 is the number of entries
    // that follow for a{ss}.
    sd_bus_message_append(call, "ssa{ss}", id.c_str(), "normal", 1, "Filename", file.c_str());
    return pathFromCall(stack_->bus(), call);
}

}  // namespace velmora::testing
