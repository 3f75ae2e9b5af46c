#pragma once

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora::platform {

// Why a platform call failed: a sentence the program logs as it stands, and the errno behind it
// (0 when the failure came from anywhere else: a D-Bus error, a reply that makes no sense, a
// limit of our own). Callers that only log read the message; the code is there for the few that
// act on the cause.
struct Error {
    std::string message;
    int code = 0;

    // The system's text for an errno ("No such file or directory"), with the errno kept.
    static Error fromErrno(int error) {
        return {std::error_code(error, std::generic_category()).message(), error};
    }
    // The same message with `context` in front ("write: No space left on device").
    Error within(const std::string& context) const { return {context + ": " + message, code}; }
};

// What every fallible call of the platform layer returns: a value, or the Error that stopped it.
// A plain std::string message with an errno fits everything this layer reports, which
// std::error_code does not (most failures come from D-Bus, X or a file's content, with no
// category of their own). Unused results are a warning: a failure is handled, or dropped with
// .ignore() on purpose.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only for a result that is ok.
    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` when the call failed.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }

    // Only for a result that failed.
    const Error& error() const { return std::get<1>(storage_); }

    void ignore() const {}

private:
    std::variant<T, Error> storage_;
};

// A call that gives nothing but success or the reason it failed.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Only for a result that failed.
    const Error& error() const { return error_; }

    void ignore() const {}

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace velmora::platform
