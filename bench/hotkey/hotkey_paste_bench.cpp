// Phrase hotkey paste: from the hotkey press (an XTest key event sent by xdotool) to
// the phrase showing in another program's text field, with the app answering
// `beforePaste` at once; and, for comparison, `xdotool type` of the same text
// (default delay between keys).
// Each is the median of 20 single runs (manual time). Both include starting one
// xdotool process. Needs the X11 display: run under xvfb-run with openbox started.
// BM_HotkeyPasteOverClipboard: the same press while another program owns the
// clipboard (tests/host/clip_owner) with text, or with a 4000x3000 picture offered
// as PNG, BMP, PPM and JPEG; the user's clipboard is saved before the paste. Its
// memory counters (resident memory, from before the first press): peak_MiB, the highest
// during the press and while another program then reads the clipboard it gave back
// (the picture as PNG and as BMP, made when asked for); kept_MiB, what it holds once
// those reads are over; rss_MiB, its whole resident memory then.
// BM_SnapshotOfAHostileList: the clipboard save alone, against an owner whose list of
// targets is hostile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <map>
#include <memory>

#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/platform/linux/x11_clipboard_reader.h"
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

// The host's hotkey channels with the phrase hotkey ctrl+alt+p, and an app that
// answers `beforePaste` at once.
struct PhraseHost {
  engine::MessengerLink link;
  engine::MethodChannel app{link.engineSide(), wire::kChannel};
  std::unique_ptr<host::HotkeyChannels> channels;
  int rounds = 0;
  PhraseHost() {
    app.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) { r->success(); });
    channels.reset(host::HotkeyChannels::Create(link.hostSide(), nullptr));
    QObject::connect(&channels->pasteInjector(), &host::PasteInjector::roundFinished, [this](bool) { ++rounds; });
    channels->service().registerHotkey(host::HotkeyKind::Phrase, "ctrl+alt+p",
                                       std::string(R"({"text":")") + kPhrase + R"(","html":""})");
  }
};

void BM_HotkeyPaste(benchmark::State& state) {
  Target target;
  if (QGuiApplication::platformName() != "xcb" || !target.start()) {
    state.SkipWithError("needs the X11 display and the paste target");
    return;
  }
  PhraseHost phrases;
  const int& rounds = phrases.rounds;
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

// Another program owning the clipboard; "own" makes it take the clipboard back.
struct Owner {
  QProcess process;
  int owned = 0;
  QByteArray out;
  bool start(const QStringList& args) {
    process.start(VORLENTA_CLIP_OWNER, args);
    return waitUntil([&] { return (out += process.readAllStandardOutput()).contains("ready"); }, 60000);
  }
  bool own() {
    process.write("own\n");
    ++owned;
    if (!waitUntil([&] { return (out += process.readAllStandardOutput()).count("owned") >= owned; })) return false;
    return waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); });
  }
  ~Owner() {
    process.kill();
    process.waitForFinished(3000);
  }
};

// The process's resident memory and its peak, in KiB; the peak starts again from the
// present size.
long statusKiB(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').front().toLong();
  return 0;
}
void resetPeak() {
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Another program reads the clipboard as `target`; whether it got some bytes.
bool readClipboard(const char* target) {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", target, "-o"});
  xclip.closeWriteChannel();
  qint64 got = 0;
  const bool ended = waitUntil([&] {
    got += xclip.readAllStandardOutput().size();
    return xclip.state() == QProcess::NotRunning;
  }, 60000);
  got += xclip.readAllStandardOutput().size();
  return ended && got > 0;
}

void BM_HotkeyPasteOverClipboard(benchmark::State& state) {
  Target target;
  Owner owner;
  const bool picture = state.range(0) == 1;
  if (QGuiApplication::platformName() != "xcb" || !target.start() ||
      !owner.start(picture ? QStringList{"picture", "4000", "3000"} : QStringList{"text"})) {
    state.SkipWithError("needs the X11 display, the paste target and the clipboard owner");
    return;
  }
  state.SetLabel(picture ? "4000x3000 picture as PNG, BMP, PPM, JPEG" : "text");
  PhraseHost phrases;
  const int& rounds = phrases.rounds;
  int expected = target.count();
  double peakMiB = 0, keptMiB = 0, rssMiB = 0;
  // Before the first press of this case: what later presses free may stay with the
  // process, so each press is measured from there.
  static std::map<int64_t, long> start;
  if (!start.count(state.range(0))) start[state.range(0)] = statusKiB("VmRSS:");
  const long base = start[state.range(0)];
  for (auto _ : state) {
    if (!owner.own()) {
      state.SkipWithError("the owner did not take the clipboard");
      return;
    }
    resetPeak();
    QElapsedTimer t;
    t.start();
    QProcess::startDetached("xdotool", {"key", "ctrl+alt+p"});
    ++expected;
    if (!waitUntil([&] { return target.count() >= expected; }, 30000)) {
      state.SkipWithError("the phrase did not appear");
      return;
    }
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    waitUntil([&] { return rounds >= expected; }, 30000);
    if (picture && !(readClipboard("image/png") && readClipboard("image/bmp"))) {
      state.SkipWithError("the picture did not come back");
      return;
    }
    peakMiB = std::max(peakMiB, double(statusKiB("VmHWM:") - base) / 1024.0);
    const long after = statusKiB("VmRSS:");
    keptMiB = std::max(keptMiB, double(after - base) / 1024.0);
    rssMiB = std::max(rssMiB, double(after) / 1024.0);
  }
  state.counters["peak_MiB"] = peakMiB;
  state.counters["kept_MiB"] = keptMiB;
  state.counters["rss_MiB"] = rssMiB;
}
BENCHMARK(BM_HotkeyPasteOverClipboard)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(10)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The clipboard save against an owner whose list of targets is hostile: 100,000
// different targets, or one target listed 3,000,000 times. Each run is one whole read
// with the paste's default bounds; peak_MiB is how far the resident memory rose.
void BM_SnapshotOfAHostileList(benchmark::State& state) {
  Owner owner;
  const bool distinct = state.range(0) == 0;
  if (QGuiApplication::platformName() != "xcb" ||
      !owner.start(distinct ? QStringList{"targets", "100000"} : QStringList{"repeat", "3000000"})) {
    state.SkipWithError("needs the X11 display and the clipboard owner");
    return;
  }
  state.SetLabel(distinct ? "100,000 different targets" : "one target listed 3,000,000 times");
  double peakMiB = 0;
  host::platform::x11::ClipReadReport report;
  for (auto _ : state) {
    resetPeak();
    const long base = statusKiB("VmRSS:");
    report = {};
    QElapsedTimer t;
    t.start();
    const host::platform::ClipSnapshot snapshot =
        host::platform::x11::readClipboardSelection(nullptr, host::platform::ClipSnapshotLimits(), &report);
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    peakMiB = std::max(peakMiB, double(statusKiB("VmHWM:") - base) / 1024.0);
    benchmark::DoNotOptimize(snapshot.size());
  }
  state.counters["peak_MiB"] = peakMiB;
  state.counters["cut"] = report.overBound;
  state.counters["timed_out"] = report.timedOut;
}
BENCHMARK(BM_SnapshotOfAHostileList)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(10)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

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
