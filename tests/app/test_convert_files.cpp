// The files a conversion makes and replaces, under the limits a user's system sets: a file-size
// limit fails like a full disk, keeping the old drawing and leaving nothing behind; temporaries
// are the user's alone; a replaced drawing keeps its owner, group and mode; a full disk beside
// the picture sends the temporaries to the temporary folder; paths of the longest length allowed
// work; and a picture the user may not read, or pixels memory cannot hold, are told as such.
//
// Limits, mounts and other users are set in child processes of their own.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/convert.h"
#include "imaging/bmp_file.h"
#include "res/ids.h"
#include "res/strings.h"
#include "test_convert_fixtures.h"
#include "trace/bitmap.h"

namespace {

using namespace convert_test;

// Small black squares on white: a drawing of many polylines from a small picture.
Paint Squares() {
  return [](unsigned x, unsigned y) {
    const bool ink = x % 5 >= 1 && x % 5 < 4 && y % 5 >= 1 && y % 5 < 4;
    return ink ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

ConversionOptions Options(int ignore_colour) {
  ConversionOptions options;
  options.m_bCenterline = 0;
  options.m_bIgnoreColor = ignore_colour;
  options.m_nFileTypeSelection = 1;  // DXF
  return options;
}

struct ChildResult {
  int exit_code = -1;  // -1: ended by a signal
  int signal = 0;
  bool ok = false;
  std::string message;
};

// Runs `body` in a child process; what it returns (ok, message) comes back through a pipe, whose
// writes no file-size limit touches. The child's exit code 77 means "cannot be tried here".
ChildResult InChild(const std::function<std::pair<int, std::string>()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto [code, text] = body();
    const std::string out = std::to_string(code) + "\n" + text;
    if (write(fds[1], out.data(), out.size()) < 0) _exit(3);
    _exit(code == 77 ? 77 : 0);
  }
  close(fds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
    return r;
  }
  r.exit_code = WEXITSTATUS(status);
  const size_t line = got.find('\n');
  r.ok = got.rfind("1\n", 0) == 0;
  if (line != std::string::npos) r.message = got.substr(line + 1);
  return r;
}

std::pair<int, std::string> Converted(const std::string& input, const std::string& output, int ignore_colour) {
  const ConversionResult r = ConvertImage(input, output, Options(ignore_colour), nullptr);
  return {r.ok ? 1 : 0, r.message};
}

class ConvertFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDrawingKit(); }
};

TEST_F(ConvertFilesTest, AFileSizeLimitFailsLikeAFullDiskAndLeavesNothingBehind) {
  Folder pictures, temporary;
  const std::string input = pictures.file("plan.png"), output = pictures.file("plan.dxf");
  ASSERT_TRUE(WritePicture(input, Format::Png, 240, 180, Squares()));
  const uint64_t flattened = 240ull * 180 * 4 + 54;
  // The drawing without a limit: larger than the flattened bitmap, so that a limit between the
  // two lets the bitmap be written and stops the drawing.
  ASSERT_TRUE(Converted(input, output, 1).first);
  const uint64_t drawing = std::filesystem::file_size(output);
  ASSERT_GT(drawing, 2 * flattened);
  const std::string old = "an earlier drawing of this name\n";
  const std::string too_large = std::strerror(EFBIG);
  int refused_saves = 0, refused_flattening = 0;
  for (int ignore_colour : {1, 0}) {
    for (uint64_t limit : {uint64_t{1024}, flattened / 2, flattened + 4096, drawing / 2, drawing * 4}) {
      SCOPED_TRACE(std::to_string(limit) + (ignore_colour ? " with the black-and-white copy" : ""));
      WriteText(output, old);
      const ChildResult r = InChild([&] {
        setenv("TMPDIR", temporary.file("").c_str(), 1);
        const struct rlimit rl {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::pair<int, std::string>{2, "no limit"};
        return Converted(input, output, ignore_colour);
      });
      ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal;
      ASSERT_EQ(r.exit_code, 0);
      if (limit == drawing * 4) {
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_GT(std::filesystem::file_size(output), drawing / 2);
      } else {
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(too_large), std::string::npos) << r.message;
        EXPECT_EQ(Slurp(output), old);
        if (r.message.rfind(res::load_string(res::kIdsDrawingUnsaved), 0) == 0) ++refused_saves;
        if (r.message.rfind(res::load_string(res::kIdsPictureUnprepared), 0) == 0) ++refused_flattening;
      }
      EXPECT_EQ(pictures.listing(), (std::set<std::string>{"plan.png", "plan.dxf"}));
      EXPECT_TRUE(temporary.listing().empty()) << *temporary.listing().begin();
    }
  }
  EXPECT_GT(refused_saves, 0);
  EXPECT_GT(refused_flattening, 0);
}

