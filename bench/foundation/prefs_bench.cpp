// Preferences store: loading a 200-key and a 100,000-key file, and a burst of 100
// writes (the caller's share on the GUI thread, and until the last one is on the disk).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/core/foundation/shared_preferences.h"

namespace {

QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}

QString prefsFile(const char* name) { return QDir(workDir().path()).filePath(QString::fromLatin1(name)); }

// `count` entries of the kinds the app stores: JSON texts, integers, booleans, lists.
// (Written member by member: a key-ordered object looks each new key up.)
void writeKeys(const QString& path, int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    nlohmann::ordered_json value;
    switch (i % 4) {
      case 0: value = R"({"sort":"updated","group":"g-)" + std::to_string(i) + R"(","collapsed":[1,2,3],"pad":")" +
                      std::string(120, 'x') + "\"}"; break;
      case 1: value = int64_t(1700000000000) + i; break;
      case 2: value = (i % 8) == 2; break;
      default: value = nlohmann::ordered_json::array({"#FF0000", "#00FF00", "#0000FF", "😀", "文本"});
    }
    if (i > 0) text += ',';
    text += nlohmann::ordered_json("vl.key_" + std::to_string(i)).dump() + ':' + value.dump();
  }
  text += '}';
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.data(), static_cast<qint64>(text.size()));
}

void BM_PrefsLoad200Keys(benchmark::State& state) {
  const QString file = prefsFile("load.json");
  writeKeys(file, 200);
  for (auto _ : state) {
    auto prefs = app::SharedPreferences::load(file);
    benchmark::DoNotOptimize(prefs->getInt("key_1"));
  }
}
BENCHMARK(BM_PrefsLoad200Keys)->Unit(benchmark::kMicrosecond);

// A file grown to 100,000 keys (about 9 MB): what start-up spends before the window
// shows. Target: at most 200 ms.
void BM_PrefsLoad100000Keys(benchmark::State& state) {
  const QString file = prefsFile("load_100000.json");
  writeKeys(file, 100000);
  for (auto _ : state) {
    auto prefs = app::SharedPreferences::load(file);
    benchmark::DoNotOptimize(prefs->getInt("key_99997"));
  }
}
BENCHMARK(BM_PrefsLoad100000Keys)->Unit(benchmark::kMillisecond);

// The 100 calls alone: what the GUI thread spends.
void BM_PrefsBurst100Writes_Caller(benchmark::State& state) {
  const QString file = prefsFile("burst_caller.json");
  writeKeys(file, 200);
  auto prefs = app::SharedPreferences::load(file);
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) prefs->setInt(QStringLiteral("counter_%1").arg(i % 10), round * 100 + i);
    state.PauseTiming();
    prefs->waitForPendingWrites();
    ++round;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PrefsBurst100Writes_Caller)->Unit(benchmark::kMicrosecond);

// From the first call until the last write is durable on the disk.
void BM_PrefsBurst100Writes_Durable(benchmark::State& state) {
  const QString file = prefsFile("burst_durable.json");
  writeKeys(file, 200);
  auto prefs = app::SharedPreferences::load(file);
  int round = 0;
  for (auto _ : state) {
    QFuture<bool> last;
    for (int i = 0; i < 100; ++i) last = prefs->setInt(QStringLiteral("counter_%1").arg(i % 10), round * 100 + i);
    benchmark::DoNotOptimize(last.result());
    ++round;
  }
}
BENCHMARK(BM_PrefsBurst100Writes_Durable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Log lines (if any) stay in the temporary folder.
  qputenv("VRLNT_DATA_DIR", workDir().path().toUtf8());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
