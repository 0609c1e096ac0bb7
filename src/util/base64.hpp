#pragma once
// Base64 (RFC 4648) in its two spellings: standard ("+/", padded with "=")
// for HTTP Basic credentials, URL-safe ("-_", unpadded) for login tokens.
// Decoding is strict in both, so every byte string has exactly one accepted
// text: a signature or a credential cannot be respelled. Pure functions.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::util {

enum class Base64 {
    Standard,  // "+/", length a multiple of 4, "=" padding
    Url,       // "-_", no padding
};

std::string EncodeBase64(std::string_view bytes, Base64 kind);

// Refuses characters outside the alphabet, padding where the kind has none
// (or missing where it has), impossible lengths and stray bits in the last
// character.
Result<std::string> DecodeBase64(std::string_view text, Base64 kind);
// The same into out, whose room is reused; out's content is unspecified on
// failure.
Result<void> DecodeBase64Into(std::string_view text, Base64 kind, std::string& out);

}  // namespace pellix::util
