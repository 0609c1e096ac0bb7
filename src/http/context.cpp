/*
 * Drives a request through its handler chain and lets handlers answer it or cut the chain short.
 * The position lives in the Context, so a handler may call Next to run the rest and then act after
 * them. Status and headers must be set before the writer's head goes out.
 */
#include "http/context.hpp"

#include <string>

#include "http/status.hpp"

namespace pellix::http {

void Context::Next() {
    // index_ starts at the maximum value, so the first increment lands on 0.
    ++index_;
    // A nested Next leaves index_ at or past the end, so this outer loop stops once the handler
    // returns. After Abort the increment goes from 63 to 64, which still counts as aborted.
    while (chain_ != nullptr && index_ < chain_->size()) {
        (*chain_)[index_](*this);
        ++index_;
    }
}

void Context::AbortWithStatus(int status) {
    writer.SetStatus(status);
    if (!writer.HeadWritten()) {
        // Where a body is allowed, a zero length tells the client not to wait for one; a length
        // already set stays.
        if (BodyAllowedForStatus(status) && !writer.Header().Has("Content-Length")) {
            writer.Header().Set("Content-Length", "0");
        }
        (void)writer.WriteHead();
    }
    Abort();
}

std::string Context::Param(std::string_view key) const {
    for (const auto& p : params) {
        if (p.key == key) return std::string(p.value);
    }
    return {};
}

void Context::Set(std::string_view key, std::any value) {
    for (Value& v : values_) {
        if (v.key == key) {
            v.value = std::move(value);
            return;
        }
    }
    values_.push_back(Value{std::string(key), std::move(value)});
}

const std::any* Context::Get(std::string_view key) const {
    for (const Value& v : values_) {
        if (v.key == key) return &v.value;
    }
    return nullptr;
}

void Context::String(int status, std::string_view contentType, std::string_view body) {
    writer.SetStatus(status);
    if (!writer.HeadWritten()) {
        writer.Header().Set("Content-Type", contentType);
        writer.Header().Set("Content-Length", std::to_string(body.size()));
    }
    // A failed write means the peer is gone; the server closes the
    // connection, there is nobody left to tell.
    (void)writer.Write(body);
}

void Context::Redirect(int status, std::string_view location) {
    writer.SetStatus(status);
    if (!writer.HeadWritten()) {
        writer.Header().Set("Location", location);
        writer.Header().Set("Content-Length", "0");
    }
}

void Context::Status(int status) { writer.SetStatus(status); }

}  // namespace pellix::http
