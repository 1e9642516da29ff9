// A phrase hotkey in the real program, over 5,000 phrases.
//
// The program (dist/vorlenta with the app) runs on an X server of this benchmark's own
// with a window manager (Xvfb, openbox), in a data root seeded with 5,000 phrases of
// which the last holds the shortcut ctrl+alt+7. The paste target is a text field of
// this process, in front, whose text another program (this process) has put on the
// clipboard before each press. Per press the hotkey goes out through XTest (press and
// release at once) and the benchmark measures, on its own clock:
//   - the time until the Ctrl+V reaches the target (the iteration time, median_ms);
//   - pasted_ms: until the phrase's text is in the field (the clipboard read back from
//     the program included);
//   - restored_ms: until the program has put the user's clipboard back ("[CLIP-R]" in
//     its log), the end of the press.
// Where the time goes, from the timestamps of the program's logs (milliseconds, so
// each part is ±1 ms): grab_ms (press to the host's "[HOTKEY] triggered"), to_app_ms
// (to the app's "[HOTKEY] triggered": clipboard saved and the payload written on the
// way), app_ms (to the host's "[HOTKEY] before ctrl+v": finding the phrase, copying it,
// counting its use and the answer), keys_ms (to the Ctrl+V at the target: the 50 ms
// settle before the keys included). Each counter is the median over the presses.
//
// Run it by hand (it needs Xvfb, openbox and xdotool, and the program's single-instance
// port free): build/bench/phrase_program/phrase_program_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_store.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"

namespace {

constexpr int kPhrases = 5000;
constexpr int kPresses = 15;
const QString kShortcut = QStringLiteral("ctrl+alt+7");
const QString kText = QStringLiteral("phrase with the hotkey 你好 #4999");

// Waits on the event loop (sleeping between events) until `done` or `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void seed(const QString& data) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  db->runSync([](app::db::Executor& x) {
    app::phrase::PhraseStore s(x, 1'700'000'000);
    s.transactionally([&] {
      QStringList cats, groups;
      for (int c = 0; c < 20; ++c) cats << s.addPhraseCategory(QStringLiteral("分类%1").arg(c), std::nullopt).id;
      for (int g = 0; g < 200; ++g) groups << s.addPhraseGroup(cats[g % 20], QStringLiteral("组%1").arg(g)).id;
      const QString words[] = {QStringLiteral("您好，感谢您的来信，我们会尽快回复。"), QStringLiteral("meeting at ten"),
                               QStringLiteral("地址：北京市海淀区中关村大街 1 号"), QStringLiteral("best regards, abc")};
      for (int i = 0; i < kPhrases; ++i) {
        app::phrase::NewPhrase p;
        p.content = i == kPhrases - 1 ? kText : words[i % 4] + QStringLiteral(" #%1").arg(i);
        if (i % 4 != 0) p.groupId = groups[i % 200];
        else p.categoryId = cats[i % 20];
        if (i == kPhrases - 1) p.shortcut = kShortcut;
        s.insertPhrase(p);
      }
    });
  });
  db->close().waitForFinished();
}

// Presses and releases ctrl+alt+7 through XTest on a connection of its own.
class HotkeyPresser {
 public:
  HotkeyPresser() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c_);
    for (uint32_t sym : {0xffe3u /* Control_L */, 0xffe9u /* Alt_L */, uint32_t('7')}) {
      xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
      keys_.push_back(codes ? codes[0] : 0);
      free(codes);
    }
    xcb_key_symbols_free(syms);
  }
  ~HotkeyPresser() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_) && keys_.size() == 3 && keys_[0] && keys_[1] && keys_[2]; }
  void press() {
    for (xcb_keycode_t k : keys_) xcb_test_fake_input(c_, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  std::vector<xcb_keycode_t> keys_;
};

// The text field in front: when the Ctrl+V reached it and when the phrase came in.
class Target : public QLineEdit {
 public:
  Target() {
    setWindowTitle(QStringLiteral("paste-target"));
    resize(400, 40);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (t.contains(kText) && !pastedNs) pastedNs = clock.nsecsElapsed();
    });
  }
  void arm() {
    clear();
    ctrlVNs.reset();
    pastedNs.reset();
  }
  QElapsedTimer clock;
  std::optional<qint64> ctrlVNs, pastedNs;

 protected:
  bool event(QEvent* e) override {
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && !ctrlVNs) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_V && (k->modifiers() & Qt::ControlModifier)) ctrlVNs = clock.nsecsElapsed();
    }
    return QLineEdit::event(e);
  }
};

