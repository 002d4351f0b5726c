#include "imaging/bmp_file.h"
#include "imaging/stop.h"

#include "kit/temp_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Bytes read at once: large enough that the system calls cost nothing beside the copying.
constexpr size_t kReadBlockBytes = size_t{4} << 20;

// A failed system call's error, for a person and for the caller.
Status SystemFailure(const std::string& what, const std::string& path) {
  const int error = errno;
  return Status::Error(what + " " + path + ": " + std::strerror(error), error);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The file the rows are written to. A temporary file that the program reserved for itself (one
// recorded for removal on termination signals: made exclusively, owner-only, nobody else's) is
// written in place, in the very file that reserved its name: renaming a new file over it would
// only make the file system write the data out at once, for a file that is deleted a moment
// later, and a failure leaves it to its owner, who removes it. Any other target is written to a
// temporary file beside it, renamed over the target once complete, and removed unless it was.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    if (temp_registry::holds(target.c_str())) {
      OpenInPlace(target);
      return;
    }
    // A fresh name beside the target, created exclusively. It takes the mode of the file it
    // replaces (a temporary of the conversion keeps its owner-only access), opened with no more
    // than the owner's access until then; a new file's mode is left to the umask.
    struct stat replaced {};
    const bool replaces = stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    static std::atomic<unsigned> counter{0};
    temp_registry::BlockSignals created_and_recorded_together;
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      const std::string suffix = ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      // A name too long for the folder or the path takes a short form in the same folder.
      const size_t slash = target.find_last_of('/');
      const std::string folder = target.substr(0, slash == std::string::npos ? 0 : slash + 1);
      const std::string leaf = target.substr(folder.size()) + suffix;
      name_ = temp_registry::fitting_path(folder, leaf.size() > 255 ? ".picture" + suffix : leaf,
                                          static_cast<uint64_t>(getpid()) << 20 ^ counter++);
      if (name_.empty()) {
        errno = ENAMETOOLONG;
        return;
      }
      int fd = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
      if (fd < 0) {
        name_.clear();
        if (errno == EEXIST) continue;
        return;
      }
      slot_ = temp_registry::add(name_.c_str());
      const auto abandon = [this, fd] {
        const int error = errno;
        close(fd);
        std::remove(name_.c_str());
        name_.clear();
        errno = error;
      };
      if (replaces && fchmod(fd, replaced.st_mode & 0777) != 0) {
        abandon();
        return;
      }
      file_ = fdopen(fd, "wb");
      if (!file_) {
        abandon();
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
    if (in_place_) {
      // What an earlier, longer content left beyond the new end goes now (see OpenInPlace).
      bool ok = std::fflush(file) == 0;
      const off_t end = ok ? ftello(file) : -1;
      ok = ok && end >= 0 && ftruncate(fileno(file), end) == 0;
      const int error = errno;
      if (std::fclose(file) != 0 || !ok) {
        if (!ok) errno = error;
        return false;
      }
      return true;
    }
    if (std::fclose(file) != 0) return false;
    if (std::rename(name_.c_str(), target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  // Opens the reserved file itself when it is still a regular file of this process's user (never
  // following a link put in its place). It is written over from its start and cut to its new
  // length at the end, not emptied on opening: a file emptied and written anew has its data
  // written out as soon as it is closed (ext4 guards files replaced that way), which is what
  // writing in place avoids.
  void OpenInPlace(const std::string& target) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info {};
    const bool examined = fstat(fd, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
      const int error = examined ? EPERM : errno;
      close(fd);
      errno = error;
      return;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      const int error = errno;
      close(fd);
      errno = error;
      return;
    }
    in_place_ = true;
  }

  std::string name_;  // the file beside the target, removed unless renamed over it
  std::FILE* file_ = nullptr;
  bool in_place_ = false;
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
  if (!temporary.file()) return SystemFailure("cannot create", path);
  std::setvbuf(temporary.file(), nullptr, _IOFBF, 1 << 20);
  if (std::fwrite(header.data(), 1, header.size(), temporary.file()) != header.size())
    return SystemFailure("cannot write", path);
  for (uint32_t y = 0; y < layout.height; ++y) {
    if (StopRequested()) return Status::Error("cannot write " + path + ": stopped");
    std::memset(row.data(), 0, row.size());
    if (!rows(y, row.data()))
      return Status::Error("cannot write " + path + ": the pixels could not be prepared");
    if (std::fwrite(row.data(), 1, row.size(), temporary.file()) != row.size())
      return SystemFailure("cannot write", path);
  }
  if (!temporary.Commit(path)) return SystemFailure("cannot write", path);
  return Status::Ok();
}

BmpReadEnd ReadBmp32(const std::string& path, const std::function<bool(uint32_t width, uint32_t height)>& size,
                     const BmpRowSink& rows, std::string* error) {
  return ReadBmp32Rows(path, size, 0, UINT32_MAX, rows, error);
}

BmpReadEnd ReadBmp32Rows(const std::string& path, const std::function<bool(uint32_t width, uint32_t height)>& size,
                         uint32_t first, uint32_t count, const BmpRowSink& rows, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (error) *error = Describe("cannot open", path);
    return BmpReadEnd::kFailed;
  }
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  std::setvbuf(file, nullptr, _IONBF, 0);  // the blocks below are large already

  uint8_t header[kFileHeaderBytes + kInfoHeaderBytes];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return BmpReadEnd::kOtherLayout;
  const uint8_t* info = header + kFileHeaderBytes;
  const int32_t signed_width = static_cast<int32_t>(Get32(info + 4));
  const int32_t signed_height = static_cast<int32_t>(Get32(info + 8));
  const bool plain = header[0] == 'B' && header[1] == 'M' && Get32(header + 10) == sizeof header &&
                     Get32(info) == kInfoHeaderBytes && signed_width > 0 && signed_height > 0 &&
                     Get16(info + 12) == 1 && Get16(info + 14) == 32 && Get32(info + 16) == 0 &&
                     Get32(info + 32) == 0;
  if (!plain) return BmpReadEnd::kOtherLayout;
  const uint32_t width = static_cast<uint32_t>(signed_width), height = static_cast<uint32_t>(signed_height);
  // The file must hold every row before anything is allocated for them, so that a header cannot
  // ask for more memory than the file's own size.
  const uint64_t row_bytes64 = BmpRowBytes(width, 32);
  struct stat file_info {};
  if (fstat(fileno(file), &file_info) != 0 || !S_ISREG(file_info.st_mode)) {
    if (error) *error = Describe("cannot read", path);
    return BmpReadEnd::kFailed;
  }
  if (height > (static_cast<uint64_t>(file_info.st_size) - sizeof header) / row_bytes64) {
    if (error) *error = "cannot read " + path + ": the file is truncated";
    return BmpReadEnd::kFailed;
  }
  if (!size(width, height)) return BmpReadEnd::kAbandoned;

  // Whole rows per block; a row wider than a block is read alone.
  const size_t row_bytes = static_cast<size_t>(row_bytes64);
  if (first >= height) return BmpReadEnd::kDone;
  const uint32_t end = count > height - first ? height : first + count;
  if (first > 0 && fseeko(file, static_cast<off_t>(sizeof header + first * row_bytes64), SEEK_SET) != 0) {
    if (error) *error = Describe("cannot read", path);
    return BmpReadEnd::kFailed;
  }
  const size_t block_rows = std::max<size_t>(1, std::min<size_t>(kReadBlockBytes / row_bytes, end - first));
  std::vector<uint8_t> block;
  try {
    block.resize(block_rows * row_bytes);
  } catch (const std::bad_alloc&) {
    if (error) *error = "cannot read " + path + ": out of memory";
    return BmpReadEnd::kFailed;
  }
  for (uint32_t row = first; row < end;) {
    if (StopRequested()) return BmpReadEnd::kAbandoned;
    const size_t taken = std::min<size_t>(block_rows, end - row);
    if (std::fread(block.data(), row_bytes, taken, file) != taken) {
      if (error) *error = "cannot read " + path + (std::ferror(file) ? std::string(": ") + std::strerror(errno)
                                                                   : std::string(": the file is truncated"));
      return BmpReadEnd::kFailed;
    }
    for (size_t i = 0; i < taken; ++i, ++row)
      if (!rows(row, block.data() + i * row_bytes)) return BmpReadEnd::kAbandoned;
  }
  return BmpReadEnd::kDone;
}

}  // namespace imaging
