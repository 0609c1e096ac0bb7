#pragma once
// The keys that seal TLS session tickets, so that a returning client skips
// the full handshake. A key seals new tickets for one rotation interval, then
// still opens the tickets it sealed for one more (asking for a fresh ticket),
// then is forgotten: a ticket lives at most two intervals, and a key that
// leaks opens no session older than that. Keys live only in memory; a restart
// begins with a new one.
//
// Safe to share between threads: the keys are guarded by a mutex, as every
// handshake of every loop reads them.

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace pellix::http {

class TicketKeys {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Key {
        std::array<unsigned char, 16> name;  // sent in the clear in every ticket it seals
        std::array<unsigned char, 32> aes;   // AES-256-CBC of the ticket
        std::array<unsigned char, 32> hmac;  // HMAC-SHA256 of the ticket
    };
    struct Found {
        Key key;
        bool renew;  // sealed with a retired key: the client should get a new ticket
    };

    explicit TicketKeys(std::chrono::milliseconds rotation, Clock now = std::chrono::steady_clock::now);

    // The key new tickets are sealed with.
    Key Current();
    // The key a ticket names, while it may still open tickets.
    std::optional<Found> Find(const unsigned char* name);

private:
    // Retires the current key once its interval is over (under mu_).
    void rotate();

    const std::chrono::milliseconds rotation_;
    const Clock now_;
    std::mutex mu_;
    Key current_;
    std::chrono::steady_clock::time_point born_;
    std::optional<Key> retired_;
};

}  // namespace pellix::http
