#pragma once
// A request body read ahead by the event loop before its handler runs: the
// first bytes in memory, the rest in an unlinked temporary file, so many
// clients trickling bodies cost little memory each. Written by the loop,
// then read by the handler; one thread at a time, not safe to share.
//
// Beyond a small first piece, the memory of every spool comes from one
// SpoolBudget shared by the server's connections, so bodies waiting for
// their handlers hold a bounded amount of memory in all, however many
// clients trickle them; what the budget cannot hold goes to the file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::http {

// Bytes that spools may hold in memory together. Safe to share between
// threads: one atomic.
class SpoolBudget {
public:
    explicit SpoolBudget(std::size_t bytes) : left_(bytes) {}
    // False when fewer than n bytes are left; nothing is taken then.
    bool Take(std::size_t n) {
        std::size_t left = left_.load(std::memory_order_relaxed);
        do {
            if (left < n) return false;
        } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
        return true;
    }
    void Give(std::size_t n) { left_.fetch_add(n, std::memory_order_relaxed); }
    std::size_t Left() const { return left_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> left_;
};

class BodySpool {
public:
    // Bytes every spool may keep in memory without asking the budget: a
    // short JSON body never waits for it, and never costs a file.
    static constexpr std::size_t kFreeMemory = 4096;

    // Bytes kept in memory, at most memoryLimit, beyond the first
    // kFreeMemory only as far as budget (if any) grants them; the rest goes
    // to a file in tempDir. The budget must outlive the spool.
    BodySpool(std::size_t memoryLimit, std::string tempDir, SpoolBudget* budget = nullptr);
    ~BodySpool();
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    Result<void> Append(std::string_view piece);
    std::uint64_t Size() const { return size_; }
    // Reads on from where the last read ended; 0 at the end.
    Result<std::size_t> Read(char* buf, std::size_t n);

private:
    // True when memory may take more bytes, asking the budget as needed.
    bool roomInMemory(std::size_t more);

    const std::size_t memoryLimit_;
    const std::string tempDir_;
    SpoolBudget* const budget_;
    std::size_t granted_ = 0;  // taken from the budget, given back at the end
    std::string memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t readPos_ = 0;
};

}  // namespace pellix::http
