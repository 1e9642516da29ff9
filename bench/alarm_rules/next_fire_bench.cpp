// NextFireCalculator::calculate over a realistic mix of rules (30 % lunar), and
// over lunar monthly rules alone, in Asia/Shanghai.
#include "app/modules/alarm/models/next_fire_calculator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

using app::alarm::NextFireCalculator;
using app::alarm::RepeatRule;

// One prepared call. run() passes these fields to calculate as they are, so building the rules and
// strings stays out of the measured time.
struct Input {
  RepeatRule rule;
  QString time;
  qint64 lead;
  QDateTime anchor;
  QDateTime now;
};

constexpr int kCalls = 100000;

std::vector<Input> makeInputs(bool lunarMonthlyOnly) {
  // The fixed seed gives repeated runs of one build the same inputs, so their timings can be
  // compared.
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const QDateTime origin(QDate(2025, 1, 1), QTime(0, 0));
  std::vector<Input> out;
  out.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // One draw from 0 to 99 turns the thresholds below into percentages: 70 to 84 and 85 to 99 are
    // the lunar branches, 15 % each. The fixed 90 skips the draw and lands in the last branch.
    const int kind = lunarMonthlyOnly ? 90 : pick(0, 99);
    QString config;
    int code = 0;
    if (kind < 20) {
      code = 1, config = "{}";
    } else if (kind < 35) {
      code = 2, config = QString::asprintf(R"({"weekdays":[%d,%d]})", pick(1, 7), pick(1, 7));
    } else if (kind < 45) {
      // Days stop at 28 so that the date exists in February too.
      code = 0, config = QString::asprintf(R"({"date":"2025-%02d-%02d","calendar":"solar"})", pick(1, 12), pick(1, 28));
    } else if (kind < 52) {
      code = 3, config = QString::asprintf(R"({"mode":"date","days":[%d,%d],"calendar":"solar"})", pick(1, 31), pick(1, 31));
    } else if (kind < 56) {
      code = 3, config = QString::asprintf(R"({"mode":"weekday","weekday":%d,"week":%d,"calendar":"solar"})", pick(1, 7), pick(1, 5));
    } else if (kind < 60) {
      // Month and day are drawn apart, so the mix includes pairs no year has, such as month 2 with
      // day 31.
      code = 4, config = QString::asprintf(R"({"calendar":"solar","month":%d,"day":%d})", pick(1, 12), pick(1, 31));
    } else if (kind < 65) {
      code = 5, config = QString::asprintf(R"({"mode":"regular","parts":{"day":%d,"hour":%d}})", pick(0, 3), pick(0, 12));
    } else if (kind < 70) {
      code = 5, config = QString::asprintf(R"({"mode":"irregular","interval":{"value":%d,"unit":"week"},"duration":{"value":%d,"unit":"day"}})",
                                          pick(1, 4), pick(1, 5));
    } else if (kind < 85) {
      code = 4, config = QString::asprintf(R"({"calendar":"lunar","month":%d,"day":%d})", pick(1, 12), pick(1, 30));
    } else {
      code = 3, config = QString::asprintf(R"({"mode":"date","days":[%d],"calendar":"lunar"})", pick(1, 30));
    }
    Input in;
    in.rule = RepeatRule::fromConfig(code, config);
    in.time = QString::asprintf("%02d:%02d", pick(0, 23), pick(0, 59));
    in.lead = pick(0, 3) == 0 ? pick(1, 120) : 0;
    // A whole minute within 365 days of the origin: 0 gives 2025-01-01 00:00, 525,600 gives
    // 2026-01-01 00:00.
    in.now = origin.addSecs(qint64(pick(0, 365 * 24 * 60)) * 60);
    in.anchor = in.now.addDays(-pick(0, 300));
    out.push_back(std::move(in));
  }
  return out;
}

void run(benchmark::State& state, const std::vector<Input>& inputs) {
  for (auto _ : state) {
    qint64 sum = 0;
    for (const Input& in : inputs) {
      const auto r = NextFireCalculator::calculate(in.lead, in.anchor, in.now, in.rule, in.time, in.rule.type);
      // An empty result adds 0. The sum makes use of the results, and DoNotOptimize below keeps
      // the compiler from dropping the calls.
      sum += r.value_or(0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
  // Seconds per call (shown with an SI prefix: "1.1u" is 1.1 µs).
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations() * inputs.size()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CalculateMix(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles on an iteration count.
  // The static builds the inputs once, before the timed loop starts.
  static const std::vector<Input> inputs = makeInputs(false);
  run(state, inputs);
}

void BM_CalculateLunarMonthly(benchmark::State& state) {
  static const std::vector<Input> inputs = makeInputs(true);
  run(state, inputs);
}

BENCHMARK(BM_CalculateMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateLunarMonthly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the benchmarks: the inputs hold local times and are built on first use, inside
  // the benchmark functions.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
