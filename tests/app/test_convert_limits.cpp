// Memory running out: under an address-space limit (set in a child process, at several sizes) a
// conversion either succeeds with the whole drawing, as without the limit, or fails with the
// message that memory ran out; it never ends the process, and never passes a partial drawing off
// as a result.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/convert.h"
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
// whose address space is limited to what it holds at the start plus `extra_mb` (none: no limit).
Outcome ConvertInChild(const std::string& input, const std::string& output, int centerline, long extra_mb,
                       const std::string& result_file) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string spec = input + "\n" + output + "\n" + std::to_string(centerline) + "\n" +
                             std::to_string(extra_mb) + "\n" + result_file;
    setenv("LINNET_MEMORY_CHILD", spec.c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    char filter[] = "--gtest_filter=ConvertUnderMemoryLimits.Child";
    char name[] = "app_tests";
    char* argv[] = {name, filter, nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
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
  ConversionOptions options;
  options.m_bIgnoreColor = 0;
  options.m_bCenterline = std::stoi(parts[2]);
  options.m_nFileTypeSelection = 1;
  const long extra_mb = std::stol(parts[3]);
  if (extra_mb > 0) {
    const rlim_t limit = static_cast<rlim_t>(VirtualBytes() + (extra_mb << 20));
    struct rlimit rl {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
  }
  const Outcome o = Summary(ConvertImage(parts[0], parts[1], options, nullptr));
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
  // Small tiles of many colours: thousands of paths and layers.
  ASSERT_TRUE(WritePicture(input, Format::Png, 600, 400, [](unsigned x, unsigned y) -> Rgba {
    const unsigned tile = (x / 6) * 131 + (y / 5) * 71;
    return {static_cast<uint8_t>(tile * 37), static_cast<uint8_t>(tile * 11), static_cast<uint8_t>(tile * 5), 255};
  }));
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
      const Outcome o = ConvertInChild(input, folder.file("limited.dxf"), centerline, extra_mb, result_file);
      ASSERT_TRUE(o.died.empty()) << o.died;
      if (o.ok) {
        EXPECT_EQ(o.polylines, whole.polylines);
        EXPECT_EQ(o.vertices, whole.vertices);
      } else {
        ++failed;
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

}  // namespace
