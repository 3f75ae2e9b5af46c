#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileUserDefaults.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using testing::readText;

namespace fs = std::filesystem;
using platform::FileUserDefaults;
using platform::Value;
using Clock = std::chrono::steady_clock;

constexpr int killsWanted = 300;
constexpr auto timeLimit = std::chrono::seconds(30);

fs::path helperPath() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "helpers" / "defaults_writer_helper";
}

// What the helper writes for a counter; the two must agree.
std::string expectedPayload(std::int64_t counter) {
    std::string unit = std::to_string(counter) + ";";
    std::string payload;
    while (payload.size() < 256 * 1024) payload += unit;
    return payload;
}

struct Run {
    int status = 0;
    std::string output;
};

// Starts the helper on file, kills it with SIGKILL after delay, and gives what it printed.
Run runAndKill(const fs::path& helper, const fs::path& file, std::chrono::microseconds delay) {
    testing::ChildProcess::Command command;
    command.argv = {helper.string(), file.string()};
    command.output = testing::ChildProcess::Stream::pipe();
    command.errors = testing::ChildProcess::Stream::inherit();
    command.endWithParent = true;  // never outlive the test, whatever happens to it
    std::string error;
    auto child = testing::ChildProcess::spawn(command, &error);
    if (!child) return {-1, error};
    // The delay is the point: the kill lands at a moment of the helper's own choosing.
    std::this_thread::sleep_for(delay);
    child->signal(SIGKILL);
    Run run;
    run.status = child->waitForExit(60).value_or(-1);
    child->readAll(60, run.output);
    return run;
}

// The counter of the record in the file, checking that the file is whole; 0 when there is no
// file yet.
std::int64_t counterInFile(const fs::path& file) {
    if (!fs::exists(file)) return 0;
    auto domain = FileUserDefaults::decode(readText(file));
    EXPECT_TRUE(domain) << "the file does not parse";
    if (!domain) return -1;
    const auto* record = domain->count("record") ? domain->at("record").asDictionary() : nullptr;
    EXPECT_TRUE(record) << "no record in the file";
    if (!record) return -1;
    auto counter = *record->at("counter").asInteger();
    EXPECT_EQ(*record->at("payload").asString(), expectedPayload(counter))
        << "counter and payload come from different writes";
    return counter;
}

TEST(FileUserDefaultsCrash, AWriterKilledAtAnyMomentLeavesEitherTheOldOrTheNewFile) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the helper starts too slowly for kills inside its writes to happen
    // often enough; the default build runs this.
    GTEST_SKIP() << "timing-dependent; runs in the default build";
#endif
    auto helper = helperPath();
    ASSERT_TRUE(fs::exists(helper)) << helper;
    testing::TemporaryFolder folder;
    auto file = folder.path() / "velmora" / "defaults.json";

    auto seed = std::random_device{}();
    std::mt19937 random(seed);
    RecordProperty("seed", std::to_string(seed));
    // From before the helper has started up to some tens of writes into its run.
    std::uniform_int_distribution<int> delayMicroseconds(0, 25000);

    auto start = Clock::now();
    std::int64_t before = 0;  // the counter in the file before this run
    int kills = 0;
    int killsBeforeFirstWrite = 0;
    int killsWithWriteInFlight = 0;  // the file is one past the last reported write
    for (; kills < killsWanted && Clock::now() - start < timeLimit; ++kills) {
        auto run = runAndKill(helper, file, std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
            << "the helper ended on its own (status " << run.status << "): " << run.output;

        std::int64_t lastReported = -1;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            ASSERT_FALSE(line.starts_with("fault")) << line;
            lastReported = std::stoll(line);
        }
        // Every finished write is in the file; the one in flight may have landed or not.
        std::int64_t old = lastReported < 0 ? before : lastReported;
        std::int64_t after = counterInFile(file);
        ASSERT_TRUE(after == old || after == old + 1)
            << "kill " << kills << ": file holds " << after << ", expected " << old << " or "
            << old + 1 << " (seed " << seed << ")";
        if (lastReported < 0) ++killsBeforeFirstWrite;
        if (lastReported >= 0 && after == old + 1) ++killsWithWriteInFlight;
        before = after;
    }
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Killed writers leave their temporary files, and nothing else: nothing was ever moved aside.
    int debris = 0;
    std::error_code noFolder;  // when no write ever finished
    for (const auto& entry : fs::directory_iterator(file.parent_path(), noFolder)) {
        auto name = entry.path().filename().string();
        if (name == "defaults.json") continue;
        EXPECT_TRUE(name.starts_with("defaults.json.tmp-")) << name;
        ++debris;
    }
    std::vector<std::string> faults;
    FileUserDefaults reopened(file, [&](const std::string& m) { faults.push_back(m); });
    EXPECT_TRUE(faults.empty());
    auto record = reopened.object("record");
    ASSERT_TRUE(record && record->asDictionary());
    EXPECT_EQ(record->asDictionary()->at("counter"), Value(before));

    EXPECT_GE(kills, 100) << "too slow a machine for a meaningful run";
    // The kills must also have landed inside writes, not only between them.
    EXPECT_GT(debris + killsWithWriteInFlight, 0);
    RecordProperty("kills", kills);
    RecordProperty("writes", std::to_string(before));
    std::printf(
        "%d kills in %.2f s: %lld writes, %d kills before the first write of a run, %d "
        "with a write in flight after its rename, %d temporary files left\n",
        kills, seconds, static_cast<long long>(before), killsBeforeFirstWrite,
        killsWithWriteInFlight, debris);
}

}  // namespace
}  // namespace velmora
