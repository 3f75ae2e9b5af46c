// Opens arbitrary bytes as the defaults file through the file store, as the program does at start.
// A file that decodes must give a store whose next write reads back the same; any other file must
// be moved aside byte for byte, reported, and leave an empty store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/FileUserDefaults.h"

using velmora::platform::FileUserDefaults;
namespace fs = std::filesystem;

namespace {

// Holds at most the input's file between two inputs.
const fs::path& folder() {
    return velmora::fuzzing::scratchFolder("defaults_file_fuzz");
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path file = folder() / "defaults.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << input;
    }

    std::vector<std::string> faults;
    const auto decoded = FileUserDefaults::decode(input);
    {
        FileUserDefaults defaults(file, [&](const std::string& fault) { faults.push_back(fault); });
        if (decoded) {
            if (!faults.empty() || readAll(file) != input) __builtin_trap();
            // Compared as text: a null reads as NaN, which never equals itself.
            const std::string written = FileUserDefaults::encode(defaults.persistentDomain());
            if (written != FileUserDefaults::encode(*decoded)) __builtin_trap();
            defaults.set("fuzz", std::string("written"));
            const auto again = FileUserDefaults::decode(readAll(file));
            if (!again || FileUserDefaults::encode(*again) !=
                              FileUserDefaults::encode(defaults.persistentDomain())) {
                __builtin_trap();
            }
        } else {
            if (faults.size() != 1 || !defaults.persistentDomain().empty()) __builtin_trap();
            if (fs::exists(file)) __builtin_trap();
            std::vector<fs::path> aside;
            for (const auto& entry : fs::directory_iterator(folder()))
                aside.push_back(entry.path());
            if (aside.size() != 1 || readAll(aside.front()) != input) __builtin_trap();
            if (faults.front().find(aside.front().string()) == std::string::npos) __builtin_trap();
        }
    }
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    return 0;
}
