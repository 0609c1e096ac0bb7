#pragma once
// Compact JSON written straight into a text, for answers too large to build
// as a Json value first (folder listings). Its bytes are those DumpJson gives
// for the same value: the same escapes, invalid UTF-8 replaced the same way.
// The caller keeps the structure well formed; commas are placed here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/time.hpp"

namespace pellix::util {

class JsonWriter {
public:
    JsonWriter() = default;
    explicit JsonWriter(std::size_t reserve) { out_.reserve(reserve); }
    // Writes into buffer's memory, whatever it held.
    explicit JsonWriter(std::string buffer) : out_(std::move(buffer)) { out_.clear(); }

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // A member's key; its value comes next.
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view s);
    JsonWriter& Int(std::int64_t v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();
    // A time as its RFC 3339 text.
    JsonWriter& Time(const util::Time& t);
    // One complete JSON value, already serialized.
    JsonWriter& Raw(std::string_view json);

    // Room for this many more bytes, when the caller can tell.
    void Reserve(std::size_t more) { out_.reserve(out_.size() + more); }

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }
    // Drops the text written so far but keeps its memory and the writer's
    // place in the structure, so a long value can leave in parts.
    void Clear() { out_.clear(); }

private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void openQuote();
    void beforeValue() {
        if (needComma_) out_ += ',';
        needComma_ = true;
    }

    std::string out_;
    bool needComma_ = false;  // a value was just completed at this level
};

// A JSON value written a part at a time: each call appends the next part to
// w, stopping soon after w's text reaches upTo bytes, and returns true while
// more follows. The parts joined are the whole value's bytes.
using JsonParts = std::function<bool(JsonWriter& w, std::size_t upTo)>;

// s as the body of a JSON string (without the quotes), appended to out.
void AppendJsonEscaped(std::string& out, std::string_view s);

}  // namespace pellix::util
