#include "platform/linux/system/JournalLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// A JournalLog without a journal, writing into memory.
class JournalLogFallback : public ::testing::Test {
protected:
    ~JournalLogFallback() override {
        if (stream_) std::fclose(stream_);
        std::free(buffer_);
    }
    JournalLog make(std::map<std::string, std::string> environment = {}) {
        return JournalLog(environment, "/nonexistent/journal/socket", stream_);
    }
    std::string written() {
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_ = open_memstream(&buffer_, &size_);
};

TEST_F(JournalLogFallback, WritesOneLineAnEntryWithLevelSubsystemCategoryAndText) {
    auto log = make({{"VELMORA_DEBUG", "1"}});
    EXPECT_FALSE(log.writesToJournal());
    log.write({"com.brackwater.Velmora", "default", LogLevel::Fault, "Disk gone "});
    log.write({"com.brackwater.Velmora", "default", LogLevel::Error, "Cannot read"});
    log.write({"com.brackwater.Velmora", "default", LogLevel::Info, "Applied"});
    log.write({"com.brackwater.Logger", "trace", LogLevel::Debug, "frame 0\nframe 1"});

    EXPECT_EQ(written(),
              "fault com.brackwater.Velmora default: Disk gone \n"
              "error com.brackwater.Velmora default: Cannot read\n"
              "info com.brackwater.Velmora default: Applied\n"
              "debug com.brackwater.Logger trace: frame 0\n\tframe 1\n");
}

TEST_F(JournalLogFallback, DebugIsEnabledOnlyByVelmoraDebugOne) {
    for (const auto& [environment, debug] :
         std::vector<std::pair<std::map<std::string, std::string>, bool>>{
             {{}, false},
             {{{"VELMORA_DEBUG", "0"}}, false},
             {{{"VELMORA_DEBUG", "yes"}}, false},
             {{{"VELMORA_DEBUG", ""}}, false},
             {{{"VELMORA_DEBUG", "1"}}, true}}) {
        auto log = make(environment);
        EXPECT_EQ(log.isEnabled("s", "default", LogLevel::Debug), debug);
        EXPECT_TRUE(log.isEnabled("s", "default", LogLevel::Info));
        EXPECT_TRUE(log.isEnabled("s", "default", LogLevel::Error));
        EXPECT_TRUE(log.isEnabled("s", "default", LogLevel::Fault));
    }
}

TEST_F(JournalLogFallback, LinesFromSeveralThreadsNeverInterleave) {
    auto log = make();
    const std::string text(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) log.write({"s", "c", LogLevel::Info, text});
        });
    }
    for (auto& thread : threads) thread.join();

    const std::string line = "info s c: " + text + "\n";
    std::string all = written();
    ASSERT_EQ(all.size(), 800 * line.size());
    for (std::size_t at = 0; at < all.size(); at += line.size()) {
        ASSERT_EQ(all.compare(at, line.size(), line), 0) << "at " << at;
    }
}

}  // namespace
}  // namespace velmora::platform
