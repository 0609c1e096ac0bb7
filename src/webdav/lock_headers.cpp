/*
 * Parses the "If" and "Timeout" request headers of the lock protocol. For "If", a Lexer walks a
 * view of the trimmed header and hands out one token at a time; parseIfHeader picks the untagged
 * or tagged form from the first token and calls parseList after each "(". Both work on the same
 * Lexer, so its position carries the parse from one to the other. A malformed header yields no
 * partial result. Tokens are views into the header, copied into strings only when a condition or
 * list stores them.
 */
#include "webdav/lock_headers.hpp"

#include <algorithm>
#include <cstdint>

namespace pellix::webdav {

namespace {

// Wider than what the Lexer skips: between tokens only space and tab separate, so a line break
// inside the header becomes part of a word.
constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

enum class Tok { End, Invalid, Tag, ETag, Word, Not, Open, Close, Stray };

struct Token {
    Tok type;
    std::string_view text;
};

// Splits an "If" header into tokens, one at a time.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    Token Next() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        if (pos_ == s_.size()) return {Tok::End, {}};
        switch (s_[pos_]) {
            case '<': return enclosed('>', Tok::Tag);
            case '[': return enclosed(']', Tok::ETag);
            case '(': ++pos_; return {Tok::Open, {}};
            case ')': ++pos_; return {Tok::Close, {}};
            case '>': case ']': ++pos_; return {Tok::Stray, {}};
            default: {
                const std::size_t start = pos_;
                // The cases above take every bracket and the loop before them every blank, so a
                // word has at least one character and the position always advances.
                while (pos_ < s_.size() && std::string_view(" \t()<>[]").find(s_[pos_]) == std::string_view::npos) {
                    ++pos_;
                }
                const std::string_view word = s_.substr(start, pos_ - start);
                // The match is case-sensitive: "not" is an ordinary word and would be stored as a
                // condition's token.
                return {word == "Not" ? Tok::Not : Tok::Word, word};
            }
        }
    }

    // Looks one token ahead and restores the position, so the caller can still read that token. An
    // unclosed "<" counts as more input, which then fails when it is read.
    bool AtEnd() {
        const std::size_t saved = pos_;
        const bool end = Next().type == Tok::End;
        pos_ = saved;
        return end;
    }

private:
    Token enclosed(char close, Tok type) {
        const std::size_t end = s_.find(close, pos_ + 1);
        // The position stays on the opening character, so reading again gives Invalid again rather
        // than End.
        if (end == std::string_view::npos) return {Tok::Invalid, {}};
        const std::string_view text = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return {type, text};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// The conditions of one list, the "(" already taken; at least one.
std::optional<std::vector<Condition>> parseList(Lexer& lex) {
    std::vector<Condition> conditions;
    for (;;) {
        Token t = lex.Next();
        if (t.type == Tok::Close) {
            if (conditions.empty()) return std::nullopt;
            return conditions;
        }
        Condition c;
        if (t.type == Tok::Not) {
            c.Not = true;
            // Only one "Not" is taken; a second one reaches the default case below and fails the
            // header.
            t = lex.Next();
        }
        switch (t.type) {
            case Tok::Tag:
            case Tok::Word: c.Token = std::string(t.text); break;
            case Tok::ETag: c.ETag = std::string(t.text); break;
            default: return std::nullopt;
        }
        conditions.push_back(std::move(c));
    }
}

}  // namespace

std::optional<std::vector<ifList>> parseIfHeader(std::string_view header) {
    Lexer lex(trim(header));
    std::vector<ifList> lists;
    Token t = lex.Next();
    if (t.type == Tok::Open) {
        // Untagged: lists only, up to the end.
        for (;;) {
            auto conditions = parseList(lex);
            if (!conditions) return std::nullopt;
            lists.push_back({{}, std::move(*conditions)});
            t = lex.Next();
            if (t.type == Tok::End) return lists;
            if (t.type != Tok::Open) return std::nullopt;
        }
    }
    if (t.type != Tok::Tag) return std::nullopt;
    // Tagged: each tag is followed by one or more lists, and the header ends
    // right after a list.
    std::string_view tag = t.text;
    // Catches a tag without lists: "<a> <b> (<t>)" fails at <b>, because <a> has had no list yet.
    bool tagHasList = false;
    for (;;) {
        t = lex.Next();
        if (t.type == Tok::Tag) {
            if (!tagHasList) return std::nullopt;
            tag = t.text;
            tagHasList = false;
        } else if (t.type == Tok::Open) {
            auto conditions = parseList(lex);
            if (!conditions) return std::nullopt;
            lists.push_back({std::string(tag), std::move(*conditions)});
            tagHasList = true;
            // Success is possible only here, directly after a list. A header that ends after a tag
            // meets End at the top of the loop and is refused.
            if (lex.AtEnd()) return lists;
        } else {
            return std::nullopt;
        }
    }
}

Result<LockDuration> parseTimeout(std::string_view header) {
    if (header.empty()) return kNoExpiry;
    if (const std::size_t comma = header.find(','); comma != std::string_view::npos) {
        // With "Infinite, Second-600" only "Infinite" is left, so a client's later alternatives
        // are ignored.
        header = header.substr(0, comma);
    }
    header = trim(header);
    if (header == "Infinite") return kNoExpiry;
    constexpr std::string_view kSecond = "Second-";
    if (!header.starts_with(kSecond)) return Fail(std::string(kErrInvalidTimeout));
    const std::string_view digits = header.substr(kSecond.size());
    if (digits.empty()) return Fail(std::string(kErrInvalidTimeout));
    // RFC 4918 allows any number of seconds; more than the largest it
    // names is that largest, which the caller clamps to its own bound.
    constexpr std::uint64_t kMax = 4294967295u;
    std::uint64_t seconds = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return Fail(std::string(kErrInvalidTimeout));
        // Clamping at each digit keeps the product far inside 64 bits however long the number is:
        // 4294967296 becomes 4294967295 at its last digit. The loop still runs to the end, so a
        // later non-digit is refused even after the limit is reached.
        seconds = std::min(kMax, seconds * 10 + static_cast<std::uint64_t>(c - '0'));
    }
    return LockDuration(static_cast<LockDuration::rep>(seconds));
}

}  // namespace pellix::webdav
