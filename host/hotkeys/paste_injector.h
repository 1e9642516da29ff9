#pragma once
// The paste of a phrase hotkey, one round per press, without blocking the GUI thread:
//   press: remember the active window, save the clipboard (read off the GUI thread,
//          bounded in size and time), write the payload, ask the app (`beforePaste`)
//   answer success: re-activate the target (polled), settle, wait until the user has
//          let go of the keys (polled, with a limit), Ctrl+V (only while the clipboard
//          still holds the phrase), then wait until another client has read our
//          clipboard (or a time limit), restore
//   answer error / not implemented / no answer in time: restore, type nothing
// Every stage has an end: a save that has not come back within its bound and grace
// leaves the clipboard unsaved (the press goes on, nothing is restored after it).
// Rounds run one after another: a press while a round runs waits for it (with the
// window that was active at its press), so each phrase is pasted exactly once and
// no round writes over another's clipboard. The clipboard is saved before the
// first round of such a run and comes back after its last, in every outcome (an
// empty save leaves the clipboard as the paste left it). An answer that comes after
// its round gave up is ignored.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "host/platform/clipboard_access.h"
#include "host/platform/key_injector.h"

namespace host {

class PasteInjector : public QObject {
  Q_OBJECT
 public:
  struct Timings {
    int snapshotWaitMs = 1000;     // saving the user's clipboard: each answer of its owner
    int snapshotTimeMs = 10000;    // and the whole save
    int snapshotGraceMs = 2000;    // the save's end beyond its own bound: without the
                                   // snapshot by then, the press goes on with none
    int writeTries = 20;           // the phrase written again while the clipboard was
    int writeRetryMs = 10;         // not taken (the toolkit's server time was behind)
    int answerTimeoutMs = 2000;    // the app's answer to beforePaste
    int activationPollMs = 10;     // checks of the active window after activation
    int activationPolls = 30;
    int beforeKeysMs = 50;         // settle time before Ctrl+V
    int releasePollMs = 10;        // then until the user has let go of the keys
    int releaseTimeoutMs = 3000;
    int readTimeoutMs = 1500;      // the target reading the clipboard after Ctrl+V
    int readGraceMs = 60;          // further requests of the same read (more formats)
  };
  // Asks the app; `answer(true)` for a success answer, `answer(false)` for an error
  // or not-implemented answer. It may never be called.
  using AskApp = std::function<void(const std::string& canonical, std::function<void(bool success)> answer)>;

  PasteInjector(platform::KeyInjector* keys, AskApp askApp, Timings timings, QObject* parent = nullptr);
  PasteInjector(platform::KeyInjector* keys, AskApp askApp, QObject* parent = nullptr)
      : PasteInjector(keys, std::move(askApp), Timings(), parent) {}
  ~PasteInjector() override;

  // FirePhraseHotkey: starts a round for a pressed phrase hotkey.
  void press(const std::string& canonical, const std::string& payload);
  // Another client asked for our clipboard's data (not only its list of targets).
  void onClipboardRead();

  // The running round and the presses waiting for it.
  size_t pendingRounds() const { return rounds_.size() + waiting_.size(); }

 signals:
  // A round ended; `pasted`: Ctrl+V was sent.
  void roundFinished(bool pasted);

 private:
  struct Round;
  struct Press {
    std::string canonical;
    std::string payload;
    platform::WindowId target = 0;
  };
  void startNext();
  void saveTimedOut(Round* r);
  void ask(Round* r, int writesLeft);
  void answered(Round* r, bool success);
  void pollActivation(Round* r, int left);
  void sendKeys(Round* r);
  void waitForRelease(uint64_t serial, int waitedMs);
  void finish(Round* r, bool pasted);
  Round* find(uint64_t serial);

  platform::KeyInjector* keys_;
  AskApp askApp_;
  Timings timings_;
  uint64_t nextSerial_ = 1;
  std::vector<std::unique_ptr<Round>> rounds_;  // the running round, at most one
  std::deque<Press> waiting_;
  // The user's clipboard, saved before the first round of a run.
  std::optional<platform::ClipSnapshot> saved_;
};

}  // namespace host
