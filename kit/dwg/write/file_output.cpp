/*
 * Keeps a DWG file's bytes as they are made, through one base class over two stores: a byte vector
 * in memory or a stdio file. FileOutput counts the bytes appended, asks the cancel callback
 * between writes, and checks the bounds of each overwrite and tail move. It then calls four store
 * hooks (append, overwrite, read, truncate). move_tail shifts the tail through a buffer of at most
 * 1 MiB, so a large tail is never held whole.
 */
#include "kit/dwg/write/file_output.h"

#include "kit/error.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kit::dwg {

// Recording the size here makes the next test come only after another megabyte; the first check
// skips an empty std::function.
void FileOutput::test_cancel() {
    tested_at_ = size_;
    if (*cancelled_ && (*cancelled_)()) throw kit::Error(kit::ErrorCode::Cancelled, "the save was stopped");
}

void FileOutput::write_zeros(std::size_t n) {
    // Goes through write in pieces of 4096 bytes, so size_ and cancel tests stay current; for
    // example, n = 10000 gives 4096, 4096 and 1808.
    static constexpr std::uint8_t kZeros[4096] = {};
    while (n > 0) {
        const std::size_t piece = std::min(n, sizeof kZeros);
        write(std::span<const std::uint8_t>(kZeros, piece));
        n -= piece;
    }
}

void FileOutput::write_at(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    // Two comparisons, so that at + bytes.size() is never formed and cannot overflow.
    if (at > size_ || bytes.size() > size_ - at) throw std::logic_error("DWG output written past its end");
    if (!bytes.empty()) overwrite(at, bytes);
}

void FileOutput::move_tail(std::uint64_t from, std::int64_t by) {
    if (from > size_ || (by < 0 && static_cast<std::uint64_t>(-by) > from))
        throw std::logic_error("DWG output moved outside itself");
    if (by == 0) return;
    const std::uint64_t length = size_ - from;
    // The buffer holds 1 MiB or less when the tail is shorter; an empty tail leaves both copy
    // loops without a pass.
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 20)));
    if (by > 0) {
        const auto gap = static_cast<std::uint64_t>(by);
        // Grows the file first, then copies from the end back, so that no byte is overwritten
        // before it is copied.
        const std::uint64_t old_size = size_;
        // Zeros are appended through write, which also raises size_; the branch for a negative
        // `by` lowers size_ itself.
        write_zeros(static_cast<std::size_t>(gap));
        for (std::uint64_t end = old_size; end > from;) {
            const std::uint64_t n = std::min<std::uint64_t>(piece.size(), end - from);
            const std::uint64_t at = end - n;
            read(at, std::span(piece).first(static_cast<std::size_t>(n)));
            overwrite(at + gap, std::span(piece).first(static_cast<std::size_t>(n)));
            end = at;
        }
        // The gap: zeros where the tail was.
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
        // Only the first min(gap, length) bytes of the gap still hold old tail bytes. For example,
        // with from 100, length 200 and gap 50, bytes 100 to 150 are zeroed; any gap past the old
        // end is already zero from write_zeros.
        for (std::uint64_t at = from; at < from + std::min(gap, length);) {
            const std::uint64_t n = std::min<std::uint64_t>(piece.size(), from + std::min(gap, length) - at);
            overwrite(at, std::span(piece).first(static_cast<std::size_t>(n)));
            at += n;
        }
    } else {
        const auto back = static_cast<std::uint64_t>(-by);
        // Copying front to back is right here because each target lies before its source.
        for (std::uint64_t at = from; at < size_;) {
            const std::uint64_t n = std::min<std::uint64_t>(piece.size(), size_ - at);
            read(at, std::span(piece).first(static_cast<std::size_t>(n)));
            overwrite(at - back, std::span(piece).first(static_cast<std::size_t>(n)));
            at += n;
        }
        truncate(size_ - back);
        size_ -= back;
    }
}

void MemoryOutput::append(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void MemoryOutput::overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void MemoryOutput::read(std::uint64_t at, std::span<std::uint8_t> into) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
}

void MemoryOutput::truncate(std::uint64_t size) { bytes_.resize(static_cast<std::size_t>(size)); }

void StreamOutput::fail() const {
    // A failure that left errno at 0 is reported as EIO, so the message always names a cause.
    throw kit::Error(kit::ErrorCode::FileError, "cannot write " + name_ + ": " + std::strerror(errno ? errno : EIO));
}

void StreamOutput::append(std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
}

void StreamOutput::seek(std::uint64_t at) {
    errno = 0;
    if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) fail();
}

// Through the stream itself, so that its buffer and the file agree; the stream goes back to the
// end after.
void StreamOutput::overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    seek(at);
    append(bytes);
    seek(size());
}

void StreamOutput::read(std::uint64_t at, std::span<std::uint8_t> into) {
    seek(at);
    errno = 0;
    if (std::fread(into.data(), 1, into.size(), file_) != into.size()) fail();
    // The stream is set back to the end, since the next append writes at the stream's position.
    seek(size());
}

void StreamOutput::truncate(std::uint64_t size) {
    errno = 0;
    // Flushing first puts buffered bytes in the file before it is cut.
    if (std::fflush(file_) != 0 || ftruncate(fileno(file_), static_cast<off_t>(size)) != 0) fail();
    seek(size);
}

}  // namespace kit::dwg
