/*
 * Ties the home page's state, position store and card actions to the services the host hands in,
 * and builds boards over them. Construction binds a data access object, starts the feeds, makes
 * the position store and then the actions; a later database change repeats only the binding. A
 * card's click runs one of the stored closures, which reads the state's current lists and calls a
 * link, the navigation index or the pending selection. Apart from the icon lookup, the closures
 * hold the owner through a QPointer, so a copy that outlives the owner finds null instead of a
 * dangling pointer.
 */
#include "app/modules/home/board/home_page_owner.h"

#include "app/core/database_manager/database_manager.h"
#include "app/core/shell/file_icons.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_position_store.h"
#include "app/modules/home/folder/folder_texts.h"
#include "app/modules/home/logic/home_log.h"
#include "app/modules/home/logic/tool_actions.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/frame/home_nav_index.h"
#include "app/widgets/toast/center_toast.h"
#include "common/futures.h"

#include <QPointer>

namespace app::home {

namespace futures = vorlenta::futures;

namespace {

// The reminders page and the documents page in the side navigation.
constexpr int kRemindersPage = 1;
constexpr int kDocumentsPage = 2;

}  // namespace

HomePageOwner::HomePageOwner(HomePageDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), state_(std::make_unique<HomeState>()) {
  if (deps_.databases) connect(deps_.databases, &DatabaseManager::databaseChanged, this, &HomePageOwner::rebindDatabase);
  // The signal reports later changes only, so the first binding is made by hand, before the feeds
  // and the position store get the state.
  rebindDatabase();
  if (deps_.links.follow) feeds_ = deps_.links.follow(*state_);
  if (deps_.folderShell) positions_ = std::make_unique<HomePositionStore>(*state_);
  makeActions();
}

// Defaulted here because the header only forward-declares HomeState and HomePositionStore, and
// unique_ptr needs the full types to delete them.
HomePageOwner::~HomePageOwner() = default;

void HomePageOwner::rebindDatabase() {
  if (!deps_.databases) return;
  // Only the access object is replaced; the HomeState stays the same one, so pages and the
  // position store keep valid references across a switch.
  state_->bindDao(std::make_shared<HomeDao>(deps_.databases->database()));
}

void HomePageOwner::makeActions() {
  QPointer<HomePageOwner> self(this);
  actions_.openTask = [self](const QString& id) {
    if (!self) return;
    // An id that has left the list selects no category, but the page still switches and the id is
    // still handed on as pending.
    for (const auto& t : self->state_->lists().tasks)
      if (t.id == id && self->deps_.selectTaskCategory) self->deps_.selectTaskCategory(t.categoryId);
    if (auto* nav = self->deps_.navIndex ? self->deps_.navIndex() : nullptr) nav->set(kRemindersPage);
    if (auto* pending = self->deps_.pending ? self->deps_.pending() : nullptr) pending->setTaskId(id);
  };
  actions_.openDoc = [self](const QString& id) {
    if (!self) return;
    if (self->deps_.links.selectDocCategory)
      for (const auto& d : self->state_->lists().documents)
        if (d.id == id) self->deps_.links.selectDocCategory(d.categoryId);
    if (auto* nav = self->deps_.navIndex ? self->deps_.navIndex() : nullptr) nav->set(kDocumentsPage);
    if (auto* pending = self->deps_.pending ? self->deps_.pending() : nullptr) pending->setDocId(id);
  };
  actions_.markTaskDone = [self](const QString& id) {
    if (self && self->deps_.links.markTaskDone) self->deps_.links.markTaskDone(id);
  };
  actions_.copyPhrase = [self](const QString& id) {
    if (!self || !self->deps_.links.copyPhrase) return;
    for (const auto& p : self->state_->lists().phrases)
      if (p.id == id) return self->deps_.links.copyPhrase(p);
    // deleted meanwhile: nothing is copied or counted
  };
  actions_.copiedPhraseId = [self]() -> std::optional<QString> {
    return self && self->deps_.links.copiedPhraseId ? self->deps_.links.copiedPhraseId() : std::nullopt;
  };
  // The tool runs once its path is known (off the GUI thread): through the owner's
  // client if the owner is still there by then.
  actions_.runTool = [self](const QString& target, QWidget* context) {
    // The card may be destroyed before the tool answers; then there is no place for the toast and
    // only the log line is written.
    QPointer<QWidget> ctx(context);
    auto system = [self]() -> shell::SystemAction* { return self ? self->deps_.system : nullptr; };
    futures::whenDone(runToolAction(target, system), [target, ctx](QFuture<bool> done) {
      bool ok = false;
      try {
        // A future that failed throws here and leaves ok false, so it is reported like a tool that
        // answered false.
        ok = futures::takeResult(done);
      } catch (...) {
      }
      if (ok) return;
      homeConsoleLog(QStringLiteral("[ToolsGrid] 常用功能执行失败: ") + target);
      QString name = target;
      for (const HomeTool& t : homeTools())
        if (t.target == target) name = t.name;
      if (ctx) widgets::showCenterToast(ctx, QString::fromUtf8(texts::kCannotOpen).arg(name));
    });
  };
  // Without file icons the action stays empty, which ToolsGrid tests before it asks for an icon.
  if (shell::FileIcons* icons = deps_.fileIcons)
    actions_.toolIcon = [icons](const QString& key) { return icons->iconForKey(key); };
}

QWidget* HomePageOwner::createPage() {
  HomeCanvasDeps deps;
  deps.state = state_.get();
  deps.prefs = deps_.preferences;
  deps.folderShell = deps_.folderShell;
  deps.positions = positions_.get();
  deps.topBar = deps_.topBar;
  deps.actions = actions_;
  deps.cursor = deps_.cursor;
  deps.shellMenu = deps_.shellMenu;
  // Every page gets pointers to the same state and position store, which remain the owner's.
  return new HomeBoard(std::move(deps));
}

}  // namespace app::home
