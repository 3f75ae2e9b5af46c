#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileManager.h"

namespace velmora::testing {

// The plain file system, except for the calls a test names: those fail without doing anything,
// with `error` as their reason.
class FailingFileManager : public platform::FileManager {
public:
    // Read fails every read of a file's content, whole or leading bytes.
    enum class Call {
        CreateDirectory,
        RemoveItem,
        CopyItem,
        Move,
        Attributes,
        Read,
        CreateExclusively,
        WriteAtomically,
        List
    };

    explicit FailingFileManager(std::string error = "Input/output error")
        : error_(std::move(error)) {}

    void fail(Call call) { failing_.insert(call); }
    void succeed(Call call) { failing_.erase(call); }

    platform::Status createDirectory(const std::filesystem::path& path) override {
        if (failing(Call::CreateDirectory)) return refusal();
        return FileManager::createDirectory(path);
    }
    platform::Status removeItem(const std::filesystem::path& path) override {
        if (failing(Call::RemoveItem)) return refusal();
        return FileManager::removeItem(path);
    }
    platform::Status copyItem(const std::filesystem::path& from,
                              const std::filesystem::path& to) override {
        if (failing(Call::CopyItem)) return refusal();
        return FileManager::copyItem(from, to);
    }
    platform::Status moveItem(const std::filesystem::path& from,
                              const std::filesystem::path& to) override {
        if (failing(Call::Move)) return refusal();
        return FileManager::moveItem(from, to);
    }
    platform::Result<platform::FileAttributes> attributesOfItem(
        const std::filesystem::path& path) const override {
        if (failing(Call::Attributes)) return refusal();
        return FileManager::attributesOfItem(path);
    }
    platform::Result<std::string> contentsAtPath(const std::filesystem::path& path,
                                                 std::size_t maximumSize,
                                                 platform::Links links) const override {
        if (failing(Call::Read)) return refusal();
        return FileManager::contentsAtPath(path, maximumSize, links);
    }
    platform::Result<std::string> leadingBytesAtPath(const std::filesystem::path& path,
                                                     std::size_t count,
                                                     platform::Links links) const override {
        if (failing(Call::Read)) return refusal();
        return FileManager::leadingBytesAtPath(path, count, links);
    }
    platform::Status createFileExclusively(const std::filesystem::path& path,
                                           std::string_view bytes, mode_t mode) override {
        if (failing(Call::CreateExclusively)) return refusal();
        return FileManager::createFileExclusively(path, bytes, mode);
    }
    platform::Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                         mode_t newFileMode) override {
        if (failing(Call::WriteAtomically)) return refusal();
        return FileManager::writeFileAtomically(path, bytes, newFileMode);
    }
    platform::Result<std::vector<platform::FolderEntry>> contentsOfDirectory(
        const std::filesystem::path& path) const override {
        if (failing(Call::List)) return refusal();
        return FileManager::contentsOfDirectory(path);
    }

private:
    bool failing(Call call) const { return failing_.count(call) != 0; }
    platform::Error refusal() const { return {error_, EIO}; }

    std::string error_;
    std::set<Call> failing_;
};

}  // namespace velmora::testing
