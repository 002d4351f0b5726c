// Byte buffers the DWG writer's threads reuse: the encoded runs of objects and the pages made from
// them. A save takes and gives back thousands of buffers of tens to hundreds of kilobytes; the
// allocator hands such blocks back to the system as soon as they are free and maps fresh, zeroed
// pages for the next, which costs as much as the encoding. Kept here, a buffer serves one window
// after another and one save after the next, up to a bound on the bytes kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kit::dwg {

class SpareBuffers {
public:
    // Keeps at most `most_bytes` of the buffers' room between uses.
    explicit SpareBuffers(std::size_t most_bytes) : most_(most_bytes) {}
    SpareBuffers(const SpareBuffers&) = delete;
    SpareBuffers& operator=(const SpareBuffers&) = delete;

    // An empty buffer with room for `room` bytes: of those given back, the smallest that has the
    // room, else the largest, grown (or a new one when none is kept). Throws std::bad_alloc when
    // the room cannot be had.
    std::vector<std::uint8_t> take(std::size_t room = 0);
    // Keeps the buffer for a later take, emptied, unless that would keep more than the bound (or
    // there is no memory to note it): then it is freed.
    void give(std::vector<std::uint8_t>&& buffer) noexcept;
    // The room of the buffers kept.
    std::size_t kept_bytes() const;

private:
    mutable std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> kept_;
    std::size_t kept_bytes_ = 0;
    std::size_t most_;
};

// The writer's buffers, shared by every save of the process.
SpareBuffers& spare_buffers();

}  // namespace kit::dwg
