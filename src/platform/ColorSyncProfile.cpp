#include "platform/ColorSyncProfile.h"

#include <fcntl.h>
#include <lcms2.h>
#include <lcms2_plugin.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"

namespace velmora::platform {

namespace {

// The 128-byte header and the tag count that follows it.
constexpr std::size_t kMinimumProfileSize = 132;

constexpr char kNotAProfile[] = "The data isn't an ICC profile.";

// Little CMS reports what it refuses through the context's error handler. The first message of
// the current open is kept here for the error text; nothing is printed.
thread_local std::string lcmsError;

void recordError(cmsContext, cmsUInt32Number, const char* text) {
    if (lcmsError.empty() && text) lcmsError = text;
}

// One context for every profile: it holds no plugins and is never changed after it is made, so
// it is safe to share between threads.
cmsContext lcmsContext() {
    static const cmsContext context = [] {
        cmsContext made = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(made, recordError);
        return made;
    }();
    return context;
}

// Lets Little CMS read the profile where it is: opening from memory would copy it first. Lives
// on the stack of the open, and the profile is closed before the open returns.
class MemoryReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
        io_.stream = this;
        io_.ContextID = lcmsContext();
        io_.ReportedSize = static_cast<cmsUInt32Number>(bytes.size());
        io_.Read = read;
        io_.Seek = seek;
        io_.Close = close;
        io_.Tell = tell;
        io_.Write = write;
    }
    MemoryReader(const MemoryReader&) = delete;
    MemoryReader& operator=(const MemoryReader&) = delete;
    cmsIOHANDLER* handler() { return &io_; }

private:
    static MemoryReader& of(cmsIOHANDLER* io) { return *static_cast<MemoryReader*>(io->stream); }

    static cmsUInt32Number read(cmsIOHANDLER* io, void* buffer, cmsUInt32Number size,
                                cmsUInt32Number count) {
        MemoryReader& self = of(io);
        const std::uint64_t length = std::uint64_t{size} * count;
        if (length > self.bytes_.size() - self.position_) {
            cmsSignalError(io->ContextID, cmsERROR_READ, "Read past the end of the profile");
            return 0;
        }
        std::memcpy(buffer, self.bytes_.data() + self.position_, static_cast<std::size_t>(length));
        self.position_ += static_cast<std::size_t>(length);
        return count;
    }
    static cmsBool seek(cmsIOHANDLER* io, cmsUInt32Number offset) {
        MemoryReader& self = of(io);
        if (offset > self.bytes_.size()) {
            cmsSignalError(io->ContextID, cmsERROR_SEEK, "Seek past the end of the profile");
            return FALSE;
        }
        self.position_ = offset;
        return TRUE;
    }
    static cmsUInt32Number tell(cmsIOHANDLER* io) {
        return static_cast<cmsUInt32Number>(of(io).position_);
    }
    static cmsBool close(cmsIOHANDLER*) { return TRUE; }
    static cmsBool write(cmsIOHANDLER*, cmsUInt32Number, const void*) { return FALSE; }

