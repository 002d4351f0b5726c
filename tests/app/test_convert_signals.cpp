// SIGTERM during a conversion (while the picture is flattened, while it is traced, while the
// drawing is saved) ends the process as SIGTERM does, and leaves none of the conversion's
// temporary files behind. The conversion runs in a child process; the parent sends the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "app/convert.h"
#include "test_convert_fixtures.h"

namespace {

using namespace convert_test;

enum class Stage { Flattening, Tracing, Saving };

// True once a name in the folder satisfies the test; false after 30 seconds.
bool WaitFor(const Folder& folder, const std::function<bool(const std::string&)>& test) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder.file("")), ignored))
      if (test(entry.path().filename().string())) return true;
  }
  return false;
}

TEST(ConvertSignals, TerminationDuringEachStageLeavesNoTemporaryFile) {
  EnsureDrawingKit();
  for (Stage stage : {Stage::Flattening, Stage::Tracing, Stage::Saving}) {
    SCOPED_TRACE(static_cast<int>(stage));
    Folder folder;
    const std::string input = folder.file("big.png");
    // Many small squares on a large page: flattening, tracing and saving all take a while.
    ASSERT_TRUE(WritePicture(input, Format::Png, 4000, 3000, [](unsigned x, unsigned y) -> Rgba {
      const bool in = x % 16 >= 4 && x % 16 < 12 && y % 16 >= 4 && y % 16 < 12;
      return in ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    }));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int tell = fds[1];
      SetTracedFileHookForTesting([tell](const std::string&, int) {
        if (write(tell, "t", 1) < 0) _exit(4);
      });
      // The flattened bitmap's name is taken and its writing starts: a signal now comes while the
      // picture is flattened (a folder watched from outside can miss so short a stage).
      SetStageHookForTesting([tell](const char* name) {
        if (std::string(name) == "flatten" && write(tell, "f", 1) < 0) _exit(4);
      });
      ConversionOptions options;
      options.m_bIgnoreColor = 0;
      options.m_bCenterline = 0;
      options.m_nFileTypeSelection = 1;
      const ConversionResult r = ConvertImage(input, folder.file("big.dxf"), options, nullptr);
      _exit(r.ok ? 0 : 2);
    }
    close(fds[1]);
    bool reached = false;
    switch (stage) {
      case Stage::Flattening: {
        char c = 0;
        reached = read(fds[0], &c, 1) == 1 && c == 'f';
        break;
      }
      case Stage::Tracing: {
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != 't') {
        }
        reached = c == 't';
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
      }
      case Stage::Saving:  // the kit's hidden file beside the drawing
        reached = WaitFor(folder, [](const std::string& n) { return n.rfind(".big.dxf.", 0) == 0; });
        break;
    }
    close(fds[0]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before the signal came";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.png"}));
  }
}

}  // namespace
