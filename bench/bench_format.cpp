// Cost per call of the conversions that run once per exported cell.
#include <benchmark/benchmark.h>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"

namespace {

// A spread of typical field values: amounts, ratios, large and small magnitudes.
const double kValues[] = {1234.5678, -0.125, 3.14159265358979, 1e15, 42.0, 0.1 + 0.2, 987654321.987, -7.5e-6};
constexpr std::size_t kCount = sizeof kValues / sizeof kValues[0];

void BM_FloatToStr(benchmark::State& state) {
  const dvl::TFormatSettings fs = dvl::DefaultUSFormatSettings();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::FloatToStr(kValues[i++ % kCount], fs));
}
BENCHMARK(BM_FloatToStr);

void BM_FloatToStr_ThreadSettings(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::FloatToStr(kValues[i++ % kCount]));
}
BENCHMARK(BM_FloatToStr_ThreadSettings);

void BM_FormatFloat(benchmark::State& state) {
  const dvl::TFormatSettings fs = dvl::DefaultUSFormatSettings();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::FormatFloat("#,##0.00", kValues[i++ % kCount], fs));
}
BENCHMARK(BM_FormatFloat);

void BM_FormatDateTime(benchmark::State& state) {
  const dvl::TFormatSettings fs = dvl::DefaultUSFormatSettings();
  const dvl::TDateTime base = dvl::EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  double step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dvl::FormatDateTime("yyyy-mm-dd hh:nn:ss", base + step, fs));
    step += 0.37;
  }
}
BENCHMARK(BM_FormatDateTime);

void BM_Format(benchmark::State& state) {
  const dvl::TFormatSettings fs = dvl::DefaultUSFormatSettings();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::Format("%8.2f", {kValues[i++ % kCount]}, fs));
}
BENCHMARK(BM_Format);

}  // namespace

BENCHMARK_MAIN();
