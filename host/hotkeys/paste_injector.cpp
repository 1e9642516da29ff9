#include "host/hotkeys/paste_injector.h"

#include <QTimer>

#include "common/channels/hotkey.h"
#include "host/hotkeys/canonical_hotkey.h"
#include "host/native_log.h"

namespace host {

namespace hotkey_wire = vorlenta::channels::hotkey;

// Saving: the user's clipboard is read; Writing: the phrase is put on the clipboard
// (written again while the clipboard was not taken).
enum class Stage { Saving, Writing, AwaitingAnswer, Activating, Settling, AwaitingRead, Done };

struct PasteInjector::Round {
  uint64_t serial = 0;
  Press press;
  Stage stage = Stage::Saving;
  platform::WindowId target = 0;
  bool payload = false;     // the phrase has text or HTML, put on the clipboard
  QTimer* timer = nullptr;  // the limit of the current stage
};

PasteInjector::PasteInjector(platform::KeyInjector* keys, AskApp askApp, Timings timings, QObject* parent)
    : QObject(parent), keys_(keys), askApp_(std::move(askApp)), timings_(timings) {}

PasteInjector::~PasteInjector() {
  // Rounds cut short by shutdown still give the user's clipboard back.
  if (saved_) platform::RestoreClipSnapshot(std::move(*saved_));
}

PasteInjector::Round* PasteInjector::find(uint64_t serial) {
  for (auto& r : rounds_) {
    if (r->serial == serial) return r.get();
  }
  return nullptr;
}

void PasteInjector::press(const std::string& canonical, const std::string& payload) {
  NativeLog("[HOTKEY] triggered %s", canonical.c_str());
  Press p{canonical, payload, keys_ ? keys_->activeWindow() : 0};
  NativeLog("[HOTKEY] paste_target=0x%llx cls=%s title=%s", static_cast<unsigned long long>(p.target),
            p.target ? keys_->windowClass(p.target).c_str() : "", p.target ? keys_->windowTitle(p.target).c_str() : "");
  waiting_.push_back(std::move(p));
  if (rounds_.empty()) startNext();
}

void PasteInjector::startNext() {
  if (waiting_.empty()) return;
  auto round = std::make_unique<Round>();
  Round* r = round.get();
  r->serial = nextSerial_++;
  r->press = std::move(waiting_.front());
  waiting_.pop_front();
  r->target = r->press.target;
  r->timer = new QTimer(this);
  r->timer->setSingleShot(true);
  rounds_.push_back(std::move(round));
  if (saved_) {
    ask(r, timings_.writeTries);
    return;
  }
  // The user's clipboard is read within its bounds without blocking; the payload goes
  // on the clipboard only after it, as writing it ends the other program's ownership.
  const uint64_t serial = r->serial;
  connect(r->timer, &QTimer::timeout, this, [this, serial] {
    if (Round* r = find(serial); r && r->stage == Stage::Saving) saveTimedOut(r);
  });
  r->timer->start(timings_.snapshotTimeMs + timings_.snapshotGraceMs);
  platform::ClipSnapshotLimits limits;
  limits.waitMs = timings_.snapshotWaitMs;
  limits.timeMs = timings_.snapshotTimeMs;
  platform::CaptureClipSnapshot(limits, [self = QPointer<PasteInjector>(this), serial](platform::ClipSnapshot s) {
    if (!self) return;
    Round* r = self->find(serial);
    if (!r || r->stage != Stage::Saving) return;
    r->timer->stop();
    if (!self->saved_) self->saved_ = std::move(s);
    self->ask(r, self->timings_.writeTries);
  });
}

void PasteInjector::saveTimedOut(Round* r) {
  // The read has not come back (its worker never ran, or ran past its bound): the
  // press goes on as with a clipboard that could not be read.
  NativeLog("[CLIP-S] snapshot not taken in time");
  if (!saved_) saved_ = platform::ClipSnapshot();
  ask(r, timings_.writeTries);
}

void PasteInjector::ask(Round* r, int writesLeft) {
  r->stage = Stage::Writing;
  const std::string text = ExtractPayloadField(r->press.payload, hotkey_wire::kPayloadText);
  const std::string html = ExtractPayloadField(r->press.payload, hotkey_wire::kPayloadHtml);
  platform::WriteTextAndHtml(text, html);
  r->payload = !text.empty() || !html.empty();
  const uint64_t serial = r->serial;
  // The toolkit stamps its claim on the clipboard with the last server time it has
  // seen: when another program took the clipboard later and the notice of it still
  // waits in the event loop's queue, the server ignores the claim. The phrase is
  // written again once later turns of the loop have handled that notice.
  if (r->payload && writesLeft > 0 && !platform::ClipboardIsOurs()) {
    QTimer::singleShot(timings_.writeRetryMs, this, [this, serial, writesLeft] {
      if (Round* r = find(serial); r && r->stage == Stage::Writing) ask(r, writesLeft - 1);
    });
    return;
  }
  r->stage = Stage::AwaitingAnswer;
  NativeLog("[CLIP-W] done text=%zu html=%zu", text.size(), html.size());
  disconnect(r->timer, nullptr, this, nullptr);
  connect(r->timer, &QTimer::timeout, this, [this, serial] {
    if (Round* r = find(serial); r && r->stage == Stage::AwaitingAnswer) {
      NativeLog("[HOTKEY] beforePaste: no answer in time");
      finish(r, false);
    }
  });
  r->timer->start(timings_.answerTimeoutMs);
  if (!askApp_) {
    finish(r, false);
    return;
  }
  const std::string canonical = r->press.canonical;
  askApp_(canonical, [self = QPointer<PasteInjector>(this), serial](bool success) {
    if (!self) return;
    if (Round* r = self->find(serial); r && r->stage == Stage::AwaitingAnswer) self->answered(r, success);
  });
}

void PasteInjector::answered(Round* r, bool success) {
  r->timer->stop();
  if (!success) {
    finish(r, false);
    return;
  }
  r->stage = Stage::Activating;
  if (keys_ && r->target && keys_->isWindow(r->target) && keys_->activeWindow() != r->target) {
    keys_->requestActivate(r->target);
    pollActivation(r, timings_.activationPolls);
    return;
  }
  sendKeys(r);
}

void PasteInjector::pollActivation(Round* r, int left) {
  if (keys_->activeWindow() == r->target || left <= 0) {
    sendKeys(r);
    return;
  }
  const uint64_t serial = r->serial;
  QTimer::singleShot(timings_.activationPollMs, this, [this, serial, left] {
    if (Round* r = find(serial)) pollActivation(r, left - 1);
  });
}

void PasteInjector::sendKeys(Round* r) {
  const platform::WindowId fg = keys_ ? keys_->activeWindow() : 0;
  NativeLog("[HOTKEY] before ctrl+v fg=0x%llx cls=%s title=%s", static_cast<unsigned long long>(fg),
            fg ? keys_->windowClass(fg).c_str() : "", fg ? keys_->windowTitle(fg).c_str() : "");
  r->stage = Stage::Settling;
  const uint64_t serial = r->serial;
  QTimer::singleShot(timings_.beforeKeysMs, this, [this, serial] { waitForRelease(serial, 0); });
}

void PasteInjector::waitForRelease(uint64_t serial, int waitedMs) {
  Round* r = find(serial);
  if (!r) return;
  if (keys_ && waitedMs < timings_.releaseTimeoutMs && keys_->anyKeyDown()) {
    QTimer::singleShot(timings_.releasePollMs, this,
                       [this, serial, waitedMs] { waitForRelease(serial, waitedMs + timings_.releasePollMs); });
    return;
  }
  // Ctrl+V would paste what another program has put on the clipboard since (or kept
  // there, when the phrase could not take it): the round ends unpasted.
  if (r->payload && !platform::ClipboardIsOurs()) {
    NativeLog("[HOTKEY] ctrl+v not sent: the phrase is not on the clipboard");
    finish(r, false);
    return;
  }
  if (!keys_ || !keys_->sendCtrlV()) {
    NativeLog("[HOTKEY] ctrl+v not sent");
    finish(r, false);
    return;
  }
  r->stage = Stage::AwaitingRead;
  disconnect(r->timer, nullptr, this, nullptr);
  connect(r->timer, &QTimer::timeout, this, [this, serial] {
    if (Round* r = find(serial)) finish(r, true);
  });
  r->timer->start(timings_.readTimeoutMs);
}

void PasteInjector::onClipboardRead() {
  // The reader may ask for several formats in a row: restore a short while after
  // the last request.
  for (auto& r : rounds_) {
    if (r->stage != Stage::AwaitingRead) continue;
    r->timer->start(timings_.readGraceMs);
  }
}

void PasteInjector::finish(Round* r, bool pasted) {
  r->stage = Stage::Done;
  for (auto it = rounds_.begin(); it != rounds_.end(); ++it) {
    if (it->get() == r) {
      QTimer* timer = r->timer;
      timer->stop();
      timer->deleteLater();
      rounds_.erase(it);
      break;
    }
  }
  if (waiting_.empty() && saved_) {
    platform::RestoreClipSnapshot(std::move(*saved_));
    saved_.reset();
  }
  emit roundFinished(pasted);
  // The next press starts from the event loop, never inside the answer that ended
  // this round.
  if (!waiting_.empty() && rounds_.empty())
    QTimer::singleShot(0, this, [this] {
      if (rounds_.empty()) startNext();
    });
}

}  // namespace host
