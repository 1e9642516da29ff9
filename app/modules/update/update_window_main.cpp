/*
 * Starts the update window: it asks the bootstrap channel for the start data, turns the answer
 * into UpdateWindowData and builds the window's channel and view from it. Control runs from the
 * constructor through attempt to start, which also runs, with a null value, once the last attempt
 * has failed. The bootstrap callbacks and the retry timer are bound to guard_, which the
 * destructor deletes first.
 */
#include "app/modules/update/update_window_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/error_hooks.h"
#include "app/core/foundation/host_call.h"
#include "app/core/update/update_console.h"
#include "common/channels/secondary_window.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace app::update {
namespace {

namespace secondary_window_wire = vorlenta::channels::secondary_window;
using engine::EncodableMap;
using engine::EncodableValue;

void log(const QString& message) { consoleLine(QStringLiteral("[UPDATE_WIN] ") + message); }

// Appends one line to "update_window.log" in the data root; every error is ignored.
void fileLog(const QString& message) {
  const std::optional<QString> root = AppPaths::dataRootDir();
  if (!root) return;
  // Opening for append creates a missing file but not a missing folder, so the folder is made
  // first.
  QDir().mkpath(*root);
  QFile file(QDir(*root).filePath(QStringLiteral("update_window.log")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  file.write((QStringLiteral("[") + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8());
}

// A missing key and a value of another type both give an empty string, so callers can't tell them
// from an empty text.
QString textOf(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(key));
  if (it == map.end()) return {};
  if (const auto* s = it->second.getIf<std::string>()) return QString::fromStdString(*s);
  return {};
}

class UpdateWindowEngine : public engine::AppInstance {
 public:
  explicit UpdateWindowEngine(engine::EngineContext& context)
      : context_(context),
        bootstrap_(std::make_unique<engine::MethodChannel>(context.messenger(), secondary_window_wire::kUpdateBootstrapChannel)),
        guard_(std::make_unique<QObject>()) {
    fileLog(QStringLiteral("===== update window boot ====="));
    attempt(1);
  }
  ~UpdateWindowEngine() override {
    guard_.reset();
    // The view's button callback holds a raw pointer to channel_, so the view must go before that
    // member does. If its parent widget has already deleted it, the QPointer is null and this does
    // nothing.
    delete view_.data();
  }

 private:
  void attempt(int n) {
    callHost(*bootstrap_, secondary_window_wire::kGetInit)
        | vorlenta::futures::then(guard_.get(), [this](const EncodableValue& answer) { start(answer); })
        | vorlenta::futures::onFailed(guard_.get(), [this, n](const std::exception& e) {
          log(QStringLiteral("bootstrap retry %1/%2: %3").arg(n).arg(kBootstrapAttempts).arg(QString::fromUtf8(e.what())));
          // n counts from 1, so attempt 20 is the last: 19 pauses of 100 ms, 1.9 s besides the
          // calls themselves.
          if (n >= kBootstrapAttempts) return start(EncodableValue());
          QTimer::singleShot(kBootstrapRetryMs, guard_.get(), [this, n] { attempt(n + 1); });
        });
  }

  void start(const EncodableValue& answer) {
    const auto* map = answer.getIf<EncodableMap>();
    // An answer that arrives but isn't a map comes here too, without another attempt.
    if (!map) {
      log(QStringLiteral("bootstrap FAILED after retries"));
      fileLog(QStringLiteral("bootstrap FAILED after retries"));
    }
    const UpdateWindowData data = updateWindowDataFrom(map ? answer : EncodableValue(EncodableMap()));
    if (map) {
      log(QStringLiteral("bootstrap ok keys=%1").arg(map->size()));
      fileLog(QStringLiteral("bootstrap ok keys=%1 mode=%2 version=%3")
                  .arg(map->size())
                  .arg(textOf(*map, "mode"), data.version));
    }
    // `data` is a local taken by reference, which holds because runAppLogged calls the lambda
    // before start returns.
    runAppLogged([this, &data] {
      channel_ = std::make_unique<engine::MethodChannel>(context_.messenger(), secondary_window_wire::windowChannel(true, data.windowId));
      engine::MethodChannel* channel = channel_.get();
      // The parent has to be passed to the constructor: the view installs its event filter on it
      // there, and a parent given later by the layout would not be watched for palette changes.
      view_ = new UpdateWindowView(
          data, [channel](const QString& method) { channel->invokeMethod(method.toStdString()); }, context_.view());
      auto* layout = context_.view()->layout();
      if (!layout) layout = new QVBoxLayout(context_.view());
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(view_);
      context_.view()->setAttribute(Qt::WA_TranslucentBackground);
      view_->show();
      log(QStringLiteral("runApp done"));
      fileLog(QStringLiteral("runApp done windowId=%1").arg(data.windowId));
      context_.scheduleFrame();
    });
  }

  engine::EngineContext& context_;
  std::unique_ptr<engine::MethodChannel> bootstrap_;
  std::unique_ptr<engine::MethodChannel> channel_;
  std::unique_ptr<QObject> guard_;
  QPointer<UpdateWindowView> view_;
};

}  // namespace

void runAppLogged(const std::function<void()>& runApp) {
  try {
    runApp();
  } catch (...) {
    const QString error = errorText(std::current_exception());
    const QString stack = captureStackTrace();
    fileLog(QStringLiteral("runApp THREW: ") + error + QLatin1Char('\n') + stack);
    // On to where an uncaught error goes. Not thrown on: the bootstrap's failure path
    // would take it for a failed call and start the window again.
    reportPlatformError(error, stack);
  }
}

UpdateWindowData updateWindowDataFrom(const EncodableValue& startData) {
  UpdateWindowData d;
  const auto* map = startData.getIf<EncodableMap>();
  if (!map) return d;
  d.mode = modeFromName(textOf(*map, "mode"));
  d.version = textOf(*map, "version");
  d.currentVersion = textOf(*map, "currentVersion");
  d.changelog = textOf(*map, "changelog").trimmed();
  auto it = map->find(EncodableValue(secondary_window_wire::kArgWindowId));
  if (it != map->end()) {
    // The id may come as a 32-bit or 64-bit integer or as a double, whose fraction is cut off: 7.0
    // gives 7. With another type it stays 0.
    if (const auto* i = it->second.getIf<int32_t>()) d.windowId = *i;
    if (const auto* l = it->second.getIf<int64_t>()) d.windowId = *l;
    if (const auto* x = it->second.getIf<double>()) d.windowId = static_cast<int64_t>(*x);
  }
  return d;
}

// The constructor already makes the first bootstrap call, and the engine keeps `context` by
// reference, so the context must outlive the returned instance.
std::unique_ptr<engine::AppInstance> runUpdateWindow(engine::EngineContext& context) {
  return std::make_unique<UpdateWindowEngine>(context);
}

}  // namespace app::update