TEST_F(ConvertFilesTest, TemporariesAreTheUsersAlone) {
  for (int ignore_colour : {1, 0}) {
    SCOPED_TRACE(ignore_colour);
    Folder pictures;
    const std::string input = pictures.file("plan.png");
    ASSERT_TRUE(WritePicture(input, Format::Png, 60, 40, Squares()));
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    const mode_t saved_umask = umask(022);
    std::map<std::string, mode_t> modes;
    // While the bitmap is read for tracing, every temporary exists.
    SetStageHookForTesting([&](const char* stage) {
      if (std::string(stage) != "read") return;
      for (const std::string& name : pictures.listing()) {
        struct stat info {};
        if (name != "plan.png" && stat(pictures.file(name).c_str(), &info) == 0) modes[name] = info.st_mode & 0777;
      }
    });
    const ConversionResult r = ConvertImage(input, pictures.file("plan.dxf"), Options(ignore_colour), nullptr);
    SetStageHookForTesting(nullptr);
    umask(saved_umask);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(modes.size(), ignore_colour ? 2u : 1u);
    for (const auto& [name, mode] : modes) EXPECT_EQ(mode, 0600u) << name;
    // The drawing is a new file like any other.
    struct stat drawing {};
    ASSERT_EQ(stat(pictures.file("plan.dxf").c_str(), &drawing), 0);
    EXPECT_EQ(drawing.st_mode & 0777, 0644u);
  }
}

// A temporary is written in the very file that reserved its name: the same file (its inode) from
// the stage after its reservation to the last, never a file renamed over it, and owner-only all
// along, in one piece and in strips, with and without the black-and-white copy; they all go at
// the end, and when the conversion fails after they were written.
TEST_F(ConvertFilesTest, TemporariesAreWrittenInTheFilesThatReservedTheirNames) {
  struct Case {
    const char* name;
    int ignore_colour;
    bool strips;
    bool fails;  // memory runs short once the tracing starts
    size_t temporaries;
  };
  const Case cases[] = {
      {"one piece, black-and-white copy", 1, false, false, 2},
      {"one piece, colour", 0, false, false, 1},
      {"strips, black-and-white copy", 1, true, false, 2},
      {"strips, colour", 0, true, false, 2},
      {"one piece, failing while traced", 1, false, true, 2},
      {"strips, failing while traced", 0, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder pictures;
    const std::string input = pictures.file("plan.png"), output = pictures.file("plan.dxf");
    ASSERT_TRUE(WritePicture(input, Format::Png, 90, 64, Squares()));
    SetStripPixelThresholdForTesting(c.strips ? 1000 : 0);
    struct Seen {
      ino_t inode;
      int stages;  // stages it was seen at
      bool written;
    };
    std::map<std::string, Seen> seen;
    std::vector<std::string> faults;
    SetStageHookForTesting([&](const char* stage) {
      if (c.fails && std::string(stage) == "trace") SetAvailableMemoryHookForTesting([] { return int64_t{0}; });
      for (const std::string& name : pictures.listing()) {
        if (name == "plan.png" || name == "plan.dxf" || name.rfind(".plan.dxf.", 0) == 0) continue;
        struct stat info {};
        if (lstat(pictures.file(name).c_str(), &info) != 0) continue;
        if ((info.st_mode & 0777) != 0600 || !S_ISREG(info.st_mode))
          faults.push_back(name + " at " + stage + ": mode " + std::to_string(info.st_mode & 07777));
        auto [at, fresh] = seen.try_emplace(name, Seen{info.st_ino, 0, false});
        if (!fresh && at->second.inode != info.st_ino) faults.push_back(name + " replaced before " + stage);
        ++at->second.stages;
        at->second.written = at->second.written || info.st_size > 0;
      }
    });
    const ConversionResult r = ConvertImage(input, output, Options(c.ignore_colour), nullptr);
    SetStageHookForTesting(nullptr);
    SetAvailableMemoryHookForTesting(nullptr);
    SetStripPixelThresholdForTesting(0);
    if (c.fails) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message.rfind(res::load_string(res::kIdsNoMemory), 0), 0u) << r.message;
    } else {
      ASSERT_TRUE(r.ok) << r.message;
    }
    EXPECT_TRUE(faults.empty()) << faults.front();
    ASSERT_EQ(seen.size(), c.temporaries);
    for (const auto& [name, s] : seen) {
      EXPECT_GE(s.stages, 2) << name;  // seen once it was reserved, and again after it was written
      EXPECT_TRUE(s.written) << name;
    }
    const std::set<std::string> left = c.fails ? std::set<std::string>{"plan.png"} : std::set<std::string>{"plan.png", "plan.dxf"};
    EXPECT_EQ(pictures.listing(), left);
  }
}

