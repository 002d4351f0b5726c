// Memory running out: under an address-space limit (set in a child process, at several sizes) a
// conversion either succeeds with the whole drawing, as without the limit, or fails with the
// message that memory ran out; it never ends the process, and never passes a partial drawing off
// as a result.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert.h"
#include "fresh_process.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"
#include "test_convert_fixtures.h"

namespace {

using namespace convert_test;

struct Outcome {
  bool ok = false;
  long polylines = -1;
  long vertices = -1;
  std::string message;
  std::string died;  // how the child ended, when not by itself
};

Outcome Summary(const ConversionResult& r) {
  Outcome o;
  o.ok = r.ok;
  o.message = r.message;
  if (r.ok && r.database) {
    o.polylines = 0;
    o.vertices = 0;
    for (const kit::Polyline* p : Polylines(*r.database)) {
      ++o.polylines;
      o.vertices += static_cast<long>(p->vertices.size());
    }
  }
  return o;
}

long VirtualBytes() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

#ifndef LINNET_UNDER_ASAN
// The conversion in a fresh process (this test program run again for the Child test below),
// whose address space is limited to what it holds right before the conversion plus `extra_kb`
// (0: no limit; less than nothing: less than it holds, so that only room already mapped serves).
Outcome ConvertInChild(const std::string& input, const std::string& output, int centerline, long extra_kb,
                       const std::string& result_file) {
  const std::string spec = input + "\n" + output + "\n" + std::to_string(centerline) + "\n" + std::to_string(extra_kb) +
                           "\n" + result_file;
  const int status = test_support::run_in_fresh_process("ConvertUnderMemoryLimits.Child", "LINNET_MEMORY_CHILD", spec);
  Outcome o;
  if (status == -1) {
    o.died = "not started";
    return o;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    o.died = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status));
    return o;
  }
  const std::string text = Slurp(result_file);
  int ok = 0;
  if (std::sscanf(text.c_str(), "%d %ld %ld", &ok, &o.polylines, &o.vertices) != 3) o.died = "no result";
  o.ok = ok != 0;
  o.message = text.substr(text.find('\n') + 1);
  std::remove(result_file.c_str());
  return o;
}

// True when a run under a limit gave the whole drawing, as the run without it did; else counts
// the failure, for the caller to check its message.
bool ExpectTheWholeDrawing(const Outcome& o, const Outcome& whole, int& failed) {
  if (!o.ok) {
    ++failed;
    return false;
  }
  EXPECT_EQ(o.polylines, whole.polylines);
  EXPECT_EQ(o.vertices, whole.vertices);
  return true;
}

// Small tiles of many colours, 6 x 5 pixels each: thousands of paths and layers.
bool WriteTiles(const std::string& path, unsigned width, unsigned height, Format format = Format::Png) {
  return WritePicture(path, format, width, height, [](unsigned x, unsigned y) -> Rgba {
    const unsigned tile = (x / 6) * 131 + (y / 5) * 71;
    return {static_cast<uint8_t>(tile * 37), static_cast<uint8_t>(tile * 11), static_cast<uint8_t>(tile * 5), 255};
  });
}
#endif

// The child's side: runs only when the test above starts it.
TEST(ConvertUnderMemoryLimits, Child) {
  const char* spec = std::getenv("LINNET_MEMORY_CHILD");
  if (spec == nullptr) GTEST_SKIP() << "run by GivesTheWholeDrawingOrTheMemoryMessage";
  std::vector<std::string> parts;
  std::string rest = spec;
  for (size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) parts.push_back(rest.substr(0, at));
  parts.push_back(rest);
  ASSERT_EQ(parts.size(), 5u);
  EnsureDrawingKit();
  // The language of the messages is settled before the limit, as the program settles it at its
  // start: the toolkit's language table, built on the first look-up, is no step of a conversion,
  // and the toolkit ends the process when memory runs out while it builds it.
  platform::settle_resource_language();
  ConversionOptions options;
  options.m_bIgnoreColor = 0;
  options.m_bCenterline = std::stoi(parts[2]);
  options.m_nFileTypeSelection = 1;
  const long extra_kb = std::stol(parts[3]);
  struct rlimit unlimited {};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &unlimited), 0);
  if (extra_kb != 0) {
    test_support::map_stack();
    const rlim_t limit = static_cast<rlim_t>(VirtualBytes() + extra_kb * 1024);
    struct rlimit rl {limit, unlimited.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
  }
  ConversionResult converted = ConvertImage(parts[0], parts[1], options, nullptr);
  // Only the conversion runs under the limit: the report of its outcome has the room it needs.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &unlimited), 0);
  const Outcome o = Summary(converted);
  char head[64];
  std::snprintf(head, sizeof head, "%d %ld %ld\n", o.ok ? 1 : 0, o.polylines, o.vertices);
  WriteText(parts[4], head + o.message);
  _exit(0);
}

