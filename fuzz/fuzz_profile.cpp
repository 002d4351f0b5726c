// Feeds arbitrary bytes to the profile reader through a file, then reads entries of every kind.
#include "fuzz/fuzz_file.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_profile", ".ini");
  if (!write_fuzz_file(path, data, size)) return 0;
  platform::Profile profile(path);
  volatile int sink = profile.get_int("options", "Enable Double Buffer", 1);
  for (const char* entry : {"1011", "0", "x"}) {
    if (auto bytes = profile.get_binary("ListCtrls", entry)) sink = sink + (*bytes)[bytes->size() - 1];
    sink = sink + static_cast<int>(profile.get_string("ListCtrls", entry, "").size());
  }
  (void)sink;
  return 0;
}
