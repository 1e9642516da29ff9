#include "app/modules/home/board/home_page_owner.h"

#include "app/core/database_manager/database_manager.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/logic/home_log.h"
#include "app/modules/home/logic/tool_actions.h"
#include "app/modules/home/state/home_module_feeds.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/modules/phrase/services/phrase_clipboard.h"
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
  copied_ = deps_.copied ? deps_.copied : new phrase::CopiedPhraseNotifier(this);
  connect(copied_, &phrase::CopiedPhraseNotifier::changed, state_.get(), &HomeState::copiedPhraseUpdated);
  if (deps_.databases) connect(deps_.databases, &DatabaseManager::databaseChanged, this, &HomePageOwner::rebindDatabase);
  rebindDatabase();
  feeds_ = std::make_unique<HomeModuleFeeds>(*state_, deps_.alarms, deps_.databases, deps_.phrases);
  makeActions();
}

HomePageOwner::~HomePageOwner() = default;

void HomePageOwner::rebindDatabase() {
  if (!deps_.databases) return;
  state_->bindDao(std::make_shared<HomeDao>(deps_.databases->database()));
}

void HomePageOwner::makeActions() {
  QPointer<HomePageOwner> self(this);
  actions_.openTask = [self](const QString& id) {
    if (!self) return;
    for (const auto& t : self->state_->lists().tasks)
      if (t.id == id && self->deps_.selectTaskCategory) self->deps_.selectTaskCategory(t.categoryId);
    if (auto* nav = self->deps_.navIndex ? self->deps_.navIndex() : nullptr) nav->set(kRemindersPage);
    if (auto* pending = self->deps_.pending ? self->deps_.pending() : nullptr) pending->setTaskId(id);
  };
  actions_.openDoc = [self](const QString& id) {
    if (!self) return;
    if (self->deps_.docs)
      for (const auto& d : self->state_->lists().documents)
        if (d.id == id) self->deps_.docs->setSelectedView(d.categoryId);
    if (auto* nav = self->deps_.navIndex ? self->deps_.navIndex() : nullptr) nav->set(kDocumentsPage);
    if (auto* pending = self->deps_.pending ? self->deps_.pending() : nullptr) pending->setDocId(id);
  };
  actions_.markTaskDone = [self](const QString& id) {
    if (!self || !self->deps_.alarms) return;
    futures::logFailure(self->deps_.alarms->dao()->setTaskStatus(id, 1), self.data(), [](const QString& e) {
      homeConsoleLog(QStringLiteral("[HomeEntries] 完成任务失败: ") + e);
    });
  };
  actions_.copyPhrase = [self](const QString& id) {
    if (!self || !self->deps_.phrases) return;
    std::optional<db::Phrase> found;
    for (const auto& p : self->state_->lists().phrases)
      if (p.id == id) found = p;
    if (!found) return;  // deleted meanwhile: nothing is copied or counted
    self->copied_->flash(id);
    auto dao = self->deps_.phrases->dao();
    futures::whenDone(phrase::copyPhraseToClipboard(*found, dao->media().get()), [dao, id](QFuture<void> done) {
      try {
        futures::takeResult(done);
      } catch (...) {
        return homeConsoleLogError(QStringLiteral("[HomeEntries] 复制常用语失败: "), std::current_exception());
      }
      futures::whenDone(dao->incrementUseCount(id), [](QFuture<void> d) {
        try {
          futures::takeResult(d);
        } catch (...) {
          homeConsoleLogError(QStringLiteral("[HomeEntries] 复制常用语失败: "), std::current_exception());
        }
      });
    });
  };
  actions_.copiedPhraseId = [self]() -> std::optional<QString> {
    return self ? self->copied_->state() : std::nullopt;
  };
  actions_.runTool = [](const QString& target, QWidget* context) {
    QPointer<QWidget> ctx(context);
    futures::whenDone(runToolAction(target), [target, ctx](QFuture<bool> done) {
      bool ok = false;
      try {
        ok = futures::takeResult(done);
      } catch (...) {
      }
      if (ok) return;
      homeConsoleLog(QStringLiteral("[ToolsGrid] 常用功能执行失败: ") + target);
      QString name = target;
      for (const HomeTool& t : homeTools())
        if (t.target == target) name = t.name;
      if (ctx) widgets::showCenterToast(ctx, QStringLiteral("无法打开「%1」").arg(name));
    });
  };
}

QWidget* HomePageOwner::createPage() {
  HomeCanvasDeps deps;
  deps.state = state_.get();
  deps.prefs = deps_.preferences;
  deps.hooks = deps_.hooks;
  deps.actions = actions_;
  return new HomeBoard(std::move(deps));
}

}  // namespace app::home
