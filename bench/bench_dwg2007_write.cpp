// Writing the drawing of one million polyline vertices of the DXF benchmark as AC1021 (R2007),
// DXF and DWG in the same run, the steps of a DWG save in every version (the model, the objects),
// the DWG's encoding and layout without the save around them, and the AC1021 file structure
// alone (compression, Reed-Solomon coding, maps) over its objects.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kit/database.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/write/r2007_sections.h"
#include "kit/save.h"

#include "million_vertex_drawing.h"

namespace {

const kit::Database& drawing() {
  static const auto db = make_drawing();
  return *db;
}

void write(benchmark::State& state, kit::FileType type, const char* name) {
  const std::string path = out_path(name);
  for (auto _ : state) {
    try {
      kit::save(drawing(), path, type, kit::Version::AC1021);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const auto size = std::filesystem::file_size(path);
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
  std::filesystem::remove(path);
}

void BM_Ac1021DxfWrite(benchmark::State& state) { write(state, kit::FileType::Dxf, "linnet_bench_2007.dxf"); }
BENCHMARK(BM_Ac1021DxfWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ac1021DwgWrite(benchmark::State& state) { write(state, kit::FileType::Dwg, "linnet_bench_2007.dwg"); }
BENCHMARK(BM_Ac1021DwgWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The steps of a DWG save in each version: the DWG model made from the database, then its
// objects encoded (on a few threads for a drawing this large).
void BM_DwgModelFromDatabase(benchmark::State& state) {
  const auto version = static_cast<kit::Version>(state.range(0));
  for (auto _ : state) {
    const auto m = kit::dwg::from_database(drawing(), version);
    benchmark::DoNotOptimize(m.objects.data());
  }
  state.SetLabel(kit::version_name(version));
}

void BM_DwgObjectsEncoded(benchmark::State& state) {
  const auto version = static_cast<kit::Version>(state.range(0));
  const auto m = kit::dwg::from_database(drawing(), version);
  std::size_t size = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    const auto offsets = kit::dwg::append_objects(m, version, out);
    size = out.size();
    benchmark::DoNotOptimize(offsets.offset.data());
  }
  state.SetLabel(kit::version_name(version));
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void each_version(benchmark::internal::Benchmark* b) {
  for (auto v : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                 kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027})
    b->Arg(static_cast<int>(v));
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_DwgModelFromDatabase)->Apply(each_version);
BENCHMARK(BM_DwgObjectsEncoded)->Apply(each_version);

// The model of the drawing as the AC1021 writer gets it.
const kit::dwg::Drawing& model() {
  static const auto m = kit::dwg::from_database(drawing(), kit::Version::AC1021);
  return m;
}

// Encoding the objects and laying out the file, without the save's file handling.
void BM_Ac1021EncodeAndLayOut(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    const auto bytes = kit::dwg::r2007::write_drawing(model());
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_Ac1021EncodeAndLayOut)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file structure alone (compression, Reed-Solomon coding, maps) over the encoded objects:
// MB/s of section data laid out, and the file's size against the data's.
void BM_Ac1021FileStructure(benchmark::State& state) {
  namespace dwg = kit::dwg;
  const auto encoded = dwg::encode_objects(model(), kit::Version::AC1021);
  dwg::r2007::CoreSections core;
  core.objects = {0xCA, 0x0D, 0, 0};
  for (const auto& [h, bytes] : encoded.objects) core.objects.insert(core.objects.end(), bytes.begin(), bytes.end());
  core.header.assign(800, 0x55);
  core.classes.assign(2000, 0x11);
  core.object_map.assign(encoded.objects.size() * 4, 0x23);
  core.aux_header.assign(123, 0);
  core.template_data = {0, 0, 0, 0};
  dwg::HeaderVars hv;
  hv.tdcreate = hv.tdupdate = 2461000.5;
  std::size_t file_size = 0;
  for (auto _ : state) {
    const auto layout = dwg::r2007::write_file(core, encoded.objects.size(), hv);
    file_size = layout.file.size();
    benchmark::DoNotOptimize(layout.file.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(core.objects.size()) * state.iterations());
  state.counters["objects_MB"] = static_cast<double>(core.objects.size()) / 1e6;
  state.counters["file_MB"] = static_cast<double>(file_size) / 1e6;
}
BENCHMARK(BM_Ac1021FileStructure)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
