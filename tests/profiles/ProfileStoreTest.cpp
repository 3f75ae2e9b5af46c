/*
 * Imports ICC files into a store in the test's data folder and compares the copies on disk, the
 * stored records and the log lines. An import copies each file under its MD5 and file name, opens
 * that copy, and makes an inactive record from it for the given display. When applying is asked
 * for, it happens only if a single profile came through the call. Later fixtures add blocking
 * files and a file manager whose calls can be made to fail, to show what is left behind when a
 * step does not succeed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProfilesTestSupport.h"
#include "platform/FailingFileManager.h"
#include "profiles/ColorSyncProfileType.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileStore.h"
#include "support/FileContents.h"

namespace velmora {
namespace {

using testing::peakMemory;

namespace fs = std::filesystem;
using platform::Url;
using testing::fault;
using testing::info;

using Lines = std::vector<std::string>;
using Summary = std::vector<std::string>;
using Call = testing::FailingFileManager::Call;

// A file that cannot be opened gives an empty vector, so two absent files would compare equal.
// Check that the file exists before relying on a comparison.
std::vector<char> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory iteration has no defined order, and MD5 prefixes make the order of names
// unpredictable, so both sides of a comparison are sorted.
std::vector<fs::path> sorted(std::vector<fs::path> files) {
    std::sort(files.begin(), files.end());
    return files;
}

// A folder that does not exist gives an empty list, so "no copies" can be expected whether or not
// the import got as far as creating the store.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return sorted(std::move(files));
}

class ProfileStoreTest : public testing::ProfilesTest {
protected:
    // The base class is built first, so its temporary folder is ready when the two profiles are
    // written here. They differ in description and gamma, which gives them different MD5s and
    // therefore different records.
    ProfileStoreTest()
        : alpha(rgbProfile("a.icc", "Alpha", 1.8)), beta(rgbProfile("b.icc", "Beta", 2.0)) {
        addDisplay(1, "Studio", true);
        addDisplay(2, "Side");
    }

    fs::path storeFolder() const {
        return platform::Platform::current().paths.dataHome / "Velmora";
    }
    // Where the import puts a copy of the file.
    fs::path copyOf(const Url& url) const {
        // md5Of opens the file at the URL and fails the test if it cannot, so work out the
        // expected copy before the original is removed or changed. For a.icc the result is the
        // MD5, a dash and "a.icc".
        return storeFolder() / (md5Of(url) + "-" + fs::path(url.path()).filename().string());
    }
    // The record the import makes for a copy (with the profile's description as its name).
    DeviceProfile importedRecord(const Url& url, platform::DisplayID display,
                                 const std::string& name) const {
        return DeviceProfile{md5Of(url), name, Url::fileURL(copyOf(url)), uuidFor(display), false};
    }
    void import(const std::vector<Url>& urls, platform::DisplayID display, bool apply = false) {
        importColorProfiles(urls, screen(display), apply);
    }

    const Url alpha, beta;
};

TEST_F(ProfileStoreTest, TheStoreIsVelmoraInTheDataFolder) {
    // Appending an empty component adds a trailing separator, so the store's path is expected to
    // end in one.
    EXPECT_EQ(profileStore().path(), (storeFolder() / "").string());
}

TEST_F(ProfileStoreTest, ImportCopiesTheFileUnderItsMd5AndAppendsAnInactiveRecord) {
    const auto other = record(beta, 2, true);
    // A record for another display is already there, to show that the import adds to the list and
    // leaves the existing entry first and still active.
    store({other});

    import({alpha}, 1);

    const auto copy = copyOf(alpha);
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(bytesOf(copy), bytesOf(alpha.path()));
    EXPECT_EQ(stored(), (std::vector<DeviceProfile>{other, importedRecord(alpha, 1, "Alpha")}));
    EXPECT_EQ(linesAboveDebug(), Lines{});
    EXPECT_EQ(displays().setCount(), 0);

    // From now on only the copy is read.
    fs::remove(alpha.path());
    applyProfile(stored().back());
    EXPECT_EQ(displays().customProfile(1), Url::fileURL(copy));
    // Applying activates the record of display 1 only; the active record of display 2 keeps its
    // mark.
    EXPECT_EQ(storedSummary(), (Summary{"Beta@2*", "Alpha@1*"}));
}

TEST_F(ProfileStoreTest, ImportingAgainReplacesTheOlderRecordOfTheSameProfileAndDisplay) {
    import({alpha}, 1, true);
    import({beta}, 1);
    import({alpha}, 2);
    // A record is identified by profile and display together, so Alpha may appear once for display
    // 1 and once for display 2.
    ASSERT_EQ(storedSummary(), (Summary{"Alpha@1*", "Beta@1", "Alpha@2"}));

    import({alpha}, 1);

    // The older Alpha@1 leaves the front of the list and its replacement goes to the end. It comes
    // back inactive, because this import was not asked to apply it.
    EXPECT_EQ(storedSummary(), (Summary{"Beta@1", "Alpha@2", "Alpha@1"}));
    EXPECT_EQ(stored().back(), importedRecord(alpha, 1, "Alpha"));
    // Three records share two files: the display is not part of a copy's name, so Alpha is stored
    // once for both displays.
    EXPECT_EQ(filesIn(storeFolder()), sorted({copyOf(alpha), copyOf(beta)}));
    // The one set is that of the first import.
    EXPECT_EQ(linesAboveDebug(),
              Lines{info("Setting profile Alpha for Studio with UUID " + uuidFor(1).toString())});
}

TEST_F(ProfileStoreTest, ASameNamedFileWithAnotherProfileGetsASecondCopy) {
    import({alpha}, 1);
    const auto firstCopy = copyOf(alpha);
    // The subfolder lets a second a.icc exist beside the first. Only the MD5 in front of the name
    // keeps the two copies apart in the store.
    const auto other = writeProfile("elsewhere/a.icc", Builder().description("Other").gamma(2.4));

    import({other}, 1);

    EXPECT_NE(copyOf(other), firstCopy);
    EXPECT_EQ(filesIn(storeFolder()), sorted({firstCopy, copyOf(other)}));
    EXPECT_EQ(stored(), (std::vector<DeviceProfile>{importedRecord(alpha, 1, "Alpha"),
                                                    importedRecord(other, 1, "Other")}));
}

TEST_F(ProfileStoreTest, TwoNamesForOneProfileInOneCallGiveTwoRecordsEachWithItsCopy) {
    // The duplicate has the same bytes and so the same MD5, display and description. Only the file
    // name, and with it the URL of the copy, tells the two records apart.
    fs::copy_file(alpha.path(), tempDir() / "copy of a.icc");
    const auto same = Url::fileURL(tempDir() / "copy of a.icc");

    import({alpha, same}, 1);

    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], importedRecord(alpha, 1, "Alpha"));
    EXPECT_EQ(records[1], importedRecord(same, 1, "Alpha"));
    EXPECT_EQ(records[1].url.lastPathComponent(), md5Of(alpha) + "-copy of a.icc");
}

TEST_F(ProfileStoreTest, ARecordWithoutDescriptionIsNamedAfterTheImportedFile) {
    // The builder gets no description, so the name falls back to the imported file's name without
    // its extension: "Office", not the copy's name with the MD5 in front.
    const auto plain = writeProfile("Office.icc", Builder().gamma(2.6));
    import({plain}, 1);
    EXPECT_EQ(storedSummary(), (Summary{"Office@1"}));
}

// The model text serves twice, as the end of the expected log line and as the suffix of the test
// name. GoogleTest allows only letters, digits and underscores in such names, so a new row must
// keep to them.
struct NonRgbCase {
    sim::IccProfileBuilder::Kind kind;
    const char* model;

    // GoogleTest finds this by argument-dependent lookup and prints the model for a failing row
    // instead of the bytes of the struct.
    friend void PrintTo(const NonRgbCase& row, std::ostream* out) { *out << row.model; }
};

class NonRgbImportTest : public ProfileStoreTest,
                         public ::testing::WithParamInterface<NonRgbCase> {};

TEST_P(NonRgbImportTest, IsCopiedButNotStoredAndStillAppliedWhenImportedAlone) {
    // Both displays start with an active record, so the test can tell a deactivation on display 1
    // from one that reaches too far.
    store({record(alpha, 1, true), record(beta, 2, true)});
    const auto other = writeProfile("other.icc", Builder(GetParam().kind).description("Other"));
    const auto copy = copyOf(other);
    const auto invalid =
        fault("Invalid color space for " + copy.string() + ": " + GetParam().model);

    import({other}, 1, true);

    EXPECT_TRUE(fs::exists(copy));
    // Once by the import, once by ColorSync refusing it; the apply still leaves display 1 with no
    // active record.
    EXPECT_EQ(linesAboveDebug(), (Lines{invalid, invalid}));
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Beta@2*"}));
    EXPECT_FALSE(displays().customProfile(1));
}

INSTANTIATE_TEST_SUITE_P(Models, NonRgbImportTest,
                         ::testing::Values(NonRgbCase{sim::IccProfileBuilder::Kind::Gray,
                                                      "monochrome"},
                                           NonRgbCase{sim::IccProfileBuilder::Kind::CMYK, "CMYK"}),
                         [](const auto& row) { return std::string(row.param.model); });

TEST_F(ProfileStoreTest, AFileThatIsNotAProfileIsNeitherCopiedNorStored) {
    const auto text = writeText("notes.icc", "not a profile");
    // Counting writes is stricter than comparing the list: zero means that the setting was not
    // even written back unchanged.
    auto writes = countProfileWrites();

    import({text}, 1, true);

    EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{});
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(displays().setCount(), 0);
    EXPECT_EQ(linesAboveDebug(), Lines{fault("Failed to create profile from " + text.path() + ": " +
                                             openError(text))});
}

TEST_F(ProfileStoreTest, WithSeveralFilesTheOneThatImportsIsApplied) {
    // Whether to apply depends on how many files come through, not on how many were passed: of
    // these three only beta does, so it is applied.
    const auto bad = writeText("bad.icc", "junk");
    import({bad, beta, writeText("worse.icc", "")}, 1, true);
    EXPECT_EQ(storedSummary(), (Summary{"Beta@1*"}));
    EXPECT_EQ(displays().customProfile(1), Url::fileURL(copyOf(beta)));
}

TEST_F(ProfileStoreTest, SeveralImportedFilesAreStoredAndNoneIsApplied) {
    const auto gamma = rgbProfile("c.icc", "Gamma", 2.4);
    import({alpha, beta, gamma}, 1, true);
    // With three profiles through there is no single one to apply, so the request has no effect
    // and the records all stay inactive.
    EXPECT_EQ(storedSummary(), (Summary{"Alpha@1", "Beta@1", "Gamma@1"}));
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(ProfileStoreTest, ADisplayWithoutUuidGetsTheCopiesButNothingIsStoredOrApplied) {
    addDisplayWithoutUuid(3, "Projector");
    auto writes = countProfileWrites();

    import({alpha, beta}, 3, true);

    EXPECT_EQ(filesIn(storeFolder()).size(), 2u);
    EXPECT_TRUE(fs::exists(copyOf(alpha)));
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(displays().setCount(), 0);
    // The copies are made before the UUID is needed, so they remain although no record can be
    // built. The fault is logged once per file, hence two lines.
    const auto noUuid = fault("Failed to get UUID for display Projector");
    EXPECT_EQ(linesAboveDebug(), (Lines{noUuid, noUuid}));
}

TEST_F(ProfileStoreTest, AnEmptyListTouchesNothing) {
    auto writes = countProfileWrites();
    import({}, 1, true);
    // Not even the store folder is created for an empty list, and the check on the log below
    // includes debug lines.
    EXPECT_FALSE(fs::exists(storeFolder()));
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(ProfileStoreTest, AnEscapedSlashInTheFileNameCannotLeadOutOfTheStore) {
    // The folder has to exist, because the file system resolves "sub/.." through it to reach
    // a.icc.
    fs::create_directories(tempDir() / "sub");
    // The decoded last component is "sub/../a.icc"; the file it leads to is a.icc.
    auto sneaky = Url::parse("file://" + tempDir().string() + "/sub%2F..%2Fa.icc");
    ASSERT_TRUE(sneaky);
    ASSERT_EQ(sneaky->lastPathComponent(), "sub/../a.icc");

    import({*sneaky}, 1);

    // The copy's name uses only what follows the last slash of the decoded path. Using the whole
    // component would put "../" into the destination.
    EXPECT_EQ(filesIn(storeFolder()),
              std::vector<fs::path>{storeFolder() / (md5Of(alpha) + "-a.icc")});
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(fs::path(stored()[0].url.path()).parent_path(), storeFolder());
}

// The largest resident set of the process so far, in bytes.
TEST_F(ProfileStoreTest, AProfilePaddedTo2GiBIsStoredAloneAndOneLargerThanTheLimitIsRefused) {
    // The contents and MD5 are taken while the file is still small; after the resize, reading it
    // whole would load 2 GiB.
    const auto profile = bytesOf(alpha.path());
    const auto id = md5Of(alpha);
    // Sparse: reading or copying the padding would show in the memory and in the store.
    fs::resize_file(alpha.path(), std::uintmax_t{2} << 30);
    const auto huge = writeProfile("huge.icc", Builder().description("Huge"));
    {
        // Opening for both input and output keeps the existing contents. An ICC header starts with
        // the profile size as four big-endian bytes, so 80 00 00 00 claims 2 GiB, the length given
        // to the file below. The explicit count is needed because the text contains zero bytes,
        // and the block closes the stream before the resize.
        std::fstream header(huge.path(), std::ios::in | std::ios::out | std::ios::binary);
        header.write("\x80\0\0\0", 4);
    }
    fs::resize_file(huge.path(), std::uintmax_t{2} << 30);
    const auto before = peakMemory();

    import({alpha, huge}, 1);

    // The peak never goes down, so the baseline is taken right before the import. Growth under 256
    // MiB rules out that either 2 GiB file was read into memory.
    EXPECT_LT(peakMemory() - before, std::int64_t{256} << 20);
    const auto copy = storeFolder() / (id + "-a.icc");
    EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{copy});
    // The header of alpha still states its real size, so the padding is dropped and the copy
    // equals the original bytes. For huge the header claims the full length, so nothing can be
    // trimmed and the limit applies.
    EXPECT_EQ(bytesOf(copy), profile);
    EXPECT_EQ(stored(),
              (std::vector<DeviceProfile>{{id, "Alpha", Url::fileURL(copy), uuidFor(1), false}}));
    EXPECT_EQ(linesAboveDebug(),
              Lines{fault("Failed to create profile from " + huge.path() +
                          ": The ICC profile is larger than the 64 MiB a profile may have.")});
}

// Lets a reader blocked on one of the FIFOs go after a bound (by opening and closing its write
// end), so that a check that blocks fails the test instead of hanging it.
class FifoRelease {
public:
    explicit FifoRelease(std::vector<fs::path> fifos)
        : thread_([this, fifos = std::move(fifos)] {
              std::unique_lock lock(mutex_);
              // The usual way out: the test finishes within 10 seconds, the destructor sets done_
              // and the thread returns without touching a FIFO.
              if (changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; })) return;
              while (!done_) {
                  for (const auto& fifo : fifos) {
                      // A non-blocking open for writing fails on a FIFO that has no reader. A
                      // valid descriptor therefore proves that something has the FIFO open for
                      // reading, and that is what released_ records.
                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) {
                          released_ = true;
                          ::close(fd);
                      }
                  }
                  // A reader may turn up later or move on to the next FIFO, so the attempt is
                  // repeated every 10 ms. Waiting gives up the mutex, which lets the destructor
                  // set done_.
                  changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return done_; });
              }
          }) {}
    // The flag is set under the mutex so that the thread cannot miss it between its check and its
    // wait. The join comes before the members that the thread uses are destroyed.
    ~FifoRelease() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool released() const { return released_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Atomic because the test reads it without taking the mutex while the thread may write it.
    std::atomic<bool> released_ = false;
    // Must stay the last member: the thread starts during construction and uses the members above
    // at once, so they have to be initialised first.
    std::thread thread_;
};

TEST_F(ProfileStoreTest, AFifoOrADeviceDraggedOverIsRefusedWithoutBlocking) {
    const auto pipe = tempDir() / "pipe";
    const auto namedPipe = tempDir() / "dragged.icc";
    for (const auto& fifo : {pipe, namedPipe}) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoRelease release({pipe, namedPipe});

    // Only a name says so; nothing else here is a profile, and none is opened to wait on it.
    EXPECT_FALSE(colorSyncProfileType().conforms(pipe));
    EXPECT_FALSE(colorSyncProfileType().conforms(fs::path("/dev/zero")));
    EXPECT_TRUE(colorSyncProfileType().conforms(namedPipe));
    import({Url::fileURL(namedPipe), Url::fileURL("/dev/zero")}, 1, true);

    // Still false after the import, so no read had to be freed by the helper thread.
    EXPECT_FALSE(release.released());
    const std::string notRegular = ": The file couldn't be opened because it isn't a regular file.";
    EXPECT_EQ(linesAboveDebug(),
              (Lines{fault("Failed to create profile from " + namedPipe.string() + notRegular),
                     fault("Failed to create profile from /dev/zero" + notRegular)}));
    EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{});
    EXPECT_EQ(stored(), std::vector<DeviceProfile>{});
}

// Failures of the file system are not logged; they show as a copy that cannot be opened.
class ProfileStoreFileFailureTest : public ProfileStoreTest {
protected:
    // No call fails until a test selects one with fail(), so a test can first import normally and
    // then break a single step.
    ProfileStoreFileFailureTest() { sim().setFileManager(files); }

    // The import opens the copy, not the original, so a failed copy is reported under the copy's
    // path. openError expects the open to fail, so call this only while the copy is absent.
    std::string unreadableCopy(const Url& url) const {
        const auto copy = Url::fileURL(copyOf(url));
        return fault("Failed to create profile from " + copy.path() + ": " + openError(copy));
    }

    testing::FailingFileManager files{"Operation not permitted"};
};

TEST_F(ProfileStoreFileFailureTest, AStoreThatCannotBeCreatedStoresNothing) {
    files.fail(Call::CreateDirectory);
    import({alpha}, 1, true);
    EXPECT_FALSE(fs::exists(storeFolder()));
    EXPECT_EQ(linesAboveDebug(), Lines{unreadableCopy(alpha)});
    EXPECT_EQ(stored(), std::vector<DeviceProfile>{});
    EXPECT_EQ(displays().setCount(), 0);
}

TEST_F(ProfileStoreFileFailureTest, ACopyThatFailsStoresNothing) {
    files.fail(Call::CopyItem);
    import({alpha, beta}, 1);
    EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{});
    EXPECT_EQ(linesAboveDebug(), (Lines{unreadableCopy(alpha), unreadableCopy(beta)}));
    EXPECT_EQ(stored(), std::vector<DeviceProfile>{});
}

TEST_F(ProfileStoreFileFailureTest, WhenRemoveAndCopyFailTheOlderCopyIsRecordedAgain) {
    import({alpha}, 1, true);
    // With both calls failing, the copy from the first import stays where it was and still opens.
    // The import therefore succeeds without a log line and replaces the active record with an
    // inactive one.
    files.fail(Call::RemoveItem);
    files.fail(Call::CopyItem);
    clearLog();

    import({alpha}, 1);

    EXPECT_EQ(linesAboveDebug(), Lines{});
    EXPECT_EQ(stored(), std::vector<DeviceProfile>{importedRecord(alpha, 1, "Alpha")});
}

TEST_F(ProfileStoreFileFailureTest, APaddedProfileWhoseTrimmedCopyFailsStoresNothing) {
    // Built before the padding is added and before any import, while the MD5 comes from the
    // unchanged file and the copy does not exist yet.
    const auto expectedLine = unreadableCopy(alpha);
    // The extra 4096 bytes make the file longer than its header states, so a trimmed copy has to
    // be written. The loop fails each of three calls in that work in turn.
    fs::resize_file(alpha.path(), fs::file_size(alpha.path()) + 4096);
    for (const Call call : {Call::Attributes, Call::Read, Call::CreateExclusively}) {
        SCOPED_TRACE(static_cast<int>(call));
        files.fail(call);
        clearLog();

        import({alpha}, 1);

        EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{});
        EXPECT_EQ(linesAboveDebug(), Lines{expectedLine});
        EXPECT_EQ(stored(), std::vector<DeviceProfile>{});
        // Restores this call so that the next pass fails through its own call alone.
        files.succeed(call);
    }
}

}  // namespace
}  // namespace velmora
