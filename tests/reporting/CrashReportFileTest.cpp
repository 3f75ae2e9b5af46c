#include "platform/reporting/CrashReportFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "platform/reporting/Outbox.h"
#include "platform/reporting/Symbolizer.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using namespace platform::reporting;
using ::testing::HasSubstr;

class CrashReportFileTest : public ::testing::Test {
protected:
    ~CrashReportFileTest() override { CrashReportWriter::disarm(); }

    void arm() { CrashReportWriter::arm(temporary.path(), "v7", "7", "user-1", loadedModules()); }

    // The one report in the folder, read back.
    CrashRecord onlyRecord() {
        const Outbox outbox(temporary.path());
        const auto files = outbox.crashReports();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        auto record = parseCrashRecord(outbox.read(files[0]).value_or(""));
        EXPECT_TRUE(record);
        return record.value_or(CrashRecord{});
    }

    testing::TemporaryFolder temporary;
};

TEST_F(CrashReportFileTest, ASignalGivesAFatalEventNamedAfterItWithTheNamedStack) {
    arm();
    CrashReportWriter::write(SIGSEGV);

    const auto record = onlyRecord();
    EXPECT_EQ(record.signalNumber, SIGSEGV);
    EXPECT_EQ(record.release, "v7");
    EXPECT_EQ(record.distribution, "7");
    EXPECT_FALSE(record.modules.empty());
    EXPECT_GT(record.time, 1.7e9);

    const auto event = crashEvent(record);
    EXPECT_EQ(event.level, Level::Fatal);
    EXPECT_EQ(event.release, "v7");
    EXPECT_EQ(event.user, User{"user-1"});
    ASSERT_TRUE(event.exceptions);
    ASSERT_EQ(event.exceptions->size(), 1u);
    const auto& exception = event.exceptions->front();
    EXPECT_EQ(exception.type, "SIGSEGV");
    EXPECT_EQ(exception.value, "Segmentation fault");
    EXPECT_EQ(exception.mechanism, (Mechanism{"SIGSEGV", false}));
    ASSERT_TRUE(exception.stackTrace);
    ASSERT_EQ(exception.stackTrace->frames.size(), record.frames.size());
    // The first frame is this test's own code; the C library names its start-up code.
    EXPECT_EQ(exception.stackTrace->frames[0].module, "reporting_tests");
    EXPECT_THAT(exception.stackTrace->description, HasSubstr("#0 0x"));
    EXPECT_THAT(exception.stackTrace->description, HasSubstr("libc.so.6 + 0x"));
    EXPECT_THAT(exception.stackTrace->description, HasSubstr("(__libc_start_main"));
}

TEST_F(CrashReportFileTest, AnUncaughtExceptionIsNamedByItsType) {
    arm();
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        CrashReportWriter::write(0);
    }
    const auto event = crashEvent(onlyRecord());
    ASSERT_TRUE(event.exceptions);
    EXPECT_EQ(event.exceptions->front().type, "std::runtime_error");
    EXPECT_EQ(event.exceptions->front().mechanism, (Mechanism{"std::runtime_error", false}));

    // Terminating with no exception at all.
    CrashRecord bare;
    EXPECT_EQ(crashEvent(bare).exceptions->front().mechanism, (Mechanism{"std::terminate", false}));
}

TEST_F(CrashReportFileTest, ADisarmedWriterWritesNothing) {
    arm();
    CrashReportWriter::disarm();
    CrashReportWriter::write(SIGABRT);
    EXPECT_TRUE(Outbox(temporary.path()).crashReports().empty());
}

TEST_F(CrashReportFileTest, OnlyWholeReportsAreRead) {
    EXPECT_FALSE(parseCrashRecord(""));
    EXPECT_FALSE(parseCrashRecord("something else\nsignal 11\n"));
    EXPECT_FALSE(parseCrashRecord("velmora crash report 1\nrelease v7\nmodule 0x1 0x2 - /bin/x\n"));
    EXPECT_FALSE(parseCrashRecord("velmora crash report 1\nsignal eleven\n"));
    const auto cut = parseCrashRecord(
        "velmora crash report 1\nmodule 0x1000 0x2000 1:2:3.4 /opt/my app/velmora\nsignal 6\nframe "
        "0x1234\nframe 0x12");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->modules,
              (std::vector<LoadedModule>{{0x1000, 0x2000, "1:2:3.4", "/opt/my app/velmora"}}));
    EXPECT_EQ(cut->frames, (std::vector<std::uintptr_t>{0x1234, 0x12}));
}

TEST_F(CrashReportFileTest, ATimeOutsideWhatAStoredEventCanCarryIsUnknown) {
    const std::pair<const char*, double> cases[] = {
        {"1800000000.000000042", 1800000000.000000042},
        {"1e300", 0},
        {"-5", 0},
        {"nan", 0},
        {"12 seconds", 0},
    };
    for (const auto& [time, seconds] : cases) {
        const auto record =
            parseCrashRecord(std::string("velmora crash report 1\nsignal 6\ntime ") + time + "\n");
        ASSERT_TRUE(record) << time;
        EXPECT_EQ(record->time, seconds) << time;
    }
}

TEST(Symbolizer, AddressesOfAnotherProcessAreNamedThroughItsModules) {
    // This process's stack, as if another process had it with everything loaded 1 MiB higher.
    const auto local = symbolize(captureStack());
    const std::uintptr_t shift = 0x100000;
    auto theirs = loadedModules();
    for (auto& module : theirs) {
        module.start += shift;
        module.end += shift;
    }
    std::vector<std::uintptr_t> addresses;
    for (const auto& frame : local.frames) addresses.push_back(frame.address + shift);

    const auto remote = symbolize(addresses, theirs);
    ASSERT_EQ(remote.frames.size(), local.frames.size());
    for (std::size_t i = 0; i < local.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(remote.frames[i].module, local.frames[i].module);
        EXPECT_EQ(remote.frames[i].offset, local.frames[i].offset);
        EXPECT_EQ(remote.frames[i].symbol, local.frames[i].symbol);
    }

    // A module that is not the file loaded here keeps its offset but gets no name.
    for (auto& module : theirs) module.identity = "0:0:0.0";
    for (const auto& frame : symbolize(addresses, theirs).frames) {
        EXPECT_FALSE(frame.module.empty());
        EXPECT_EQ(frame.symbol, "");
    }
}

}  // namespace
}  // namespace velmora