    cmsIOHANDLER io_{};
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

void appendUtf8(std::string& out, std::int32_t codePoint) {
    if (!utf8proc_codepoint_valid(codePoint)) codePoint = 0xFFFD;
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t length = utf8proc_encode_char(codePoint, encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// Text of a 'text' tag or the ASCII part of a version 2 'desc' tag: up to the first NUL. ICC
// asks for 7-bit ASCII; a byte above 0x7F is taken as Latin-1.
std::string textFromBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t byte : bytes) {
        if (byte == 0) break;
        appendUtf8(out, byte);
    }
    return out;
}

// UTF-16BE up to the first NUL; a lone surrogate becomes U+FFFD.
std::string textFromUtf16(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) {
        return static_cast<std::int32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::int32_t unit = unitAt(i);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            std::int32_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

// A multiLocalizedUnicodeType: US English when it has it, else the first English record, else
// the first record.
std::optional<std::string> textFromMultiLocalized(std::span<const std::uint8_t> tag) {
    if (tag.size() < 16) return std::nullopt;
    const std::uint64_t count = readBigEndian32(tag.data() + 8);
    const std::uint64_t recordSize = readBigEndian32(tag.data() + 12);
    if (count == 0 || recordSize < 12) return std::nullopt;
    std::optional<std::span<const std::uint8_t>> first, english, usEnglish;
    for (std::uint64_t i = 0; i < count && !usEnglish; ++i) {
        const std::uint64_t record = 16 + i * recordSize;
        if (record + 12 > tag.size()) break;
        const std::uint8_t* fields = tag.data() + record;
        const std::uint64_t length = readBigEndian32(fields + 4);
        const std::uint64_t offset = readBigEndian32(fields + 8);
        if (offset + length > tag.size()) continue;
        auto text = tag.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        if (!first) first = text;
        if (std::memcmp(fields, "en", 2) == 0) {
            if (!english) english = text;
            if (std::memcmp(fields + 2, "US", 2) == 0) usEnglish = text;
        }
    }
    auto chosen = usEnglish ? usEnglish : english ? english : first;
    if (!chosen) return std::nullopt;
    return textFromUtf16(*chosen);
}

// The 'desc' tag read from its bytes rather than through Little CMS: 2.14 leaves the end of its
// wide text uninitialised after a surrogate pair, so a character outside the basic plane would
// bring garbage with it.
std::optional<std::string> readDescription(cmsHPROFILE profile) {
    if (!cmsIsTag(profile, cmsSigProfileDescriptionTag)) return std::nullopt;
    cmsUInt32Number size = cmsReadRawTag(profile, cmsSigProfileDescriptionTag, nullptr, 0);
    if (size < 8) return std::nullopt;
    std::vector<std::uint8_t> tag(size);
    size = cmsReadRawTag(profile, cmsSigProfileDescriptionTag, tag.data(), size);
    tag.resize(std::min<std::size_t>(size, tag.size()));
    if (tag.size() < 8) return std::nullopt;
    std::span<const std::uint8_t> bytes(tag);
    switch (readBigEndian32(tag.data())) {
        case cmsSigMultiLocalizedUnicodeType:
            return textFromMultiLocalized(bytes);
        case cmsSigTextDescriptionType: {
            if (tag.size() < 12) return std::nullopt;
            std::size_t length =
                std::min<std::size_t>(readBigEndian32(tag.data() + 8), tag.size() - 12);
            return textFromBytes(bytes.subspan(12, length));
        }
        case cmsSigTextType:
            return textFromBytes(bytes.subspan(8));
        default:
            return std::nullopt;
    }
}

std::optional<ColorSpaceModel> readModel(cmsHPROFILE profile) {
    // A device link or a named-colour profile describes no colour space of its own.
    switch (cmsGetDeviceClass(profile)) {
        case cmsSigLinkClass:
        case cmsSigNamedColorClass:
            return std::nullopt;
        default:
            break;
    }
    switch (cmsGetColorSpace(profile)) {
        case cmsSigRgbData:
            return ColorSpaceModel::RGB;
        case cmsSigGrayData:
            return ColorSpaceModel::Monochrome;
        case cmsSigCmykData:
            return ColorSpaceModel::CMYK;
        case cmsSigLabData:
            return ColorSpaceModel::Lab;
        case cmsSigXYZData:
            return ColorSpaceModel::XYZ;
        default:
            return std::nullopt;
    }
}

std::string openFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "The file couldn't be opened because there is no such file.";
        case EACCES:
        case EPERM:
            return "The file couldn't be opened because you don't have permission to view it.";
        default:
            return "The file couldn't be opened (" + std::generic_category().message(error) + ").";
    }
}

Error tooLarge() {
    return {"The ICC profile is larger than the " +
            std::to_string(ColorSyncProfile::maximumSize >> 20) + " MiB a profile may have."};
}

// The profile in the file: its header, then as much as the header's size says (less when the file
// ends first). What follows is no part of the profile and is never read, and a file without an
// ICC header is refused once its first bytes are read.
Result<std::vector<std::uint8_t>> readFile(const std::string& path) {
    auto openFailed = [](int error) {
        return Error{openFailure(error), error};
    };
    // Non-blocking, so that a FIFO in place of a profile cannot hang the caller.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return openFailed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return openFailed(errno);
    if (!S_ISREG(info.st_mode))
        return Error{"The file couldn't be opened because it isn't a regular file."};
    auto readFailure = [] {
        const int error = errno;
        return Error{"The file couldn't be read (" + std::generic_category().message(error) + ").",
                     error};
    };

    std::vector<std::uint8_t> bytes(kMinimumProfileSize);
    std::int64_t count = readUpTo(file.get(), bytes.data(), bytes.size());
    if (count < 0) return readFailure();
    if (static_cast<std::size_t>(count) < kMinimumProfileSize ||
        std::memcmp(bytes.data() + 36, "acsp", 4) != 0 ||
        readBigEndian32(bytes.data()) < kMinimumProfileSize) {
        return Error{kNotAProfile};
    }

    // One byte beyond the limit is enough to tell a profile that is too large.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(readBigEndian32(bytes.data()), ColorSyncProfile::maximumSize + 1);
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (wanted > ColorSyncProfile::maximumSize && fileSize >= wanted) return tooLarge();
    std::size_t filled = kMinimumProfileSize;
    // Sized by fstat, grown in steps when the file grew since.
    bytes.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(fileSize, filled, wanted)));
    for (;;) {
        count = readUpTo(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) return readFailure();
        filled += static_cast<std::size_t>(count);
        if (filled < bytes.size() || filled == wanted) break;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, filled + 65536)));
    }
    if (filled > ColorSyncProfile::maximumSize) return tooLarge();
    bytes.resize(filled);
    return bytes;
}

struct HeaderField {
    std::size_t offset, length;
};
// Flags, rendering intent and profile ID: zero while the ID is computed.
constexpr HeaderField kZeroedFields[] = {{44, 4}, {64, 4}, {84, 16}};

}  // namespace