TEST_F(ConvertFilesTest, AReplacedDrawingKeepsOwnerGroupAndModeAndHardLinksKeepTheOldOne) {
  Folder pictures;
  const std::string input = pictures.file("plan.png"), output = pictures.file("plan.dxf");
  ASSERT_TRUE(WritePicture(input, Format::Png, 60, 40, Squares()));
  WriteText(output, "old\n");
  ASSERT_EQ(chmod(output.c_str(), 0640), 0);
  ASSERT_EQ(link(output.c_str(), pictures.file("other name.dxf").c_str()), 0);
  // Root hands the file to another user; anyone else keeps their own and picks a group of theirs.
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (geteuid() == 0) {
    owner = 65534;
    group = 65534;
  } else {
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i)
      if (groups[i] != getegid()) group = groups[i];
  }
  ASSERT_EQ(chown(output.c_str(), owner, group), 0);
  const ConversionResult r = ConvertImage(input, output, Options(1), nullptr);
  ASSERT_TRUE(r.ok) << r.message;
  struct stat replaced {};
  ASSERT_EQ(stat(output.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_uid, owner);
  EXPECT_EQ(replaced.st_gid, group);
  EXPECT_EQ(replaced.st_mode & 0777, 0640u);
  EXPECT_NE(Slurp(output), "old\n");
  // The new drawing is a file of its own: the other name still holds the old one.
  EXPECT_EQ(Slurp(pictures.file("other name.dxf")), "old\n");
}

TEST_F(ConvertFilesTest, AFullDiskBesideThePictureSendsTheTemporariesToTheTemporaryFolder) {
  for (int ignore_colour : {1, 0}) {
    SCOPED_TRACE(ignore_colour);
    Folder pictures, temporary, drawings;
    const ChildResult r = InChild([&]() -> std::pair<int, std::string> {
      // A small file system of its own over the picture's folder, in a mount namespace of this
      // process: room for the picture, not for its flattened copy.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", pictures.file("").c_str(), "tmpfs", 0, "size=64k") != 0)
        return {77, "cannot mount"};
      const std::string input = pictures.file("plan.png");
      if (!WritePicture(input, Format::Png, 300, 200, Squares())) return {2, "no picture"};
      setenv("TMPDIR", temporary.file("").c_str(), 1);
      std::string traced;
      SetTracedFileHookForTesting([&](const std::string& path, int) { traced = path; });
      const auto [ok, message] = Converted(input, drawings.file("plan.dxf"), ignore_colour);
      SetTracedFileHookForTesting(nullptr);
      if (!ok) return {0, message};
      if (traced.rfind(temporary.file(""), 0) != 0) return {0, "traced " + traced};
      if (!temporary.listing().empty()) return {0, "left in the temporary folder: " + *temporary.listing().begin()};
      if (pictures.listing() != std::set<std::string>{"plan.png"}) return {0, "left beside the picture"};
      return {1, ""};
    });
    if (r.exit_code == 77) GTEST_SKIP() << "no way to mount a small file system here";
    EXPECT_TRUE(r.ok) << r.message;
  }
}

// A folder path of exactly `length` bytes (without a trailing '/') under `base`, made of folders of
// at most 200 bytes.
std::string FolderOfLength(const std::string& base, size_t length) {
  std::string path = base;
  std::filesystem::create_directories(path);
  while (path.size() < length) {
    const size_t remaining = length - path.size();
    size_t name = remaining - 1;  // the last one
    if (name > 200) name = remaining - 201 >= 2 ? 200 : 100;  // leaving room for one more
    path += "/" + std::string(name, 'd');
    std::filesystem::create_directory(path);
  }
  return path;
}

