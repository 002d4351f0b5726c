// Feeds arbitrary bytes to the profile reader through a file, then reads entries of every kind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/profile.h"

static std::string fuzz_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_profile_" + std::to_string(getpid()) + ".ini";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  platform::Profile profile(path);
  volatile int sink = profile.get_int("options", "Enable Double Buffer", 1);
  for (const char* entry : {"1011", "0", "x"}) {
    if (auto bytes = profile.get_binary("ListCtrls", entry)) sink = sink + (*bytes)[bytes->size() - 1];
    sink = sink + static_cast<int>(profile.get_string("ListCtrls", entry, "").size());
  }
  (void)sink;
  return 0;
}
