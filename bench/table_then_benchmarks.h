// The main of a benchmark that prints its side-by-side table first: "--table-only" stops there,
// every other argument goes to Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

inline int run_table_then_benchmarks(int argc, char** argv, void (*table)(),
                                     void (*register_benchmarks)() = nullptr) {
  bool table_only = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table-only") == 0)
      table_only = true;
    else
      rest.push_back(argv[i]);
  }
  table();
  if (table_only) return 0;
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (register_benchmarks) register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