// Lines of a log file appended since the last read, each with its time of day (ms).
class LogTail {
 public:
  explicit LogTail(QString path) : path_(std::move(path)) {}
  void skipToEnd() { offset_ = QFileInfo(path_).size(); }
  // (time of day in ms, message) of the new lines; `timeAt` is where HH:MM:SS.mmm starts.
  std::vector<std::pair<int, QString>> read(int timeAt) {
    std::vector<std::pair<int, QString>> out;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset_)) return out;
    const QByteArray bytes = f.readAll();
    const qsizetype end = bytes.lastIndexOf('\n') + 1;
    offset_ += end;
    for (const QByteArray& line : bytes.left(end).split('\n')) {
      if (line.size() < timeAt + 12) continue;
      const QTime t = QTime::fromString(QString::fromUtf8(line.mid(timeAt, 12)), QStringLiteral("HH:mm:ss.zzz"));
      if (t.isValid()) out.emplace_back(t.msecsSinceStartOfDay(), QString::fromUtf8(line.mid(timeAt + 12)));
    }
    return out;
  }

 private:
  QString path_;
  qint64 offset_ = 0;
};

std::optional<int> timeOf(const std::vector<std::pair<int, QString>>& lines, const QString& marker) {
  for (const auto& [ms, text] : lines)
    if (text.contains(marker)) return ms;
  return std::nullopt;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_PhraseHotkeyToCtrlV(benchmark::State& state) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) {
    state.SkipWithError(why.toStdString().c_str());
    return;
  }
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  QDir().mkpath(data);
  seed(data);

  QProcess wm;
  wm.start(QStringLiteral("openbox"), {});
  if (!wm.waitForStarted(10000)) {
    state.SkipWithError("needs openbox");
    return;
  }
  testprogram::pauseFor(1000);
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), data));
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(QProcess::nullDevice());
  program.start(testprogram::hostExe(), {});
  const auto end = [&] {
    testprogram::stop(program);
    wm.terminate();
    wm.waitForFinished(3000);
  };
  if (!program.waitForStarted(10000) ||
      !testutil::waitUntil([] { return !testprogram::mainWindow().isEmpty(); }, 60000)) {
    end();
    state.SkipWithError("the program did not come up");
    return;
  }

  Target target;
  target.clock.start();
  target.show();
  HotkeyPresser presser;
  const QString wid = QString::number(target.winId());
  const auto toFront = [&] { testprogram::xdotool({"windowactivate", "--sync", wid}); };
  toFront();
  // The first presses may come before the app has registered the shortcut.
  bool ready = presser.ok() && waitFor([&] {
    target.arm();
    presser.press();
    return waitFor([&] { return target.pastedNs.has_value(); }, 3000);
  }, 60000);
  if (!ready) {
    end();
    state.SkipWithError("the hotkey did not paste");
    return;
  }
  testprogram::pauseFor(2000);  // the press's round ends, the program idles

  LogTail hostLog(tmp.path() + "/vorlenta/native_debug.log");
  LogTail appLog(data + "/vorlenta_debug.log");
  std::map<std::string, std::vector<double>> parts;
  int n = 0;
  for (auto _ : state) {
    hostLog.skipToEnd();
    appLog.skipToEnd();
    toFront();
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's text %1").arg(++n));
    testprogram::pauseFor(300);
    target.arm();
    const int pressedAt = QTime::currentTime().msecsSinceStartOfDay();
    const qint64 pressedNs = target.clock.nsecsElapsed();
    presser.press();
    std::vector<std::pair<int, QString>> host;
    const bool done = waitFor([&] {
      for (auto& l : hostLog.read(0)) host.push_back(std::move(l));
      return target.pastedNs && timeOf(host, QStringLiteral("[CLIP-R] restore done"));
    }, 5000);
    if (!done || !target.ctrlVNs) {
      end();
      state.SkipWithError("a press did not paste or did not restore");
      return;
    }
    const double ctrlV = double(*target.ctrlVNs - pressedNs) / 1e6;
    state.SetIterationTime(ctrlV / 1000);
    parts["median_ms"].push_back(ctrlV);
    parts["pasted_ms"].push_back(double(*target.pastedNs - pressedNs) / 1e6);
    parts["restored_ms"].push_back(*timeOf(host, QStringLiteral("[CLIP-R] restore done")) - pressedAt);
    // "2025-03-01T08:05:09.123 msg": the time of day starts at 11.
    const auto app = appLog.read(11);
    const auto hostTriggered = timeOf(host, QStringLiteral("[HOTKEY] triggered"));
    const auto appTriggered = timeOf(app, QStringLiteral("[HOTKEY] triggered"));
    const auto beforeKeys = timeOf(host, QStringLiteral("[HOTKEY] before ctrl+v"));
    if (hostTriggered && appTriggered && beforeKeys) {
      parts["grab_ms"].push_back(*hostTriggered - pressedAt);
      parts["to_app_ms"].push_back(*appTriggered - *hostTriggered);
      parts["app_ms"].push_back(*beforeKeys - *appTriggered);
      parts["keys_ms"].push_back(ctrlV - (*beforeKeys - pressedAt));
    }
  }
  end();
  for (const auto& [name, values] : parts) state.counters[name] = median(values);
}
BENCHMARK(BM_PhraseHotkeyToCtrlV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPresses);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testutil::PrivateXvfb server("1920x1080x24");
  if (!server.ok()) return 2;
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