TEST(ConvertUnderMemoryLimits, GivesTheWholeDrawingOrTheMemoryMessage) {
#ifdef LINNET_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
#else
  EnsureDrawingKit();
  Folder folder;
  const std::string input = folder.file("tiles.png");
  ASSERT_TRUE(WriteTiles(input, 600, 400));
  for (int centerline : {0, 1}) {
    SCOPED_TRACE(centerline ? "centerline" : "outline");
    const std::string result_file = folder.file("result.txt");
    const Outcome whole = ConvertInChild(input, folder.file("whole.dxf"), centerline, 0, result_file);
    ASSERT_TRUE(whole.died.empty()) << whole.died;
    ASSERT_TRUE(whole.ok) << whole.message;
    ASSERT_GT(whole.polylines, 1000);
    int failed = 0;
    for (long extra_mb : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 24, 48, 96, 400}) {
      SCOPED_TRACE(extra_mb);
      const Outcome o = ConvertInChild(input, folder.file("limited.dxf"), centerline, extra_mb * 1024, result_file);
      ASSERT_TRUE(o.died.empty()) << o.died;
      if (!ExpectTheWholeDrawing(o, whole, failed)) {
        EXPECT_NE(o.message.find("not enough memory"), std::string::npos) << o.message;
        EXPECT_EQ(o.message.find("bad_alloc"), std::string::npos) << o.message;
      }
    }
    // The smallest limits are too small for the work.
    EXPECT_GT(failed, 0);
    // Nothing is left behind by the failures (the drawings of the successes stay).
    for (const std::string& name : folder.listing())
      EXPECT_TRUE(name == "tiles.png" || name == "whole.dxf" || name == "limited.dxf") << name;
  }
#endif
}

// Memory may run out at any step, the first ones included (the tracing options, the progress's
// watcher thread; the language of the messages is settled before, as at the program's start):
// the limits start below what the process holds when the conversion starts, so that only memory
// mapped before then serves, and rise in steps of 128 KB through the conversion's first
// allocations. The decoders of a PNG and of an LZW-coded TIFF each meet the limit somewhere on the way
// (FreeImage's codecs, libpng, zlib, libtiff's code table): that is memory, never a damaged picture.
TEST(ConvertUnderMemoryLimits, FromItsFirstStepTheWholeDrawingOrTheMemoryMessage) {
#ifdef LINNET_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
#else
  EnsureDrawingKit();
  for (Format format : {Format::Png, Format::Tiff}) {
    SCOPED_TRACE(Extension(format));
    Folder folder;
    const std::string name = std::string("tiles.") + Extension(format);
    const std::string input = folder.file(name);
    ASSERT_TRUE(WriteTiles(input, 240, 160, format));
    const std::string result_file = folder.file("result.txt");
    const Outcome whole = ConvertInChild(input, folder.file("whole.dxf"), 0, 0, result_file);
    ASSERT_TRUE(whole.died.empty()) << whole.died;
    ASSERT_TRUE(whole.ok) << whole.message;
    int failed = 0;
    for (long extra_kb = -1024; extra_kb <= 4096; extra_kb += 128) {
      if (extra_kb == 0) continue;  // no limit at all
      SCOPED_TRACE(extra_kb);
      const Outcome o = ConvertInChild(input, folder.file("limited.dxf"), 0, extra_kb, result_file);
      ASSERT_TRUE(o.died.empty()) << o.died;
      if (!ExpectTheWholeDrawing(o, whole, failed)) {
        EXPECT_EQ(o.message.rfind(res::load_string(res::kIdsNoMemory), 0), 0u) << o.message;
        EXPECT_EQ(o.message.find("damaged"), std::string::npos) << o.message;
      }
    }
    // The limits below what the process held are too small for any conversion.
    EXPECT_GE(failed, 4);
    for (const std::string& left : folder.listing())
      EXPECT_TRUE(left == name || left == "whole.dxf" || left == "limited.dxf") << left;
  }
#endif
}

