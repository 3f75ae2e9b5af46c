#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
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
    enum class Call { CreateDirectory, RemoveItem, CopyItem, Read, WriteAtomically, List };

    explicit FailingFileManager(std::string error = "Input/output error")
        : error_(std::move(error)) {}

    void fail(Call call) { failing_.insert(call); }
    void succeed(Call call) { failing_.erase(call); }

    bool createDirectory(const std::filesystem::path& path, std::string* error) override {
        return refuses(Call::CreateDirectory, error) ? false
                                                     : FileManager::createDirectory(path, error);
    }
    bool removeItem(const std::filesystem::path& path, std::string* error) override {
        return refuses(Call::RemoveItem, error) ? false : FileManager::removeItem(path, error);
    }
    bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::string* error) override {
        return refuses(Call::CopyItem, error) ? false : FileManager::copyItem(from, to, error);
    }
    std::optional<std::string> contentsAtPath(const std::filesystem::path& path,
                                              std::size_t maximumSize, platform::Links links,
                                              std::string* error) const override {
        if (refuses(Call::Read, error)) return std::nullopt;
        return FileManager::contentsAtPath(path, maximumSize, links, error);
    }
    bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t newFileMode, std::string* error) override {
        return refuses(Call::WriteAtomically, error)
                   ? false
                   : FileManager::writeFileAtomically(path, bytes, newFileMode, error);
    }
    std::optional<std::vector<platform::FolderEntry>> contentsOfDirectory(
        const std::filesystem::path& path, std::string* error) const override {
        if (refuses(Call::List, error)) return std::nullopt;
        return FileManager::contentsOfDirectory(path, error);
    }

private:
    bool refuses(Call call, std::string* error) const {
        if (!failing_.count(call)) return false;
        if (error) *error = error_;
        return true;
    }

    std::string error_;
    std::set<Call> failing_;
};

}  // namespace velmora::testing
