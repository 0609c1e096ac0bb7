#include "http/ticket_keys.hpp"

#include <cstring>
#include <stdexcept>

#include <openssl/rand.h>

namespace pellix::http {

namespace {

TicketKeys::Key freshKey() {
    TicketKeys::Key k;
    // Without randomness no ticket may be sealed at all; this only fails
    // when the system has none to give.
    if (RAND_bytes(k.name.data(), k.name.size()) != 1 || RAND_bytes(k.aes.data(), k.aes.size()) != 1 ||
        RAND_bytes(k.hmac.data(), k.hmac.size()) != 1) {
        throw std::runtime_error("tls: no randomness for session ticket keys");
    }
    return k;
}

}  // namespace

TicketKeys::TicketKeys(std::chrono::milliseconds rotation, Clock now)
    : rotation_(rotation), now_(std::move(now)), current_(freshKey()), born_(now_()) {}

void TicketKeys::rotate() {
    const auto now = now_();
    if (now < born_ + rotation_) return;
    // A key keeps its schedule: it seals for one interval and opens for
    // one more, however late a handshake notices; past both it is dropped.
    if (now < born_ + 2 * rotation_) {
        retired_ = current_;
        born_ += rotation_;
    } else {
        retired_.reset();
        born_ = now;
    }
    current_ = freshKey();
}

TicketKeys::Key TicketKeys::Current() {
    std::lock_guard lock(mu_);
    rotate();
    return current_;
}

std::optional<TicketKeys::Found> TicketKeys::Find(const unsigned char* name) {
    std::lock_guard lock(mu_);
    rotate();
    if (std::memcmp(name, current_.name.data(), current_.name.size()) == 0) return Found{current_, false};
    // rotate() dropped the retired key once its second interval ended.
    if (retired_ && std::memcmp(name, retired_->name.data(), retired_->name.size()) == 0) return Found{*retired_, true};
    return std::nullopt;
}

}  // namespace pellix::http
