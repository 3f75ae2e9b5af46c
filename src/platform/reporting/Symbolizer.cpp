/*
 * Turns raw stack addresses into frames with a module, an offset and, where possible, a symbol
 * name, and then into text. captureStack() supplies addresses; symbolize() names them through
 * dladdr() for this process, or by a module list taken from another one. In the second case an
 * address is found in the foreign range, moved by its offset into the same file mapped here, and
 * looked up there. Path and fileIdentity() together decide what counts as the same file.
 */
#include "platform/reporting/Symbolizer.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velmora::platform::reporting {

namespace {

std::string fileIdentity(const std::string& path) {
    struct stat info {};
    // A dash stands for a file that could not be examined; symbolize() refuses to match on it.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::string executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string demangle(const char* name) {
    if (!name || !*name) return {};
    int status = 0;
    // The demangler returns malloc() memory, so free() has to release it. Names it rejects, such
    // as the plain C name main, are returned as they are.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

std::string hex(std::uintptr_t value) {
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Return addresses point after the call; the call itself is one byte earlier, which keeps a call
// at the very end of a function (to a function that does not return) inside its own symbol.
std::uintptr_t lookupAddress(std::uintptr_t address, std::size_t index) {
    return index > 0 && address > 0 ? address - 1 : address;
}

// Names an address of this process. Returns false when no loaded object holds it.
bool nameLocal(std::uintptr_t address, std::uintptr_t lookup, StackFrame& frame) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(lookup), &info) == 0) return false;
    std::string path = info.dli_fname ? info.dli_fname : "";
    // The main program's objects carry the name it was started by, which may be relative.
    frame.module = baseName(path);
    // Offsets count from the address itself, not from lookup: for a function at 0x1200 whose last
    // call returns to 0x1240, lookup 0x123f finds the function and the symbol text ends in + 0x40.
    frame.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (info.dli_sname && info.dli_saddr) {
        frame.symbol = demangle(info.dli_sname) + " + " +
                       hex(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
    }
    return true;
}

}  // namespace

std::vector<LoadedModule> loadedModules() {
    std::vector<LoadedModule> modules;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto& out = *static_cast<std::vector<LoadedModule>*>(data);
            // The range runs from the lowest to the highest loaded byte, gaps included: at base
            // 0x4000, segments 0x0 to 0x800 and 0x1000 to 0x1300 give 0x4000 to 0x5300, with the
            // end exclusive.
            std::uintptr_t low = UINTPTR_MAX, high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD) continue;
                const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
                low = std::min(low, begin);
                high = std::max(high, begin + header.p_memsz);
            }
            if (high == 0) return 0;
            LoadedModule module;
            module.start = low;
            module.end = high;
            // The main program has no name in the loader's list.
            module.path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : executablePath();
            module.identity = fileIdentity(module.path);
            out.push_back(std::move(module));
            return 0;
        },
        &modules);
    return modules;
}

std::uint64_t loaderGeneration() {
    std::uint64_t generation = 0;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t size, void* data) {
            // A C library may pass a shorter structure without the counters; the generation then
            // stays 0. Both counters only grow, so their sum changes on an unload too: 5 added and
            // 1 removed give 6, one more removal gives 7.
            if (size >= offsetof(struct dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
                *static_cast<std::uint64_t*>(data) = info->dlpi_adds + info->dlpi_subs;
            }
            return 1;  // the counters are the same on every entry: the first one is enough
        },
        &generation);
    return generation;
}

std::vector<std::uintptr_t> captureStack(int skip) {
    void* frames[128];
    // Frames beyond 128 are cut off at the outer end. A skip of 0 starts at frames[1], the caller;
    // a skip that reaches past the count gives an empty list.
    const int count = ::backtrace(frames, 128);
    std::vector<std::uintptr_t> addresses;
    // One more for this function itself.
    for (int i = skip + 1; i < count; ++i)
        addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return addresses;
}

StackTrace symbolize(const std::vector<std::uintptr_t>& addresses) {
    StackTrace trace;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        StackFrame frame;
        frame.address = addresses[i];
        nameLocal(addresses[i], lookupAddress(addresses[i], i), frame);
        trace.frames.push_back(std::move(frame));
    }
    trace.description = describe(trace.frames);
    return trace;
}

StackTrace symbolize(const std::vector<std::uintptr_t>& addresses,
                     const std::vector<LoadedModule>& theirModules) {
    const auto ours = loadedModules();
    StackTrace trace;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        StackFrame frame;
        frame.address = addresses[i];
        const auto lookup = lookupAddress(addresses[i], i);
        for (const auto& theirs : theirModules) {
            if (lookup < theirs.start || lookup >= theirs.end) continue;
            frame.module = baseName(theirs.path);
            frame.offset = addresses[i] - theirs.start;
            // The same file loaded here gives the same symbols at the same offset.
            for (const auto& mine : ours) {
                // Two files that could not be examined both have a dash as identity; equal dashes
                // prove nothing, so they never match.
                if (mine.path != theirs.path || mine.identity != theirs.identity ||
                    mine.identity == "-") {
                    continue;
                }
                StackFrame local;
                // With their module at 0x7000 and ours at 0x9000, address 0x7234 becomes 0x9234,
                // looked up as 0x9233 beyond frame 0. Only the symbol is taken over; module and
                // offset stay those of the other process.
                if (nameLocal(mine.start + frame.offset, mine.start + (lookup - theirs.start),
                              local)) {
                    frame.symbol = local.symbol;
                }
                break;
            }
            break;
        }
        trace.frames.push_back(std::move(frame));
    }
    trace.description = describe(trace.frames);
    return trace;
}

std::string describe(const std::vector<StackFrame>& frames) {
    std::string text;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        if (i > 0) text += '\n';
        text += "#" + std::to_string(i) + " " + hex(frame.address);
        if (frame.module.empty()) {
            text += " ???";
            continue;
        }
        text += " " + frame.module + " + " + hex(frame.offset);
        if (!frame.symbol.empty()) text += " (" + frame.symbol + ")";
    }
    return text;
}

}  // namespace velmora::platform::reporting