std::string toString(ColorSpaceModel model) {
    switch (model) {
        case ColorSpaceModel::Monochrome:
            return "monochrome";
        case ColorSpaceModel::RGB:
            return "RGB";
        case ColorSpaceModel::CMYK:
            return "CMYK";
        case ColorSpaceModel::Lab:
            return "Lab";
        case ColorSpaceModel::DeviceN:
            return "DeviceN";
        case ColorSpaceModel::Indexed:
            return "indexed";
        case ColorSpaceModel::Pattern:
            return "pattern";
        case ColorSpaceModel::XYZ:
            return "XYZ";
    }
    return "unknown";
}

std::array<std::uint8_t, 16> ColorSyncProfile::computeMD5(std::span<std::uint8_t> bytes) {
    std::size_t size = bytes.size();
    if (size >= 4) size = std::min<std::size_t>(size, readBigEndian32(bytes.data()));
    std::span<std::uint8_t> profile = bytes.first(size);

    std::array<std::uint8_t, 24> saved{};
    std::size_t kept = 0;
    for (const HeaderField& field : kZeroedFields) {
        std::size_t begin = std::min(field.offset, size);
        std::size_t end = std::min(field.offset + field.length, size);
        std::copy(profile.begin() + begin, profile.begin() + end, saved.begin() + kept);
        std::fill(profile.begin() + begin, profile.begin() + end, std::uint8_t{0});
        kept += end - begin;
    }
    std::array<std::uint8_t, 16> digest = platform::md5(profile);
    kept = 0;
    for (const HeaderField& field : kZeroedFields) {
        std::size_t begin = std::min(field.offset, size);
        std::size_t end = std::min(field.offset + field.length, size);
        std::copy(saved.begin() + kept, saved.begin() + kept + (end - begin),
                  profile.begin() + begin);
        kept += end - begin;
    }
    return digest;
}

Result<ColorSyncProfile::Ref> ColorSyncProfile::openURL(const Url& url) {
    if (!url.isFileURL() && !url.scheme().empty())
        return Error{"The file couldn't be opened because the URL isn't a file URL."};
    auto bytes = readFile(url.path());
    if (!bytes) return bytes.error();
    return openData(std::move(*bytes));
}

Result<ColorSyncProfile::Ref> ColorSyncProfile::openData(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < kMinimumProfileSize || std::memcmp(bytes.data() + 36, "acsp", 4) != 0 ||
        readBigEndian32(bytes.data()) < kMinimumProfileSize) {
        return Error{kNotAProfile};
    }
    // What follows the header's size is no part of the profile: the ID leaves it out, and so does
    // Little CMS, so it is not kept either.
    const std::size_t size = std::min<std::size_t>(bytes.size(), readBigEndian32(bytes.data()));
    if (size > maximumSize) return tooLarge();
    if (size < bytes.size()) {
        bytes.resize(size);
        bytes.shrink_to_fit();
    }

    std::shared_ptr<ColorSyncProfile> profile(new ColorSyncProfile());
    profile->data_ = std::move(bytes);
    profile->md5_ = computeMD5(profile->data_);

    lcmsError.clear();
    MemoryReader reader(profile->data_);
    cmsHPROFILE handle = cmsOpenProfileFromIOhandlerTHR(lcmsContext(), reader.handler());
    if (!handle) {
        std::string text = "The ICC profile is damaged and can't be read.";
        if (!lcmsError.empty()) text += " (" + lcmsError + ")";
        return Error{std::move(text)};
    }
    profile->model_ = readModel(handle);
    profile->description_ = readDescription(handle);
    if (const auto* curves = static_cast<cmsToneCurve* const*>(cmsReadTag(handle, cmsSigVcgtTag))) {
        for (std::size_t i = 0; i < 3; ++i) profile->vcgt_[i] = cmsDupToneCurve(curves[i]);
        if (!profile->vcgt_[0] || !profile->vcgt_[1] || !profile->vcgt_[2]) {
            for (void*& curve : profile->vcgt_) {
                if (curve) cmsFreeToneCurve(static_cast<cmsToneCurve*>(curve));
                curve = nullptr;
            }
        }
    }
    cmsCloseProfile(handle);
    return Ref(std::move(profile));
}

ColorSyncProfile::~ColorSyncProfile() {
    for (void* curve : vcgt_) {
        if (curve) cmsFreeToneCurve(static_cast<cmsToneCurve*>(curve));
    }
}

std::optional<GammaRamps> ColorSyncProfile::videoCardGamma(std::size_t size) const {
    if (!vcgt_[0]) return std::nullopt;
    GammaRamps ramps;
    std::vector<float>* channels[3] = {&ramps.red, &ramps.green, &ramps.blue};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(vcgt_[c]);
        channels[c]->resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            double x = size > 1 ? static_cast<double>(i) / static_cast<double>(size - 1) : 0.0;
            float value = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(x));
            // A formula vcgt can leave the range, and a broken one can give NaN.
            (*channels[c])[i] = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
        }
    }
    return ramps;
}

}  // namespace velmora::platform
