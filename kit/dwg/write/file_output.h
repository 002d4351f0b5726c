// Where the DWG writer puts a file's bytes as they are made: appended in order, with the few
// structures whose contents are known only at the end (the file header, the section locators, the
// page maps) written over the room left for them, so that a large file is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kit::dwg {

class FileOutput {
public:
    virtual ~FileOutput() = default;
    // The bytes written so far.
    std::uint64_t size() const { return size_; }
    // Appends bytes.
    void write(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return;
        if (cancelled_ && size_ >= tested_at_ + kCancelTestBytes) test_cancel();
        append(bytes);
        size_ += bytes.size();
    }
    // `cancelled` (which must outlive the output) is asked after about every megabyte appended:
    // once it says true, the next write throws kit::Error (Cancelled).
    void set_cancel(const std::function<bool()>* cancelled) { cancelled_ = cancelled; }
    // Appends n zero bytes.
    void write_zeros(std::size_t n);
    // Writes bytes over those from `at`, all of which were written before.
    void write_at(std::uint64_t at, std::span<const std::uint8_t> bytes);
    // Moves the bytes from `from` to the end by `by` bytes: later, the gap left zero (by > 0), or
    // earlier, over the bytes before them (by < 0, no further back than `from`). The size changes
    // by `by`.
    void move_tail(std::uint64_t from, std::int64_t by);

protected:
    virtual void append(std::span<const std::uint8_t> bytes) = 0;
    virtual void overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) = 0;
    // Reads bytes written before into `into`.
    virtual void read(std::uint64_t at, std::span<std::uint8_t> into) = 0;
    // Drops the bytes from `size` on.
    virtual void truncate(std::uint64_t size) = 0;

private:
    static constexpr std::uint64_t kCancelTestBytes = std::uint64_t{1} << 20;
    void test_cancel();
    std::uint64_t size_ = 0;
    const std::function<bool()>* cancelled_ = nullptr;
    std::uint64_t tested_at_ = 0;
};

// The file in memory.
class MemoryOutput final : public FileOutput {
public:
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }
    void reserve(std::size_t n) { bytes_.reserve(n); }

private:
    void append(std::span<const std::uint8_t> bytes) override;
    void overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) override;
    void read(std::uint64_t at, std::span<std::uint8_t> into) override;
    void truncate(std::uint64_t size) override;
    std::vector<std::uint8_t> bytes_;
};

// A file opened for reading and writing, empty, at its start. A failure to write (a full disk, a
// file-size limit) throws kit::Error (FileError) naming the file as `name`.
class StreamOutput final : public FileOutput {
public:
    StreamOutput(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}

private:
    void append(std::span<const std::uint8_t> bytes) override;
    void overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) override;
    void read(std::uint64_t at, std::span<std::uint8_t> into) override;
    void truncate(std::uint64_t size) override;
    [[noreturn]] void fail() const;
    void seek(std::uint64_t at);
    std::FILE* file_;
    std::string name_;
};

}  // namespace kit::dwg