// What the conversion's memory watch sees, from files made in the test in the shape the system
// gives them: the machine's available memory, and the limits of the control groups above the
// process in version 1 and version 2 hierarchies, mounted anywhere.
TEST(AvailableMemory, TheLeastOfTheMachineAndEveryLimitingGroupAbove) {
  constexpr uint64_t GiB = uint64_t{1} << 30, MiB = uint64_t{1} << 20;
  struct Group {
    std::string folder;  // below the test's folder
    std::vector<std::pair<std::string, std::string>> files;
  };
  struct Case {
    const char* name;
    std::string cgroups;  // as /proc/self/cgroup
    std::string mounts;   // as /proc/self/mountinfo, with @ for the test's folder
    std::vector<Group> groups;
    uint64_t expected;
  };
  const std::string v1_mount = "35 31 0:32 / @/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string v2_mount = "41 31 0:38 / @/unified rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
  const auto v1 = [](const std::string& limit, const std::string& usage, const std::string& inactive) {
    return std::vector<std::pair<std::string, std::string>>{
        {"memory.limit_in_bytes", limit + "\n"},
        {"memory.usage_in_bytes", usage + "\n"},
        {"memory.stat", "cache 1\ninactive_file 2\ntotal_inactive_file " + inactive + "\n"}};
  };
  const auto v2 = [](const std::string& most, const std::string& current, const std::string& inactive) {
    return std::vector<std::pair<std::string, std::string>>{
        {"memory.max", most + "\n"}, {"memory.current", current + "\n"}, {"memory.stat", "anon 5\ninactive_file " + inactive + "\n"}};
  };
  const std::string unlimited = "9223372036854771712";
  const std::vector<Case> cases = {
      {"no group limits", "4:memory:/job\n0::/\n", v1_mount,
       {{"memory/job", v1(unlimited, std::to_string(3 * GiB), "0")}}, 20 * GiB},
      {"a version 1 group's limit, less its unused file pages", "9:name=systemd:/\n4:memory:/job\n0::/\n",
       "31 22 0:28 / @ rw - tmpfs tmpfs rw\n" + v1_mount,
       {{"memory/job", v1(std::to_string(8 * GiB), std::to_string(7 * GiB), std::to_string(GiB / 2))}},
       GiB + GiB / 2},
      {"a version 1 group above, nearly full", "5:cpu,memory:/batch/job\n", "35 31 0:32 / @/memory rw - cgroup cgroup rw,cpu,memory\n",
       {{"memory/batch/job", v1(unlimited, std::to_string(GiB), "0")},
        {"memory/batch", v1(std::to_string(2 * GiB), std::to_string(2 * GiB - 100 * MiB), "0")}},
       100 * MiB},
      {"a version 2 group, its parent without limit", "0::/user/app\n", v2_mount,
       {{"unified/user/app", v2(std::to_string(3 * GiB), std::to_string(2 * GiB), std::to_string(GiB))},
        {"unified/user", v2("max", std::to_string(5 * GiB), "0")}},
       2 * GiB},
      {"a version 2 mount showing a group of its own at its root", "0::/docker/abc/sub\n",
       "50 40 0:40 /docker/abc @/fs rw - cgroup2 cgroup2 rw\n",
       {{"fs/sub", v2(std::to_string(GiB), std::to_string(GiB / 4), "0")}}, 3 * GiB / 4},
      {"a group holding more than its limit", "4:memory:/job\n", v1_mount,
       {{"memory/job", v1(std::to_string(GiB), std::to_string(GiB + 4096), "0")}}, 0},
      {"a version 1 hierarchy without the memory controller", "3:cpu:/job\n",
       "32 31 0:29 / @/cpu rw - cgroup cgroup rw,cpu\n", {{"cpu/job", v1(std::to_string(GiB), "0", "0")}}, 20 * GiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string root = folder.file("sys");
    MemorySources sources;
    sources.meminfo = folder.file("meminfo");
    sources.cgroups = folder.file("cgroup");
    sources.mounts = folder.file("mountinfo");
    WriteText(sources.meminfo, "MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:   " +
                                   std::to_string(20 * GiB / 1024) + " kB\n");
    WriteText(sources.cgroups, c.cgroups);
    std::string mounts = c.mounts;
    for (size_t at; (at = mounts.find('@')) != std::string::npos;) mounts.replace(at, 1, root);
    WriteText(sources.mounts, mounts);
    for (const Group& g : c.groups) {
      std::filesystem::create_directories(root + "/" + g.folder);
      for (const auto& [name, text] : g.files) WriteText(root + "/" + g.folder + "/" + name, text);
    }
    EXPECT_EQ(AvailableMemoryFrom(sources), c.expected);
  }
}

}  // namespace
