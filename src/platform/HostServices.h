#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/ColorSyncDevices.h"
#include "platform/Displays.h"
#include "platform/FileManager.h"
#include "platform/LoginItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/RunningApplications.h"
#include "platform/Screens.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace velmora::platform {

// What a backend provides of its own: the display world and the application.
struct BackendServices {
    Screens& screens;
    DisplayServices& displays;
    ColorSyncDevices& colorSync;
    Application& application;
};

// The services every backend shares, whichever display world it provides: the ones the host
// hands in (main loop, log, user defaults, the shell's pieces, what the process knows of itself)
// and the ones made here on the host's main loop, the same way for every backend: the
// notification centres and the file manager.
//
// The default centre delivers at once (window and screen-parameters notifications), the
// workspace and distributed ones on a later turn of the main loop. The file manager forwards to a
// replaceable one, so that a test can make file operations fail under an installed platform.
// Main-thread only. The handed-in services must outlive this, and this every platform it makes.
class HostServices {
public:
    struct Given {
        MainLoop& mainLoop;
        SystemLog& log;
        UserDefaults& userDefaults;
        Workspace& workspace;
        LoginItemService& loginItem;
        RunningApplications& runningApplications;
        const Hardware& hardware;
        Bundle bundle;
        ProcessInfo processInfo;
        Paths paths;
    };

    explicit HostServices(Given given);
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Tests may change what the process knows of itself (its bundle, its environment).
    Given& given() { return given_; }
    MainLoop& mainLoop() const { return given_.mainLoop; }
    SystemLog& log() const { return given_.log; }
    NotificationCenter& defaultCenter() { return defaultCenter_; }
    NotificationCenter& workspaceCenter() { return workspaceCenter_; }
    NotificationCenter& distributedCenter() { return distributedCenter_; }
    // The file manager platforms refer to forwards to this one from now on (the plain file
    // system until then); it must outlive its use.
    void setFileManager(FileManager& fileManager) { fileManager_.target = &fileManager; }

    // The one place a Platform is put together: these services and a backend's own.
    std::unique_ptr<Platform> assemble(const BackendServices& backend);

private:
    // What every platform's fileManager refers to for the whole run, so that a platform a scope
    // has installed stays valid when the file manager is replaced.
    class ForwardingFileManager final : public FileManager {
    public:
        FileManager* target = &plain;
        FileManager plain;

        bool fileExistsAtPath(const std::filesystem::path& path) const override {
            return target->fileExistsAtPath(path);
        }
        Result<bool> fileExistence(const std::filesystem::path& path) const override {
            return target->fileExistence(path);
        }
        Status createDirectory(const std::filesystem::path& path) override {
            return target->createDirectory(path);
        }
        Status removeItem(const std::filesystem::path& path) override {
            return target->removeItem(path);
        }
        Status copyItem(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
            return target->copyItem(from, to);
        }
        Status moveItem(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
            return target->moveItem(from, to);
        }
        Result<FileAttributes> attributesOfItem(const std::filesystem::path& path) const override {
            return target->attributesOfItem(path);
        }
        Result<std::string> contentsAtPath(const std::filesystem::path& path,
                                           std::size_t maximumSize, Links links) const override {
            return target->contentsAtPath(path, maximumSize, links);
        }
        Result<std::string> leadingBytesAtPath(const std::filesystem::path& path, std::size_t count,
                                               Links links) const override {
            return target->leadingBytesAtPath(path, count, links);
        }
        Status createFileExclusively(const std::filesystem::path& path, std::string_view bytes,
                                     mode_t mode) override {
            return target->createFileExclusively(path, bytes, mode);
        }
        Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t newFileMode) override {
            return target->writeFileAtomically(path, bytes, newFileMode);
        }
        Result<std::vector<FolderEntry>> contentsOfDirectory(
            const std::filesystem::path& path) const override {
            return target->contentsOfDirectory(path);
        }
    };

    Given given_;
    NotificationCenter defaultCenter_;
    NotificationCenter workspaceCenter_;
    NotificationCenter distributedCenter_;
    ForwardingFileManager fileManager_;
};

}  // namespace velmora::platform
