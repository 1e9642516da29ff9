// Phrase hotkey paste: from the hotkey press (an XTest key event sent by xdotool) to
// the phrase showing in another program's text field, with the app answering
// `beforePaste` at once; and, for comparison, `xdotool type` of the same text
// (default delay between keys).
// Each is the median of 20 single runs (manual time). Both include starting one
// xdotool process. Needs the X11 display: run under xvfb-run with openbox started.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <memory>

#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/channels/hotkey_channels.h"
#include "bench/support/qt_bench_main.h"

namespace {

namespace wire = vorlenta::channels::hotkey;
constexpr char kPhrase[] = "你好 world";

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

struct Target {
  QProcess process;
  QByteArray lastLine;
  bool start() {
    process.start(VORLENTA_PASTE_TARGET, {"paste-target"});
    if (!waitUntil([&] { return process.readAllStandardOutput().contains("ready"); }, 10000)) return false;
    QProcess::execute("xdotool", {"search", "--sync", "--name", "^paste-target$", "windowactivate", "--sync"});
    return true;
  }
  // The number of phrases (or of `marker`) in the field, read from its last reported text.
  int count(const char* marker = kPhrase) {
    const QByteArray out = process.readAllStandardOutput();
    if (!out.isEmpty()) {
      const QList<QByteArray> lines = out.trimmed().split('\n');
      lastLine = lines.back();
    }
    return int(lastLine.count(marker));
  }
  ~Target() {
    process.kill();
    process.waitForFinished(3000);
  }
};

void BM_HotkeyPaste(benchmark::State& state) {
  Target target;
  if (QGuiApplication::platformName() != "xcb" || !target.start()) {
    state.SkipWithError("needs the X11 display and the paste target");
    return;
  }
  engine::MessengerLink link;
  engine::MethodChannel app(link.engineSide(), wire::kChannel);
  app.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) { r->success(); });
  std::unique_ptr<host::HotkeyChannels> channels(host::HotkeyChannels::Create(link.hostSide(), nullptr));
  int rounds = 0;
  QObject::connect(&channels->pasteInjector(), &host::PasteInjector::roundFinished, [&](bool) { ++rounds; });
  channels->service().registerHotkey(host::HotkeyKind::Phrase, "ctrl+alt+p",
                                     std::string(R"({"text":")") + kPhrase + R"(","html":""})");
  int expected = target.count();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QProcess::startDetached("xdotool", {"key", "ctrl+alt+p"});
    ++expected;
    if (!waitUntil([&] { return target.count() >= expected; })) {
      state.SkipWithError("the phrase did not appear");
      return;
    }
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    waitUntil([&] { return rounds >= expected; });
  }
}
BENCHMARK(BM_HotkeyPaste)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_XdotoolType(benchmark::State& state) {
  Target target;
  if (QGuiApplication::platformName() != "xcb" || !target.start()) {
    state.SkipWithError("needs the X11 display and the paste target");
    return;
  }
  int expected = target.count("world");
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QProcess::startDetached("xdotool", {"type", kPhrase});
    ++expected;
    // xdotool types the CJK characters by remapping a spare key and often loses
    // some under Xvfb: the end of the text marks the run's end.
    if (!waitUntil([&] { return target.count("world") >= expected; })) {
      state.SkipWithError("the text did not appear");
      return;
    }
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_XdotoolType)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QApplication>(argc, argv); }
