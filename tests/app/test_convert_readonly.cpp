// A picture in a folder that cannot be written converts with its temporaries in the user's
// temporary folder, and leaves nothing there or beside it.
//
// The folder is made read-only by a read-only bind mount in a mount namespace of a child process
// of its own (mode bits do not stop root); without the right to mount, a user other than root gets
// a folder without write permission instead.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/convert.h"
#include "test_convert_fixtures.h"

namespace {

using namespace convert_test;

// Makes `folder` read-only for this process alone. False when neither way is open.
bool MakeReadOnly(const std::string& folder) {
  if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
    return true;
  return geteuid() != 0 && chmod(folder.c_str(), 0555) == 0;
}

// The checks, run in the child; a failure is printed and ends the child with code 1.
int ConvertInReadOnlyFolder(const Folder& pictures, const Folder& temporary, const Folder& drawings,
                            int ignore_colour) {
  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
  };
  const std::string input = pictures.file("plan.png");
  if (!MakeReadOnly(pictures.file(""))) return 77;
  if (std::FILE* probe = std::fopen(pictures.file("probe").c_str(), "wb")) {
    std::fclose(probe);
    return fail("the folder is still writable");
  }
  setenv("TMPDIR", temporary.file("").c_str(), 1);
  std::string traced;
  SetTracedFileHookForTesting([&](const std::string& path, int) { traced = path; });
  ConversionOptions options;
  options.m_bCenterline = 0;
  options.m_bIgnoreColor = ignore_colour;
  options.m_nFileTypeSelection = 1;
  const ConversionResult result = ConvertImage(input, drawings.file("plan.dxf"), options, nullptr);
  SetTracedFileHookForTesting(nullptr);
  if (!result.ok) return fail("the conversion failed: " + result.message);
  if (!result.database || EntityCount(*result.database) == 0) return fail("the drawing is empty");
  if (traced.rfind(temporary.file(""), 0) != 0) return fail("traced " + traced + ", not in the temporary folder");
  if (!temporary.listing().empty()) return fail("left in the temporary folder: " + *temporary.listing().begin());
  if (pictures.listing() != std::set<std::string>{"plan.png"}) return fail("the picture's folder changed");
  if (drawings.listing() != std::set<std::string>{"plan.dxf"}) return fail("the drawing's folder holds more");
  return 0;
}

class ConvertReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDrawingKit(); }
};

TEST_F(ConvertReadOnlyTest, APictureInAReadOnlyFolderConvertsWithItsTemporariesInTheTemporaryFolder) {
  for (int ignore_colour : {1, 0}) {
    Folder pictures, temporary, drawings;
    ASSERT_TRUE(WritePicture(pictures.file("plan.png"), Format::Png, 40, 30, [](unsigned x, unsigned y) -> Rgba {
      return x > 8 && x < 30 && y > 5 && y < 20 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    }));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ConvertInReadOnlyFolder(pictures, temporary, drawings, ignore_colour));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    chmod(pictures.file("").c_str(), 0755);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no way to make a folder read-only here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (ignore_colour ? "with" : "without") << " the black-and-white copy";
  }
}

}  // namespace
