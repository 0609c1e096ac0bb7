// Rotation of session ticket keys on a clock the test moves: a key seals for
// one interval, opens for one more, and then opens nothing.

#include "http/ticket_keys.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace pellix::http {
namespace {

using namespace std::chrono_literals;

TEST(TicketKeys, AKeySealsForOneIntervalOpensForOneMoreThenNothing) {
    auto now = std::chrono::steady_clock::time_point{} + 1000h;
    TicketKeys keys(10s, [&now] { return now; });
    const auto start = now;
    const TicketKeys::Key a = keys.Current();
    now = start + 9s;
    EXPECT_EQ(keys.Current().name, a.name) << "still sealing";

    // Noticed late (no handshake for 14 s), the rotation keeps its
    // schedule: b took over at 10 s.
    now = start + 14s;
    const TicketKeys::Key b = keys.Current();
    EXPECT_NE(b.name, a.name);
    const struct {
        std::chrono::seconds at;
        const TicketKeys::Key* key;
        bool opens;
        bool renew;
    } cases[] = {
        {14s, &a, true, true},     // retired: opens, and the client gets a new ticket
        {14s, &b, true, false},
        {19s, &a, true, true},
        {20s, &a, false, false},   // two intervals after it began sealing
        {25s, &b, true, true},
        {30s, &b, false, false},
    };
    for (const auto& c : cases) {
        now = start + c.at;
        auto found = keys.Find(c.key->name.data());
        ASSERT_EQ(found.has_value(), c.opens) << c.at.count();
        if (found) {
            EXPECT_EQ(found->renew, c.renew) << c.at.count();
            EXPECT_EQ(found->key.aes, c.key->aes) << c.at.count();
        }
    }

    // Long idle: nothing old opens, a new key seals.
    now = start + 1h;
    const TicketKeys::Key later = keys.Current();
    EXPECT_NE(later.name, b.name);
    EXPECT_FALSE(keys.Find(b.name.data()));
    EXPECT_TRUE(keys.Find(later.name.data()));
}

}  // namespace
}  // namespace pellix::http
