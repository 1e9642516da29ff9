#include "engine/engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

#include "common/build_version.h"

namespace engine {
namespace {

struct UncaughtHandlers {
  std::vector<std::pair<const Engine*, EngineContext::UncaughtErrorHandler>> entries;
};
UncaughtHandlers& uncaughtHandlers() {
  static UncaughtHandlers h;
  return h;
}

}  // namespace

bool dispatchUncaughtError(const std::string& error) {
  // Copy first: a handler may destroy an engine.
  auto entries = uncaughtHandlers().entries;
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.first->entrypoint() == kEntryMain && b.first->entrypoint() != kEntryMain;
  });
  for (const auto& [engine, handler] : entries) {
    // Skip an engine that an earlier handler closed.
    const auto& live = uncaughtHandlers().entries;
    const bool stillThere = std::any_of(live.begin(), live.end(), [e = engine](const auto& x) { return x.first == e; });
    if (stillThere && handler && handler(error)) return true;
  }
  return false;
}

void Engine::setUncaughtErrorHandler(UncaughtErrorHandler handler) {
  auto& entries = uncaughtHandlers().entries;
  std::erase_if(entries, [this](const auto& e) { return e.first == this; });
  if (handler) entries.emplace_back(this, std::move(handler));
}

AppLibrary* AppLoader::load(const QString& path, QString* error) {
  // Loaded once and never unloaded: widgets and code of the app live until exit.
  auto* lib = new QLibrary(path);
  lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!lib->load()) {
    if (error) *error = QStringLiteral("cannot load %1: %2").arg(path, lib->errorString());
    delete lib;
    return nullptr;
  }
  auto fn = reinterpret_cast<VorlentaAppLibraryFn>(lib->resolve(VORLENTA_APP_LIBRARY_SYMBOL));
  if (!fn) {
    if (error) *error = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(VORLENTA_APP_LIBRARY_SYMBOL));
    return nullptr;
  }
  AppLibrary* app = fn();
  if (!app || app->abiVersion() != kAppAbiVersion) {
    if (error) *error = QStringLiteral("%1: incompatible app library").arg(path);
    return nullptr;
  }
  return app;
}

QString AppLoader::defaultLibraryPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
}

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
}

void EngineView::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  emit painted();
}

Engine::Engine(std::string entrypoint, EngineProject project)
    : entrypoint_(std::move(entrypoint)), project_(std::move(project)) {}

std::unique_ptr<Engine> Engine::create(AppLibrary& library, const std::string& entrypoint,
                                       const EngineProject& project, QString* error,
                                       const std::function<void(Engine&)>& beforeStart) {
  if (!library.hasEntrypoint(entrypoint)) {
    if (error) *error = QStringLiteral("unknown entry point %1").arg(QString::fromStdString(entrypoint));
    return nullptr;
  }
  EngineProject p = project;
  if (entrypoint != kEntryMain) p.entrypointArgs.clear();  // secondary engines get no arguments
  std::unique_ptr<Engine> engine(new Engine(entrypoint, std::move(p)));
  engine->view_ = new EngineView();
  // Queued: the frame callback never runs inside the view's own paint event, so it
  // may close the engine (and with it the view).
  QObject::connect(
      engine->view_, &EngineView::painted, engine->view_,
      [raw = engine.get(), alive = std::weak_ptr<bool>(engine->alive_)] {
        if (!alive.expired()) raw->deliverFrame();
      },
      Qt::QueuedConnection);
  if (beforeStart) beforeStart(*engine);
  engine->instance_ = library.start(entrypoint, *engine);
  if (!engine->instance_) {
    if (error) *error = QStringLiteral("entry point %1 failed to start").arg(QString::fromStdString(entrypoint));
    return nullptr;
  }
  return engine;
}

Engine::~Engine() {
  setUncaughtErrorHandler(nullptr);
  *alive_ = false;
  alive_.reset();
  // The app's widgets and channels of this engine go first, then the messenger.
  instance_.reset();
  link_.closeEngineSide();
  link_.closeHostSide();
  registrars_.clear();
  delete view_.data();
}

std::string Engine::hostVersion() const { return vorlenta::kBuildVersion; }

void Engine::setNextFrameCallback(std::function<void()> cb) { nextFrame_ = std::move(cb); }

void Engine::forceRedraw() {
  if (view_) view_->update();
  if (!contentReady_ || framePending_) return;
  framePending_ = true;
  // A hidden view gets no paint event: the frame is produced on the next turn of
  // the event loop, after the app has built its widgets.
  std::weak_ptr<bool> alive = alive_;
  postToGuiThread([this, alive] {
    if (alive.expired()) return;
    deliverFrame();
  });
}

void Engine::deliverFrame() {
  framePending_ = false;
  if (!contentReady_) return;
  if (view_) view_->ensurePolished();
  if (!nextFrame_) return;
  auto cb = std::move(nextFrame_);
  nextFrame_ = nullptr;
  cb();
}

PluginRegistrar* Engine::registrarForPlugin(const std::string& name) {
  registrars_.push_back(std::make_unique<PluginRegistrar>(hostMessenger(), view_.data(), name));
  return registrars_.back().get();
}

}  // namespace engine
