// Cost per call of the conversions that run once per exported cell.
#include <benchmark/benchmark.h>

#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"

namespace {

// A spread of typical field values: amounts, ratios, large and small magnitudes.
const double kValues[] = {1234.5678, -0.125, 3.14159265358979, 1e15, 42.0, 0.1 + 0.2, 987654321.987, -7.5e-6};
constexpr std::size_t kCount = sizeof kValues / sizeof kValues[0];

// Amounts as a database holds them: at most a few decimals, the usual case of an export.
const double kAmounts[] = {0.3, 1.55, 2.8, 12.25, 0.01, 1234.5, 99.99, 250.0};
constexpr std::size_t kAmountCount = sizeof kAmounts / sizeof kAmounts[0];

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

void BM_FloatToStr_Amounts(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::FloatToStr(kAmounts[i++ % kAmountCount]));
}
BENCHMARK(BM_FloatToStr_Amounts);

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
    step = step < 20000 ? step + 0.37 : 0;
  }
}
BENCHMARK(BM_FormatDateTime);

// What a date field's text costs: the short date of the thread's settings, through the cache.
void BM_FormatDateTime_ShortDate(benchmark::State& state) {
  const dvl::TFormatSettings& fs = dvl::FormatSettings();
  const dvl::TDateTime base = dvl::EncodeDate(2010, 1, 1);
  double step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dvl::FormatDateTime(fs.ShortDateFormat, base + step, fs));
    step = step < 20000 ? step + 1 : 0;  // stays within year 9999
  }
}
BENCHMARK(BM_FormatDateTime_ShortDate);

// "c" on values with a time (the time part follows) and at midnight (only the date).
void BM_FormatDateTime_C(benchmark::State& state) {
  const dvl::TFormatSettings& fs = dvl::FormatSettings();
  const dvl::TDateTime base = dvl::EncodeDateTime(2010, 1, 1, 9, 30, 15, 0);
  double step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dvl::FormatDateTime("c", base + step, fs));
    step = step < 20000 ? step + 1.25 : 0;
  }
}
BENCHMARK(BM_FormatDateTime_C);

void BM_FormatDateTime_CMidnight(benchmark::State& state) {
  const dvl::TFormatSettings& fs = dvl::FormatSettings();
  const dvl::TDateTime base = dvl::EncodeDate(2010, 1, 1);
  double step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dvl::FormatDateTime("c", base + step, fs));
    step = step < 20000 ? step + 1 : 0;  // stays within year 9999
  }
}
BENCHMARK(BM_FormatDateTime_CMidnight);

// A compiled pattern used directly, without the cache.
void BM_DateTimeFormat_AppendTo(benchmark::State& state) {
  const dvl::TFormatSettings& fs = dvl::FormatSettings();
  const dvl::TDateTimeFormat format("c", fs);
  const dvl::TDateTime base = dvl::EncodeDateTime(2010, 1, 1, 9, 30, 15, 0);
  double step = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    format.AppendTo(out, base + step);
    benchmark::DoNotOptimize(out.data());
    step = step < 20000 ? step + 1.25 : 0;
  }
}
BENCHMARK(BM_DateTimeFormat_AppendTo);

void BM_ISOTextToDateTime(benchmark::State& state) {
  const char* const texts[] = {"2010-01-01 00:00:00", "2023-11-30 17:45:03", "1999-12-31", "2024-02-29T08:00:59"};
  std::size_t i = 0;
  dvl::TDateTime value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dvl::TryISOTextToDateTime(texts[i++ % 4], dvl::ftDateTime, value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ISOTextToDateTime);

void BM_Format(benchmark::State& state) {
  const dvl::TFormatSettings fs = dvl::DefaultUSFormatSettings();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dvl::Format("%8.2f", {kValues[i++ % kCount]}, fs));
}
BENCHMARK(BM_Format);

}  // namespace

BENCHMARK_MAIN();
