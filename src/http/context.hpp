#pragma once
// The state of one request passing through its handler chain: the request,
// the response writer, route parameters, values set by middleware, and the
// position in the chain. Lives on the stack of the thread that serves the
// request; not shared between threads. Parameters and values are held
// inline (a request has one or two of each), so routing and middleware
// allocate nothing for them.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "http/request.hpp"
#include "http/response.hpp"

namespace pellix::http {

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// Index value that marks an aborted chain; chains are therefore limited to
// fewer handlers.
inline constexpr std::size_t kAbortIndex = 63;

// A route parameter: the name from the route's pattern, the value a view
// into the request's path (which the router takes its base off before
// matching, and which nothing changes after).
struct Param {
    std::string_view key;
    std::string_view value;
};
using Params = boost::container::small_vector<Param, 2>;

class Context {
public:
    Context(Request& req, ResponseWriter& w) : request(req), writer(w) {}

    Request& request;
    ResponseWriter& writer;
    Params params;
    std::string fullPath;  // the matched route pattern, empty when none

    // Runs the remaining handlers of the chain.
    void Next();
    void Abort() { index_ = kAbortIndex; }
    bool IsAborted() const { return index_ >= kAbortIndex; }
    void AbortWithStatus(int status);

    std::string Param(std::string_view key) const;

    // Replaces the value under key, if there was one.
    void Set(std::string_view key, std::any value);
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
    struct Value {
        std::string key;
        std::any value;
    };
    boost::container::small_vector<Value, 2> values_;
};

}  // namespace pellix::http