TEST_F(ConvertFilesTest, PathsOfTheLongestLengthsAllowedConvert) {
  Folder base, temporary;
  setenv("TMPDIR", temporary.file("").c_str(), 1);
  // The file name "p.png" or "o.dxf" after a folder of the length that gives the path its length.
  const struct {
    size_t input, output;
  } lengths[] = {{4085, 4082}, {4088, 4090}, {4094, 4095}, {4090, 4093}, {4094, 4084}};
  for (const auto& l : lengths) {
    for (int ignore_colour : {1, 0}) {
      SCOPED_TRACE(std::to_string(l.input) + " " + std::to_string(l.output) + " " + std::to_string(ignore_colour));
      const std::string in_folder = FolderOfLength(base.file("i"), l.input - 6);
      const std::string out_folder = FolderOfLength(base.file("o"), l.output - 6);
      const std::string input = in_folder + "/p.png", output = out_folder + "/o.dxf";
      ASSERT_EQ(input.size(), l.input);
      ASSERT_EQ(output.size(), l.output);
      ASSERT_TRUE(WritePicture(input, Format::Png, 40, 30, Squares()));
      WriteText(output, "old\n");  // replaced, through a temporary beside it
      const ConversionResult r = ConvertImage(input, output, Options(ignore_colour), nullptr);
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_NE(Slurp(output), "old\n");
      size_t beside_input = 0, beside_output = 0;
      for (const auto& e : std::filesystem::directory_iterator(in_folder)) beside_input += e.path().filename() != "p.png";
      for (const auto& e : std::filesystem::directory_iterator(out_folder)) beside_output += e.path().filename() != "o.dxf";
      EXPECT_EQ(beside_input, 0u);
      EXPECT_EQ(beside_output, 0u);
      EXPECT_TRUE(temporary.listing().empty());
      std::filesystem::remove_all(base.file("i"));
      std::filesystem::remove_all(base.file("o"));
    }
  }
  unsetenv("TMPDIR");
}

TEST_F(ConvertFilesTest, APictureTheUserMayNotReadIsToldSo) {
  Folder pictures;
  const std::string input = pictures.file("plan.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, 40, 30, Squares()));
  ASSERT_EQ(chmod(input.c_str(), 0), 0);
  const ChildResult r = InChild([&]() -> std::pair<int, std::string> {
    // The superuser reads any file: the conversion runs as another user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return {77, ""};
    return Converted(input, pictures.file("plan.dxf"), 1);
  });
  if (r.exit_code == 77) GTEST_SKIP() << "cannot become another user";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind(res::load_string(res::kIdsPictureUnreadable), 0), 0u) << r.message;
  EXPECT_NE(r.message.find(std::strerror(EACCES)), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find("not a picture"), std::string::npos) << r.message;
}

TEST_F(ConvertFilesTest, PixelsMemoryCannotHoldAreToldAsMemoryRunningOut) {
#ifdef LINNET_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
#else
  Folder folder;
  // A flattened bitmap of 5000 x 5000 pixels, as the conversion writes one: 100 MB on disk, 75 MB
  // for the tracer. That is more than one heap of a thread's malloc arena can hold (64 MB), so no
  // room an earlier conversion's worker thread left reserved can take it under the limit.
  const std::string bitmap = folder.file("plan1.bmp");
  imaging::BmpLayout layout;
  layout.width = 5000;
  layout.height = 5000;
  layout.bits_per_pixel = 32;
  ASSERT_TRUE(imaging::WriteBmp(bitmap, layout, [](uint32_t row, uint8_t* bytes) {
    std::memset(bytes, row % 7 ? 255 : 0, 5000 * 4);
    return true;
  }));
  const ChildResult r = InChild([&]() -> std::pair<int, std::string> {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (16l << 20));
    const struct rlimit rl {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) return {77, ""};
    std::string error;
    TraceBitmap* read = ReadBitmapForTracing(bitmap, &error);
    if (read) {
      bitmap_free(read);
      return {1, "read"};
    }
    return {0, error};
  });
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("not enough memory"), std::string::npos) << r.message;
#endif
}

}  // namespace
