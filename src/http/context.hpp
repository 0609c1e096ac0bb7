#pragma once
// The state of one request passing through its handler chain: the request,
// the response writer, route parameters, values set by middleware, and the
// position in the chain.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.hpp"
#include "http/response.hpp"

namespace pellix::http {

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// Index value that marks an aborted chain; chains are therefore limited to
// fewer handlers.
inline constexpr std::size_t kAbortIndex = 63;

struct Param {
    std::string key;
    std::string value;
};

class Context {
public:
    Context(Request& req, ResponseWriter& w) : request(req), writer(w) {}

    Request& request;
    ResponseWriter& writer;
    std::vector<http::Param> params;
    std::string fullPath;  // the matched route pattern, empty when none

    // Runs the remaining handlers of the chain.
    void Next();
    void Abort() { index_ = kAbortIndex; }
    bool IsAborted() const { return index_ >= kAbortIndex; }
    void AbortWithStatus(int status);

    std::string Param(std::string_view key) const;

    void Set(std::string key, std::any value) { values_[std::move(key)] = std::move(value); }
    const std::any* Get(std::string_view key) const;
    template <class T>
    const T* GetAs(std::string_view key) const {
        const std::any* v = Get(key);
        return v ? std::any_cast<T>(v) : nullptr;
    }

    // Whole answers in one call.
    void String(int status, std::string_view contentType, std::string_view body);
    void Redirect(int status, std::string_view location);
    // Status with an empty body.
    void Status(int status);

    void SetChain(const HandlersChain* chain) {
        chain_ = chain;
        index_ = static_cast<std::size_t>(-1);
    }

private:
    const HandlersChain* chain_ = nullptr;
    std::size_t index_ = static_cast<std::size_t>(-1);
    std::map<std::string, std::any, std::less<>> values_;
};

}  // namespace pellix::http
