#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/reporting/Event.h"

namespace velmora::platform::reporting {

// A file mapped into a process: where it starts and ends, and what it is. identity tells two files
// of the same path apart (an upgrade replaces the file): device, inode and modification time.
struct LoadedModule {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string identity;
    std::string path;

    friend bool operator==(const LoadedModule&, const LoadedModule&) = default;
};

// The modules of this process, in the loader's order. Not async-signal-safe.
std::vector<LoadedModule> loadedModules();

// How many objects the loader has added and removed so far: a cheap test whether loadedModules()
// would give something new.
std::uint64_t loaderGeneration();

// The calling thread's return addresses, innermost first, without the caller's own `skip` frames.
std::vector<std::uintptr_t> captureStack(int skip = 0);

// Frames of this process's own addresses, named through the loader's symbol tables.
StackTrace symbolize(const std::vector<std::uintptr_t>& addresses);

// Frames of another process (a crashed one) whose modules are given: module and offset always,
// and a symbol name when the same file is loaded here.
StackTrace symbolize(const std::vector<std::uintptr_t>& addresses,
                     const std::vector<LoadedModule>& theirModules);

// The text form of frames, one a line: "#3 0x55d0c0001234 velmora + 0x1234 (main + 0x34)".
std::string describe(const std::vector<StackFrame>& frames);

}  // namespace velmora::platform::reporting
