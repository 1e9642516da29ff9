/*
 * Fetches the launch arguments from the host and keeps them in one process-wide State that the
 * static getters read. init creates a Fetch, which asks, retries by timer on an error, and ends in
 * finish, where it schedules its own deletion and runs the callback.
 */
#include "app/core/foundation/launch_args.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "common/channels/launch_args.h"
#include "engine/method_channel.h"

namespace app {
namespace {

namespace launch_args_wire = vorlenta::channels::launch_args;

struct State {
  QStringList args;
  bool autostart = false;
};

State& state() {
  static State s;
  return s;
}

class Fetch : public QObject {
 public:
  Fetch(engine::BinaryMessenger& messenger, QObject* parent, std::function<void()> done)
      : QObject(parent), channel_(messenger, launch_args_wire::kChannel), done_(std::move(done)) {}

  void attempt() {
    ++attempts_;
    // The answer may come after the context has destroyed this object; the guarded pointer then
    // makes the callback do nothing.
    QPointer<Fetch> self(this);
    channel_.invokeMethod(
        launch_args_wire::kGetLaunchArgs, engine::EncodableValue(),
        std::make_unique<engine::CallbackMethodResult>(
            [self](const engine::EncodableValue* result) {
              if (self) self->onAnswer(result);
            },
            [self](const std::string&, const std::string&, const engine::EncodableValue*) {
              if (self) self->onError();
            },
            [self] {
              if (self) self->onError();  // no handler yet
            }));
  }

 private:
  void onAnswer(const engine::EncodableValue* result) {
    // Filled apart and assigned whole, so a second fetch replaces the earlier arguments instead of
    // adding to them. The assignment comes before finish so that the callback already sees the new
    // values.
    State fetched;
    if (result) {
      if (const auto* list = result->getIf<engine::EncodableList>()) {
        for (const auto& item : *list) {
          const auto* text = item.getIf<std::string>();
          if (!text) continue;
          const QString arg = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
          fetched.args.append(arg);
          if (LaunchArgs::isAutostartArgument(arg)) fetched.autostart = true;
        }
      }
    }
    state() = fetched;
    finish();
  }

  void onError() {
    // attempts_ was raised before the call, so the 20th error ends the fetch after 19 pauses of
    // 100 ms, and the state stays as it was.
    if (attempts_ >= LaunchArgs::kMaxAttempts) {
      finish();
      return;
    }
    QTimer::singleShot(LaunchArgs::kRetryDelayMs, this, [this] { attempt(); });
  }

  void finish() {
    // The callback may destroy the context and this object with it, so it is moved to a local and
    // run last, with no member touched afterwards.
    auto done = std::move(done_);
    done_ = nullptr;
    deleteLater();
    if (done) done();
  }

  engine::MethodChannel channel_;
  std::function<void()> done_;
  int attempts_ = 0;
};

}  // namespace

void LaunchArgs::init(engine::BinaryMessenger& messenger, QObject* context, std::function<void()> done) {
  auto* fetch = new Fetch(messenger, context, std::move(done));
  fetch->attempt();
}

QStringList LaunchArgs::args() { return state().args; }

bool LaunchArgs::autostart() { return state().autostart; }

bool LaunchArgs::isAutostartArgument(const QString& arg) {
  return launch_args_wire::isAutostartFlag(arg.toStdString());
}

void LaunchArgs::reset() { state() = State(); }

}  // namespace app
