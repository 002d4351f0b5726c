#include "kit/dwg/write/spare_buffers.h"

#include <new>

namespace kit::dwg {

std::vector<std::uint8_t> SpareBuffers::take(std::size_t room) {
    std::vector<std::uint8_t> buffer;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!kept_.empty()) {
            std::size_t best = 0;
            for (std::size_t i = 1; i < kept_.size(); ++i) {
                const std::size_t have = kept_[i].capacity(), best_have = kept_[best].capacity();
                const bool fits = have >= room, best_fits = best_have >= room;
                if (fits != best_fits ? fits : (fits ? have < best_have : have > best_have)) best = i;
            }
            buffer.swap(kept_[best]);
            if (best + 1 != kept_.size()) kept_[best].swap(kept_.back());
            kept_.pop_back();
            kept_bytes_ -= buffer.capacity();
        }
    }
    buffer.reserve(room);
    return buffer;
}

void SpareBuffers::give(std::vector<std::uint8_t>&& buffer) noexcept {
    buffer.clear();
    const std::size_t room = buffer.capacity();
    if (room == 0) return;
    std::vector<std::uint8_t> dropped;  // freed once the lock is let go
    const std::lock_guard<std::mutex> hold(lock_);
    if (room > most_ - kept_bytes_) {
        dropped.swap(buffer);
        return;
    }
    try {
        kept_.emplace_back();
    } catch (const std::bad_alloc&) {
        dropped.swap(buffer);  // no room to keep it: it goes
        return;
    }
    kept_.back().swap(buffer);
    kept_bytes_ += room;
}

std::size_t SpareBuffers::kept_bytes() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return kept_bytes_;
}

SpareBuffers& spare_buffers() {
    // About what the runs of two windows, a window's pages and the first pages of an R2007 file
    // held before its page maps take.
    static SpareBuffers buffers(std::size_t{40} << 20);
    return buffers;
}

}  // namespace kit::dwg
