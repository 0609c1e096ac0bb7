#pragma once
// The error vocabulary shared by every module: an operation gives its value
// or an Error whose text is what a client finally reads.

#include <expected>
#include <string>
#include <utility>

namespace pellix {

struct Error {
    std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) {
    return std::unexpected(Error{std::move(text)});
}

inline std::unexpected<Error> Fail(const Error& e) { return std::unexpected(e); }

}  // namespace pellix
