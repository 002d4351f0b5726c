#include "imaging/bmp_file.h"

#include "kit/temp_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace imaging {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dots per inch

void Put16(uint8_t*& at, uint16_t value) {
  *at++ = static_cast<uint8_t>(value);
  *at++ = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t*& at, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The temporary file beside the target; removed unless it was renamed over the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    // A fresh name beside the target, created exclusively; the mode is left to the umask as for
    // any new file.
    static std::atomic<unsigned> counter{0};
    temp_registry::BlockSignals created_and_recorded_together;
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      const std::string suffix = ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      name_ = target + suffix;
      // A name too long for the folder takes a short form in the same folder.
      const size_t slash = target.find_last_of('/');
      const size_t name_length = target.size() - (slash == std::string::npos ? 0 : slash + 1);
      if (name_length + suffix.size() > 255)
        name_ = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".picture" + suffix;
      int fd = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        name_.clear();
        if (errno == EEXIST) continue;
        return;
      }
      slot_ = temp_registry::add(name_.c_str());
      file_ = fdopen(fd, "wb");
      if (!file_) {
        const int error = errno;
        close(fd);
        std::remove(name_.c_str());
        name_.clear();
        errno = error;
        return;
      }
    }
  }
  ~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (!name_.empty()) std::remove(name_.c_str());
    temp_registry::remove(slot_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::FILE* file() const { return file_; }

  // Closes the file and renames it over the target; false (with errno) when either fails.
  bool Commit(const std::string& target) {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) return false;
    if (std::rename(name_.c_str(), target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // in the registry of files removed on a termination signal
};

}  // namespace

uint64_t BmpRowBytes(uint32_t width, uint16_t bits_per_pixel) {
  return (static_cast<uint64_t>(width) * bits_per_pixel + 31) / 32 * 4;
}

Status WriteBmp(const std::string& path, const BmpLayout& layout, const BmpRowSource& rows) {
  const uint16_t bits = layout.bits_per_pixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return Status::Error("cannot write " + path + ": " + std::to_string(bits) +
                         " bits per pixel is not a BMP pixel size");
  if (layout.width == 0 || layout.height == 0)
    return Status::Error("cannot write " + path + ": the picture is empty");
  const uint64_t palette_entries = bits <= 8 ? layout.palette.size() : 0;
  if (bits <= 8 && (palette_entries == 0 || palette_entries > (1u << bits)))
    return Status::Error("cannot write " + path + ": the palette does not suit the pixel size");

  // Every count the headers hold is 32 bits wide (the sizes signed ones).
  const uint64_t row_bytes = BmpRowBytes(layout.width, bits);
  const uint64_t pixel_offset = kFileHeaderBytes + kInfoHeaderBytes + palette_entries * 4;
  const uint64_t image_bytes = row_bytes * layout.height;
  const uint64_t file_bytes = pixel_offset + image_bytes;
  if (layout.width > INT32_MAX || layout.height > INT32_MAX || file_bytes > UINT32_MAX)
    return Status::Error("cannot write " + path + ": a picture of " +
                         std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                         " pixels is too large for a BMP file");

  std::vector<uint8_t> header(pixel_offset);
  uint8_t* at = header.data();
  *at++ = 'B';
  *at++ = 'M';
  Put32(at, static_cast<uint32_t>(file_bytes));
  Put32(at, 0);  // two reserved 16-bit fields
  Put32(at, static_cast<uint32_t>(pixel_offset));
  Put32(at, kInfoHeaderBytes);
  Put32(at, layout.width);
  Put32(at, layout.height);  // positive: rows stored bottom-up
  Put16(at, 1);              // planes
  Put16(at, bits);
  Put32(at, 0);  // BI_RGB: uncompressed
  Put32(at, static_cast<uint32_t>(image_bytes));
  Put32(at, kPixelsPerMetre);
  Put32(at, kPixelsPerMetre);
  Put32(at, static_cast<uint32_t>(palette_entries));  // colours used
  Put32(at, 0);                                       // colours important: all
  for (uint64_t i = 0; i < palette_entries; ++i) {
    const BmpPaletteEntry& entry = layout.palette[i];
    *at++ = entry.blue;
    *at++ = entry.green;
    *at++ = entry.red;
    *at++ = 0;
  }

  std::vector<uint8_t> row;
  try {
    row.resize(row_bytes);
  } catch (const std::bad_alloc&) {
    return Status::Error("cannot write " + path + ": not enough memory");
  }

  TemporaryFile temporary(path);
  if (!temporary.file()) return Status::Error(Describe("cannot create", path));
  std::setvbuf(temporary.file(), nullptr, _IOFBF, 1 << 20);
  if (std::fwrite(header.data(), 1, header.size(), temporary.file()) != header.size())
    return Status::Error(Describe("cannot write", path));
  for (uint32_t y = 0; y < layout.height; ++y) {
    std::memset(row.data(), 0, row.size());
    if (!rows(y, row.data()))
      return Status::Error("cannot write " + path + ": the pixels could not be prepared");
    if (std::fwrite(row.data(), 1, row.size(), temporary.file()) != row.size())
      return Status::Error(Describe("cannot write", path));
  }
  if (!temporary.Commit(path)) return Status::Error(Describe("cannot write", path));
  return Status::Ok();
}

}  // namespace imaging
