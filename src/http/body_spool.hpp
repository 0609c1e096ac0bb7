#pragma once
// A request body read ahead by the event loop before its handler runs: the
// first bytes in memory, the rest in an unlinked temporary file, so many
// clients trickling bodies cost little memory each. Written by the loop,
// then read by the handler; one thread at a time, not safe to share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::http {

class BodySpool {
public:
    // Bytes kept in memory; the rest goes to a file in tempDir.
    BodySpool(std::size_t memoryLimit, std::string tempDir);
    ~BodySpool();
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    Result<void> Append(std::string_view piece);
    std::uint64_t Size() const { return size_; }
    // Reads on from where the last read ended; 0 at the end.
    Result<std::size_t> Read(char* buf, std::size_t n);

private:
    const std::size_t memoryLimit_;
    const std::string tempDir_;
    std::string memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t readPos_ = 0;
};

}  // namespace pellix::http
