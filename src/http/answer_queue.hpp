#pragma once
// What is left to send of one answer, in order: bytes in memory and pieces
// of open files. The queue owns duplicates of the files' descriptors, so a
// handler may close its own as soon as it has queued a piece. Owned by one
// connection, which reuses it for every answer, and used by one thread at a
// time; not safe to share.

#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::http {

class AnswerQueue {
public:
    AnswerQueue() = default;
    ~AnswerQueue() { Clear(); }
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    // Copies data; small pieces join the last one, so a head and a short
    // body leave in one write.
    void Append(std::string_view data);
    // Queues bytes as a piece of their own, taking their buffer over.
    void Adopt(std::string&& bytes);
    // Queues bytes that stay valid and unchanged until they have left (the
    // server's own embedded files) without copying them: a reader that
    // takes nothing then costs no memory for them.
    void Lend(std::string_view bytes);
    // Queues length bytes of fd from offset.
    Result<void> AppendFile(int fd, std::uint64_t offset, std::uint64_t length);

    bool Empty() const { return head_ == pieces_.size(); }
    // A piece of a file is still queued.
    bool HoldsFile() const { return files_ > 0; }
    // Bytes of memory held by queued pieces (files and lent bytes not
    // counted).
    std::size_t MemoryBytes() const { return memory_; }
    // Bytes that have left so far.
    std::uint64_t Sent() const { return sent_; }

    // Sends to a non-blocking socket what it takes now: true once the queue
    // is empty, false when the socket is full.
    Result<bool> SendTo(int sock);

    // Sends the queue and then extra in one gathered write when the queue
    // holds only memory, without waiting: how much of extra left (none
    // while anything queued remains).
    Result<std::size_t> SendThrough(int sock, std::string_view extra);

    // For transports that write through a buffer of their own (TLS): the
    // next bytes to write, read from a file into scratch when the front
    // piece is one. Consume(n) drops the first n of them.
    Result<std::string_view> Front(std::string& scratch, std::size_t max);
    void Consume(std::size_t n);

    void Clear();
    // Empties the queue for the next answer and counts its bytes from 0.
    void Restart() {
        Clear();
        sent_ = 0;
    }

private:
    struct Piece {
        std::string bytes;  // a memory piece when fd < 0, unless lent
        std::string_view lent;
        std::size_t done = 0;
        int fd = -1;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    Piece& front() { return pieces_[head_]; }
    // What a memory piece holds, its own or lent.
    static std::string_view memoryOf(const Piece& p) { return p.lent.data() != nullptr ? p.lent : std::string_view(p.bytes); }
    void popFront();

    // pieces_[head_..] are queued; a vector, as answers hold a few pieces
    // and a deque allocates on construction.
    std::vector<Piece> pieces_;
    std::size_t head_ = 0;
    std::size_t memory_ = 0;
    std::size_t files_ = 0;
    std::uint64_t sent_ = 0;
};

}  // namespace pellix::http
