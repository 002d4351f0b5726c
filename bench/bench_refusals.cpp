// Pictures that lie about themselves, converted through the driver: icons declaring a huge
// picture over a few kilobytes, with a directory of 65,535 entries or with too little data, and a
// JPEG whose coded data was zeroed; each beside the whole picture it was made from. Every
// conversion runs in a process of its own, so that the wall time and peak memory printed are that
// conversion's alone (start-up included). A refusal should cost no more than a small picture's
// conversion: well under a second and 100 MB.
//
//   bench_refusals
#include <FreeImage.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "bench/child_run.h"

namespace {

struct Report {
  int ok = 0;
  double seconds = 0;
  char message[400] = {};
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string& set_le32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  return b;
}

// A square or photograph-like picture saved by FreeImage.
std::string saved(FREE_IMAGE_FORMAT format, unsigned width, unsigned height, int flags, const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), format == FIF_ICO ? 32 : 24);
  const unsigned step = format == FIF_ICO ? 4 : 3;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, int(y));
    for (unsigned x = 0; x < width; ++x) {
      BYTE* p = row + x * step;
      p[FI_RGBA_RED] = BYTE(128 + 100 * std::sin(x * 0.11) * std::cos(y * 0.07));
      p[FI_RGBA_GREEN] = BYTE((x * 3 + y * 2) % 256);
      p[FI_RGBA_BLUE] = BYTE((x * y / 7 + y) % 256);
      if (step == 4) p[FI_RGBA_ALPHA] = 255;
    }
  }
  const bool ok = FreeImage_Save(format, bitmap, path.c_str(), flags) != 0;
  FreeImage_Unload(bitmap);
  return ok ? slurp(path) : std::string();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_refusals_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  const auto file = [&](const std::string& name) { return (folder / name).string(); };

  const std::string icon = saved(FIF_ICO, 64, 64, 0, file("whole.ico"));
  const std::string jpeg = saved(FIF_JPEG, 240, 184, 90, file("whole.jpg"));
  if (icon.empty() || jpeg.empty()) {
    std::fprintf(stderr, "the pictures could not be made\n");
    return 1;
  }
  // 30000 x 60000 rows (twice 30000) of 32 bits over 4000 zero bytes: 4,062 bytes in all.
  std::string huge = icon.substr(0, 22 + 40);
  set_le32(huge, 22 + 4, 30000);
  set_le32(huge, 22 + 8, 60000);
  huge.resize(4062, '\0');
  set_le32(huge, 14, 4062 - 22);
  spit(file("huge.ico"), huge);
  std::string many = icon;
  many[4] = many[5] = '\xFF';
  spit(file("many.ico"), many);
  std::string little = icon.substr(0, 22 + 100);
  set_le32(little, 14, 100);
  spit(file("little.ico"), little);
  spit(file("cut.ico"), icon.substr(0, 557));
  std::string zeroed = jpeg;
  const size_t sos = zeroed.find("\xFF\xDA");
  zeroed.replace(sos + (zeroed.size() - sos) / 3, 512, std::string(512, '\0'));
  spit(file("zeroed.jpg"), zeroed);

  const struct {
    const char* name;
    const char* picture;
  } cases[] = {
      {"64 x 64 icon, whole", "whole.ico"},
      {"icon declaring 30000 x 60000 over 4000 bytes", "huge.ico"},
      {"icon directory claiming 65535 icons", "many.ico"},
      {"icon of 100 bytes of data for 64 x 64", "little.ico"},
      {"icon cut at 557 bytes", "cut.ico"},
      {"240 x 184 jpeg, whole", "whole.jpg"},
      {"jpeg with 512 zeros over its scan", "zeroed.jpg"},
  };
  std::printf("%-48s %8s %10s  %s\n", "picture", "wall s", "peak MiB", "result");
  for (const auto& c : cases) {
    Report report;
    const bench::ChildEnd end = bench::run_in_child(report, [&](Report& r) {
      static COpendwg services;
      RegisterKitModules();
      InitializeDrawingKit(&services);
      ConversionOptions options;
      options.m_nFileTypeSelection = 1;
      const double start = bench::now_seconds();
      const ConversionResult result = ConvertImage(file(c.picture), file("out.dxf"), options, nullptr);
      r.seconds = bench::now_seconds() - start;
      r.ok = result.ok ? 1 : 0;
      std::string said = result.message;
      for (char& ch : said)
        if (ch == '\n') ch = ' ';
      std::snprintf(r.message, sizeof r.message, "%s", said.c_str());
    });
    std::printf("%-48s %8.3f %10.1f  %s\n", c.name, end.wall, end.peak_kib / 1024.0,
                !end.ok ? end.why.c_str() : report.ok ? "converted" : report.message);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
