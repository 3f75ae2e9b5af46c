/*
 * Exercises the defaults store in two forms, one in memory and one backed by a JSON file. A read
 * prefers the stored value and falls back to the registered one, and a write updates the store and
 * then calls the observers of that key on the writing thread. The file tests follow a value on to
 * disk: they reopen or decode the file, make chosen file calls fail through FailingFileManager,
 * and collect the reported faults. Whatever happens to the file, the value in memory must stay
 * usable and unreadable content must be kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/FailingFileManager.h"
#include "platform/FileUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/FileContents.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using testing::folderNames;
using testing::readText;

namespace fs = std::filesystem;
using platform::Array;
using platform::Cancellable;
using platform::Data;
using platform::Dictionary;
using platform::FileUserDefaults;
using platform::MemoryUserDefaults;
using platform::Value;
using testing::TemporaryFolder;

// One observer call, where nullopt means the key had no effective value. The defaulted comparison
// lets a whole vector be compared at once, which checks the number, order and values of the calls
// together.
struct Seen {
    std::optional<Value> oldValue;
    std::optional<Value> newValue;
    bool operator==(const Seen&) const = default;
};

// Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of the
// statement, so the text is in the file before a store opens it.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsStoredAndAgainAfterRemove) {
    MemoryUserDefaults defaults;
    EXPECT_EQ(defaults.object("showMenubarIcon"), std::nullopt);
    defaults.registerDefaults({{"showMenubarIcon", true}, {"profile", Array{}}});
    EXPECT_EQ(defaults.object("showMenubarIcon"), Value(true));
    EXPECT_EQ(defaults.object("profile"), Value(Array{}));

    // A stored false has to win over a registered true, so the lookup must tell a false value from
    // an absent one.
    defaults.set("showMenubarIcon", false);
    EXPECT_EQ(defaults.object("showMenubarIcon"), Value(false));
    // Registering again changes the fallback only, never a stored value.
    defaults.registerDefaults({{"showMenubarIcon", "other"}});
    EXPECT_EQ(defaults.object("showMenubarIcon"), Value(false));

    defaults.remove("showMenubarIcon");
    // Removing uncovers the latest registration, "other". "profile" still answers from the first
    // call, so a later registration adds to the earlier ones instead of replacing the whole set.
    EXPECT_EQ(defaults.object("showMenubarIcon"), Value("other"));
    EXPECT_EQ(defaults.object("profile"), Value(Array{}));
    EXPECT_TRUE(defaults.persistentDomain().empty());

    defaults.set("profile", Array{"x"});
    EXPECT_EQ(defaults.persistentDomain(), (Dictionary{{"profile", Array{"x"}}}));
}

TEST(UserDefaults, ObserversSeeTheEffectiveOldAndNewValueOfEveryWriteOfTheirKey) {
    // The constructor's dictionary holds stored values, so "k" starts at 1 and the registered 0
    // stays hidden until the first remove.
    MemoryUserDefaults defaults({{"k", 1}});
    defaults.registerDefaults({{"k", 0}});
    std::vector<Seen> seen;
    std::vector<std::optional<Value>> readInside;
    auto handle = defaults.observe("k", [&](const auto& oldValue, const auto& newValue) {
        seen.push_back({oldValue, newValue});
        // Called after the write and outside the lock: reading and writing the store work here.
        readInside.push_back(defaults.object("k"));
        // This starts a delivery for "other" from inside the one for "k"; a lock held during
        // delivery would block here. Each of the four writes of "k" causes one such nested write.
        defaults.set("other", static_cast<int>(seen.size()));
    });
    int otherCalls = 0;
    auto otherHandle = defaults.observe("other", [&](const auto&, const auto&) { ++otherCalls; });

    defaults.set("k", 2);
    defaults.set("k", 2);  // unchanged, still a write
    defaults.remove("k");  // back to the registered value
    defaults.remove("k");
    // No observer watches this key, so neither list of calls may grow.
    defaults.set("unrelated", 5);

    // The values are the effective ones: the first remove goes from the stored 2 to the registered
    // 0, and the second, with nothing left to remove, is still reported as 0 to 0.
    EXPECT_EQ(seen, (std::vector<Seen>{{Value(1), Value(2)},
                                       {Value(2), Value(2)},
                                       {Value(2), Value(0)},
                                       {Value(0), Value(0)}}));
    EXPECT_EQ(readInside,
              (std::vector<std::optional<Value>>{Value(2), Value(2), Value(0), Value(0)}));
    EXPECT_EQ(otherCalls, 4);

    // With nothing registered, the ends of a value's life show as nullopt instead of a fallback.
    MemoryUserDefaults bare;
    std::vector<Seen> bareSeen;
    auto bareHandle = bare.observe("k", [&](const auto& o, const auto& n) {
        bareSeen.push_back({o, n});
    });
    bare.set("k", "v");
    bare.remove("k");
    EXPECT_EQ(bareSeen,
              (std::vector<Seen>{{std::nullopt, Value("v")}, {Value("v"), std::nullopt}}));
}

TEST(UserDefaults, CancelledObserversAreNotCalledAlsoWhenCancelledDuringADelivery) {
    MemoryUserDefaults defaults;
    std::vector<std::string> calls;
    // Declared ahead of the first observer because that observer's lambda refers to it; the real
    // handle is assigned after the first registration.
    Cancellable second;
    auto first = defaults.observe("k", [&](const auto&, const auto&) {
        calls.push_back("first");
        second.cancel();
    });
    second = defaults.observe("k", [&](const auto&, const auto&) { calls.push_back("second"); });
    auto third = defaults.observe("k", [&](const auto&, const auto&) { calls.push_back("third"); });

    defaults.set("k", 1);
    // The first observer cancels the second in the middle of the delivery, so cancellation has to
    // be checked before each call. A list of callbacks fixed at the start would still call the
    // second.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));

    calls.clear();
    first.cancel();
    third = Cancellable();  // dropping the handle cancels too
    defaults.set("k", 2);
    EXPECT_TRUE(calls.empty());

    // A handle that outlives its store cancels harmlessly.
    auto store = std::make_unique<MemoryUserDefaults>();
    auto late = store->observe("k", [](const auto&, const auto&) {});
    store.reset();
    late.cancel();
}

TEST(UserDefaults, ObserversRunOnTheWritingThreadAndConcurrentWritersAreAllSeen) {
    MemoryUserDefaults defaults;
    // Atomic because the observers run on four writing threads at the same time.
    std::atomic<int> calls{0};
    std::atomic<bool> wrongThread{false};
    // Each thread has its own copy, which starts as false and is set by the writing threads alone.
    // The observer reads the copy of whichever thread runs it, so a call on some other thread
    // finds false.
    thread_local bool writer = false;
    std::vector<Cancellable> handles;
    for (int t = 0; t < 4; ++t) {
        // The handles must be kept for the whole test, since dropping one cancels its observer.
        handles.push_back(
            defaults.observe("key" + std::to_string(t), [&](const auto&, const auto&) {
                if (!writer) wrongThread = true;
                ++calls;
            }));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while the thread is running.
        threads.emplace_back([&defaults, t] {
            writer = true;
            for (int i = 1; i <= 200; ++i) {
                defaults.set("key" + std::to_string(t), i);
                // All four threads write this key to make them contend for the same entry; it has
                // no observer and adds nothing to the count.
                defaults.set("shared", i);
            }
        });
    }
    // Joining comes before the checks, so all the writes are done and no thread still uses the
    // locals.
    for (auto& thread : threads) thread.join();
    // Four threads with 200 writes each of their own observed key give 800 calls; a smaller number
    // would mean a lost delivery.
    EXPECT_EQ(calls, 800);
    EXPECT_FALSE(wrongThread);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults.object("key" + std::to_string(t)), Value(200));
}

// ---- the file ---------------------------------------------------------------------------------

struct FileFixture {
    TemporaryFolder folder;
    fs::path file = folder.path() / "config" / "velmora" / "defaults.json";
    std::vector<std::string> faults;
    // The returned function holds a pointer to this fixture, so the fixture must stay in place and
    // outlive any store that reports through it.
    FileUserDefaults::FaultReporter reporter() {
        return [this](const std::string& message) {
            faults.push_back(message);
        };
    }
};

TEST(FileUserDefaults, AMissingFileIsAnEmptyStoreAndEachChangeRewritesTheWholeFile) {
    FileFixture f;
    {
        // The inner scope ends this store before the file is opened again, so the second store can
        // know only what reached the disk.
        FileUserDefaults defaults(f.file, f.reporter());
        defaults.registerDefaults({{"showMenubarIcon", true}});
        EXPECT_TRUE(defaults.persistentDomain().empty());
        // Opening a store and registering defaults write nothing; the first stored value creates
        // the file.
        EXPECT_FALSE(fs::exists(f.file));

        defaults.set("profile", Array{"one"});  // creates the folders
        defaults.set("blob", Data{1, 2});
        // Read straight after the call, with no flush or wait: the file must be complete by the
        // time set returns.
        EXPECT_EQ(FileUserDefaults::decode(readText(f.file)),
                  (Dictionary{{"profile", Array{"one"}}, {"blob", Data{1, 2}}}));
        defaults.remove("blob");
        EXPECT_EQ(FileUserDefaults::decode(readText(f.file)),
                  (Dictionary{{"profile", Array{"one"}}}));
    }
    // No temporary files are left behind and registered defaults never reach the disk.
    EXPECT_EQ(folderNames(f.file.parent_path()), (std::vector<std::string>{"defaults.json"}));
    FileUserDefaults reopened(f.file, f.reporter());
    EXPECT_EQ(reopened.persistentDomain(), (Dictionary{{"profile", Array{"one"}}}));
    // Nothing is registered on this store, so a value here could only have come from the file.
    EXPECT_EQ(reopened.object("showMenubarIcon"), std::nullopt);
    EXPECT_TRUE(f.faults.empty());
}

// A file store whose writes can be made to fail, with what its "profile" observer was told.
struct ObservedFile {
    // The order of the members matters. The store uses the file path, the reporter and the file
    // manager, so these come before it, and the handle comes last so that it is destroyed first,
    // while the store and the list still exist. The lambda keeps a pointer to this object, which
    // must therefore not be moved.
    FileFixture f;
    testing::FailingFileManager files;
    FileUserDefaults defaults{f.file, f.reporter(), files};
    std::vector<Seen> seen;
    Cancellable handle = defaults.observe("profile", [this](const auto& o, const auto& n) {
        seen.push_back({o, n});
    });
};

TEST(FileUserDefaults, AWriteThatChangesNothingLeavesTheFileAloneUnlessTheLastWriteFailed) {
    ObservedFile o;
    // The names refer to the members of o and copy nothing, so the store and the test use the same
    // file manager and the same lists.
    auto& [f, files, defaults, seen, handle] = o;
    defaults.set("profile", Array{"a"});
    const std::string written = readText(f.file);

    // From here every attempt to write the file fails and says so: an untouched file says nothing.
    files.fail(testing::FailingFileManager::Call::WriteAtomically);
    defaults.set("profile", Array{"a"});
    defaults.remove("absent");
    // The message after the check is evaluated only when the check fails, so the first fault is
    // not read from an empty list.
    EXPECT_TRUE(f.faults.empty()) << f.faults[0];
    EXPECT_EQ(readText(f.file), written);

    // A write that failed is tried again by the next write, also of the same value.
    defaults.set("profile", Array{"b"});
    defaults.set("profile", Array{"b"});
    // The first write of "b" fails and adds one fault. The second changes nothing in memory, but
    // the file still holds "a", so it tries again and adds the other.
    EXPECT_EQ(f.faults.size(), 2u);
    files.succeed(testing::FailingFileManager::Call::WriteAtomically);
    defaults.set("profile", Array{"b"});
    EXPECT_EQ(FileUserDefaults::decode(readText(f.file)), (Dictionary{{"profile", Array{"b"}}}));
    files.fail(testing::FailingFileManager::Call::WriteAtomically);
    defaults.set("profile", Array{"b"});
    // The successful write in between brought the file up to date, so the same value is skipped
    // again and the failing call is not reached.
    EXPECT_EQ(f.faults.size(), 2u);

    // Observers are told of every write, changed or not.
    const Value a(Array{"a"});
    const Value b(Array{"b"});
    // The six entries match the six writes of "profile", the failed and the skipped ones included.
    // Removing "absent" concerns another key and leaves no entry.
    EXPECT_EQ(seen, (std::vector<Seen>{{std::nullopt, a}, {a, a}, {a, b}, {b, b}, {b, b}, {b, b}}));
}

TEST(FileUserDefaults, ARewriteIsAWriteOfTheStoredValueWhileNothingHasChanged) {
    ObservedFile o;
    auto& [f, files, defaults, seen, handle] = o;
    defaults.set("profile", Array{"a"});
    // The count marks the state the caller has seen; rewrite goes ahead only if the store is still
    // at that count.
    const auto read = defaults.changeCount();
    // The count is still current here, so the refusal is due to the missing value alone.
    EXPECT_FALSE(defaults.rewrite("absent", read)) << "nothing stored";
    // A write of a different key is enough to outdate the count, because it covers the whole store
    // and not one key.
    defaults.set("other", 1);
    EXPECT_FALSE(defaults.rewrite("profile", read)) << "the store changed since";

    // Like a write of the same value: the file is written again only after a failed write.
    files.fail(testing::FailingFileManager::Call::WriteAtomically);
    defaults.set("profile", Array{"b"});
    // The result says that the rewrite was accepted, not that the file was written: it is true
    // here even though the attempt fails and adds the second fault.
    EXPECT_TRUE(defaults.rewrite("profile", defaults.changeCount()));
    EXPECT_EQ(f.faults.size(), 2u);
    files.succeed(testing::FailingFileManager::Call::WriteAtomically);
    EXPECT_TRUE(defaults.rewrite("profile", defaults.changeCount()));
    EXPECT_EQ(FileUserDefaults::decode(readText(f.file)),
              (Dictionary{{"profile", Array{"b"}}, {"other", 1}}));
    files.fail(testing::FailingFileManager::Call::WriteAtomically);
    // The file already matches memory, so the rewrite is accepted without touching the disk and
    // the number of faults stays at two.
    EXPECT_TRUE(defaults.rewrite("profile", defaults.changeCount()));
    EXPECT_EQ(f.faults.size(), 2u);

    const Value a(Array{"a"});
    const Value b(Array{"b"});
    // The two refused rewrites told the observer nothing, and each of the three accepted ones
    // appears as "b" to "b".
    EXPECT_EQ(seen, (std::vector<Seen>{{std::nullopt, a}, {a, b}, {b, b}, {b, b}, {b, b}}));
}

TEST(FileUserDefaults, ACorruptFileIsKeptAsideAndReportedAndTheStoreStartsEmpty) {
    // The contents are an empty file, an object cut short, JSON that is not an object, bytes that
    // are not JSON, and an object with a $data value that cannot be decoded. The fourth gives its
    // length of nine because the string would otherwise end at its leading zero byte and repeat
    // the empty case.
    for (const std::string& content :
         {std::string(""), std::string("{\"profile\": [\"a\""), std::string("[1, 2]"),
          std::string("\x00\x01garbage", 9), std::string("{\"d\": {\"$data\": \"!!!!\"}}")}) {
        SCOPED_TRACE(content);
        FileFixture f;
        writeText(f.file, content);

        FileUserDefaults defaults(f.file, f.reporter());
        EXPECT_TRUE(defaults.persistentDomain().empty());
        auto names = folderNames(f.file.parent_path());
        // A single name shows that the file was moved and not copied, leaving its old place free
        // for the next write.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("defaults.json.corrupt-")) << names[0];
        fs::path aside = f.file.parent_path() / names[0];
        EXPECT_EQ(readText(aside), content);  // byte for byte
        ASSERT_EQ(f.faults.size(), 1u);
        EXPECT_EQ(f.faults[0], "The defaults file " + f.file.string() +
                                   " does not hold a JSON object of property-list values; moved it "
                                   "to " +
                                   aside.string() + " and started with empty defaults");

        // The next write makes a fresh file and leaves the kept copy alone.
        defaults.set("k", 1);
        // Only the new key may be there; nothing is salvaged from the corrupt content.
        EXPECT_EQ(FileUserDefaults::decode(readText(f.file)), (Dictionary{{"k", 1}}));
        EXPECT_EQ(readText(aside), content);
        EXPECT_EQ(f.faults.size(), 1u);
    }
}

TEST(FileUserDefaults, ASecondCorruptFileNeverReplacesTheFirstKeptCopy) {
    FileFixture f;
    writeText(f.file, "first");
    // Opening the store already moves the bad file away, so the next writeText creates a new file
    // at the same path.
    FileUserDefaults one(f.file, f.reporter());
    writeText(f.file, "second");
    // A name made from the time in seconds alone would clash with the first copy, so the second
    // copy needs a name that is still free.
    FileUserDefaults two(f.file, f.reporter());  // most likely within the same second

    std::vector<std::string> kept;
    for (const auto& name : folderNames(f.file.parent_path())) {
        EXPECT_TRUE(name.starts_with("defaults.json.corrupt-")) << name;
        kept.push_back(readText(f.file.parent_path() / name));
    }
    // Sorting the contents keeps the check independent of how the two copies are named.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(f.faults.size(), 2u);
}

TEST(FileUserDefaults, WriteFailuresAreReportedAndTheValueStaysInMemory) {
    FileFixture f;
    // The folder cannot be made: a file stands where it should be.
    writeText(f.folder.path() / "config", "a file, not a folder");
    // Opening reports nothing here: a file that cannot exist under this path counts as missing,
    // and the trouble shows only at the first write.
    FileUserDefaults defaults(f.file, f.reporter());
    EXPECT_TRUE(f.faults.empty()) << f.faults[0];
    std::vector<Seen> seen;
    auto handle = defaults.observe("k", [&](const auto& o, const auto& n) {
        seen.push_back({o, n});
    });

    defaults.set("k", 1);
    EXPECT_EQ(defaults.object("k"), Value(1));
    // The observer hears of the change although it did not reach the disk, because it follows the
    // value in memory.
    EXPECT_EQ(seen, (std::vector<Seen>{{std::nullopt, Value(1)}}));
    ASSERT_EQ(f.faults.size(), 1u);
    EXPECT_TRUE(f.faults[0].starts_with("Could not write the defaults file " + f.file.string() +
                                        ": could not create the folder "))
        << f.faults[0];

    // A folder where the file should be: it is reported, never moved or replaced.
    FileFixture g;
    // This makes defaults.json itself a folder with something in it, so a file cannot be renamed
    // over it.
    fs::create_directories(g.file / "inside");
    FileUserDefaults blocked(g.file, g.reporter());
    ASSERT_EQ(g.faults.size(), 1u);
    EXPECT_EQ(g.faults[0], "The defaults file " + g.file.string() +
                               " is not a regular file; starting with empty defaults");
    blocked.set("k", 1);
    // The first fault came from opening and the second from the write, which gets as far as the
    // rename.
    ASSERT_EQ(g.faults.size(), 2u);
    EXPECT_TRUE(g.faults[1].starts_with("Could not write the defaults file " + g.file.string() +
                                        ": rename: "))
        << g.faults[1];
    EXPECT_TRUE(fs::is_directory(g.file / "inside"));
    // The failed write cleaned up after itself.
    EXPECT_EQ(folderNames(g.file.parent_path()), (std::vector<std::string>{"defaults.json"}));
}

TEST(FileUserDefaults, AFileThatCannotBeReadIsKeptAsideAndAFailedWriteKeepsTheValueInMemory) {
    FileFixture f;
    writeText(f.file, "{\"k\": 1}");
    testing::FailingFileManager files;
    // The failures are set before the store is constructed, because the constructor does the
    // reading. Moving is left working, so the file can still be put aside.
    files.fail(testing::FailingFileManager::Call::Read);
    files.fail(testing::FailingFileManager::Call::WriteAtomically);

    FileUserDefaults defaults(f.file, f.reporter(), files);
    EXPECT_TRUE(defaults.persistentDomain().empty());
    auto names = folderNames(f.file.parent_path());
    ASSERT_EQ(names.size(), 1u);
    const fs::path aside = f.file.parent_path() / names[0];
    EXPECT_EQ(readText(aside), "{\"k\": 1}") << "what could not be read is kept, never dropped";
    defaults.set("k", 2);
    EXPECT_EQ(defaults.object("k"), Value(2));
    // The original was moved away and the write failed, so the path stays empty and the value 2
    // exists only in memory.
    EXPECT_FALSE(fs::exists(f.file));
    EXPECT_EQ(f.faults, (std::vector<std::string>{
                            "The defaults file " + f.file.string() +
                                " could not be read (Input/output error); moved it to " +
                                aside.string() + " and started with empty defaults",
                            "Could not write the defaults file " + f.file.string() +
                                ": Input/output error"}));
}

TEST(FileUserDefaults, AFileThatCannotBeLookedAtOrMovedAsideStaysWhereItIs) {
    using Call = testing::FailingFileManager::Call;
    struct Case {
        // The first entry also selects the opening words of the expected fault below.
        std::vector<Call> failing;
        std::string fault;  // after "The defaults file <path>"
    };
    const Case cases[] = {
        {{Call::Attributes}, ": Input/output error; starting with empty defaults"},
        {{Call::Read, Call::Move},
         " could not be read (Input/output error); could not move it aside (Input/output error); "
         "started with empty defaults"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        FileFixture f;
        writeText(f.file, "{\"k\": 1}");
        testing::FailingFileManager files;
        for (const auto call : c.failing) files.fail(call);

        FileUserDefaults defaults(f.file, f.reporter(), files);
        EXPECT_TRUE(defaults.persistentDomain().empty());
        // A failure to look at the file and a failure to read it are reported with different
        // openings, so the table holds only the part after the path.
        const std::string subject = c.failing[0] == Call::Attributes
                                        ? "Could not read the defaults file "
                                        : "The defaults file ";
        EXPECT_EQ(f.faults, std::vector<std::string>{subject + f.file.string() + c.fault});
        // The file keeps its name, with no copy or temporary file beside it, even when moving it
        // was attempted and failed.
        EXPECT_EQ(folderNames(f.file.parent_path()), std::vector<std::string>{"defaults.json"});
        EXPECT_EQ(readText(f.file), "{\"k\": 1}");
    }
}

TEST(FileUserDefaults, AFileThatIsALinkStaysALinkAndAFileKeepsItsMode) {
    struct Case {
        const char* what;
        // "ABSOLUTE" stands for the target's full path, which is known only once the temporary
        // folder exists.
        std::string linkText;  // how the link names its target; empty: no link
        fs::perms mode;
    };
    const Case cases[] = {
        {"an absolute link", "ABSOLUTE", fs::perms::owner_read | fs::perms::owner_write},
        {"a relative link into another folder", "../../dotfiles/velmora.json",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {"a read-only file", "",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileFixture f;
        const fs::path target =
            c.linkText.empty() ? f.file : f.folder.path() / "dotfiles" / "velmora.json";
        writeText(target, "{\"k\": 1}");
        // Done after the text is written, since a read-only mode set earlier could stop the test
        // from writing its own file.
        fs::permissions(target, c.mode);
        if (!c.linkText.empty()) {
            fs::create_directories(f.file.parent_path());
            // The relative text is stored as it is and resolves from the link's folder: from
            // config/velmora, "../.." leads to the temporary folder and then to
            // dotfiles/velmora.json.
            fs::create_symlink(c.linkText == "ABSOLUTE" ? target : fs::path(c.linkText), f.file);
        }

        FileUserDefaults defaults(f.file, f.reporter());
        EXPECT_EQ(defaults.object("k"), Value(1));
        // Replacing the read-only file by a rename works because that needs write access to the
        // folder, not to the file.
        defaults.set("k", 2);

        // A rename onto the link's own path would replace the link with a plain file, so the write
        // has to be aimed at the target.
        EXPECT_EQ(fs::is_symlink(f.file), !c.linkText.empty());
        EXPECT_EQ(FileUserDefaults::decode(readText(target)), (Dictionary{{"k", 2}}));
        // The new content arrives in a new file, which has this mode only if the store carries it
        // over from the old one.
        EXPECT_EQ(fs::status(target).permissions(), c.mode);
        // The temporary file was made beside the target, and nothing is left of it.
        EXPECT_EQ(folderNames(target.parent_path()),
                  (std::vector<std::string>{target.filename().string()}));
        EXPECT_TRUE(f.faults.empty()) << f.faults[0];
    }
}

TEST(FileUserDefaults, ACorruptFileBehindALinkIsMovedAsideAndTheLinkStays) {
    FileFixture f;
    const fs::path target = f.folder.path() / "dotfiles" / "velmora.json";
    writeText(target, "not json");
    fs::create_directories(f.file.parent_path());
    fs::create_symlink(target, f.file);

    FileUserDefaults defaults(f.file, f.reporter());
    ASSERT_EQ(f.faults.size(), 1u);
    auto names = folderNames(target.parent_path());
    ASSERT_EQ(names.size(), 1u);
    // The copy is named after the target and lies beside it, not beside the link.
    EXPECT_TRUE(names[0].starts_with("velmora.json.corrupt-")) << names[0];
    // With its target moved away the link points at nothing, and the write must still follow it
    // and create the target again.
    defaults.set("k", 1);
    EXPECT_TRUE(fs::is_symlink(f.file));
    EXPECT_EQ(FileUserDefaults::decode(readText(target)), (Dictionary{{"k", 1}}));
}

TEST(FileUserDefaults, AValueKeptAsideGoesBesideTheFileAndNeverReplacesAnEarlierCopy) {
    FileFixture f;
    FileUserDefaults defaults(f.file, f.reporter());
    const Value first(Array{Value("a"), Value(1)});
    const Value second(Array{Value("b")});
    // The result holds either the path of the copy or an error with a message, so it has to be
    // checked before it is dereferenced.
    auto one = defaults.keepAside("profile", first);
    auto two = defaults.keepAside("profile", second);  // most likely the same second
    ASSERT_TRUE(one) << one.error().message;
    ASSERT_TRUE(two) << two.error().message;
    EXPECT_NE(*one, *two);
    EXPECT_TRUE(fs::path(*one).filename().string().starts_with("defaults.json.profile-")) << *one;
    EXPECT_EQ(fs::path(*one).parent_path(), f.file.parent_path());
    // The copy has the format of the store's own file, an object with the one key, so decode can
    // read it back.
    EXPECT_EQ(FileUserDefaults::decode(readText(*one)), (Dictionary{{"profile", first}}));
    EXPECT_EQ(FileUserDefaults::decode(readText(*two)), (Dictionary{{"profile", second}}));
    EXPECT_TRUE(defaults.persistentDomain().empty()) << "the store itself is not changed";

    // A copy that cannot be made says why, and leaves nothing behind.
    testing::FailingFileManager files;
    // The copy is made by a call that creates a new file exclusively, which is how an existing
    // copy is protected from being overwritten.
    files.fail(testing::FailingFileManager::Call::CreateExclusively);
    FileUserDefaults failing(f.file, f.reporter(), files);
    auto refused = failing.keepAside("profile", first);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Input/output error");
    // The two earlier copies are all there is: the refused one left no partial file, and no store
    // here has written defaults.json.
    EXPECT_EQ(folderNames(f.file.parent_path()).size(), 2u);
}

}  // namespace
}  // namespace velmora
