#include "app/modules/alarm/page/alarm_page.h"

#include "app/modules/alarm/editing/task_editor.h"

#include "app/modules/alarm/page/category_sidebar.h"
#include "app/modules/alarm/page/chime_panel.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/alarm/page_logic/task_search.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/row_pane.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/theme/app_text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm {
namespace {

constexpr int kLeftWidth = 316;
constexpr int kListWidth = 600;
// What the list and the detail pane need: in a page narrower than the three panes' own
// widths the list gives up width down to its least (its rows, field and buttons whole;
// the chip strip scrolls), so that the detail pane keeps what the compact editor's rows
// need. The three then fit a laptop at 125 % (1001 px beside the navigation).
constexpr int kListLeast = 395;
constexpr int kDetailLeast = 284;

// Reads the details of tasks one by one from the DAO.
DetailLoader daoDetailLoader(std::function<std::shared_ptr<AlarmDao>()> daoOf, QObject* context) {
  return [daoOf, context](const QStringList& ids) -> QFuture<DetailRows> {
    auto dao = daoOf ? daoOf() : nullptr;
    if (!dao || ids.isEmpty()) return QtFuture::makeReadyFuture(DetailRows{});
    auto promise = std::make_shared<QPromise<DetailRows>>();
    auto rows = std::make_shared<DetailRows>();
    auto left = std::make_shared<int>(int(ids.size()));
    auto failure = std::make_shared<std::exception_ptr>();
    promise->start();
    QFuture<DetailRows> out = promise->future();
    for (const QString& id : ids) {
      dao->getDetail(id) | vorlenta::futures::then(context, [promise, rows, left, failure, id](QFuture<std::optional<QString>> f) {
        try {
          rows->emplace_back(id, f.result());
        } catch (...) {
          // The load fails as a whole: the caller tells the search failed.
          if (!*failure) *failure = std::current_exception();
        }
        if (--*left == 0) {
          if (*failure) promise->setException(*failure);
          else promise->addResult(*rows);
          promise->finish();
        }
      });
    }
    return out;
  };
}

}  // namespace

// --- detail pane ------------------------------------------------------------------------

TaskDetailPane::TaskDetailPane(const AlarmPageServices& services, QWidget* parent)
    : widgets::RowPane({kDetailLeast, kDetailLeast, true}, parent), services_(services) {
  setObjectName(QStringLiteral("taskDetail"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  // The editor takes the pane's width (its fields follow it) and never pushes the
  // page's fixed panes aside; only a pane lower than the editor scrolls.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  layout()->addWidget(scroll_);
  connect(services_.state, &AlarmPageState::changed, this, &TaskDetailPane::refresh);
  refresh();
}

void TaskDetailPane::refresh() {
  const AlarmPageState& st = *services_.state;
  const db::Task* task = nullptr;
  if (st.selectedTask()) {
    for (const db::Task& t : st.tasks()) {
      if (t.id == *st.selectedTask()) {
        task = &t;
        break;
      }
    }
  }
  const QString id = task ? task->id : QString();
  if (id == shownTask_ && (editor_ || !task)) {
    // The same task: its editor follows every newer row (fields edited there keep theirs).
    if (task && shownRow_ != *task) {
      shownRow_ = *task;
      if (auto* compact = qobject_cast<editing::TaskEditor*>(editor_.data())) compact->refreshFromStored(*task);
    }
    return;
  }
  // Another task (or none): the editor of the old one goes, a fresh one loads the new one.
  delete editor_;
  shownTask_ = id;
  if (!task) return;
  shownRow_ = *task;
  if (services_.compactEditor) {
    editor_ = services_.compactEditor(*task, this);
  } else {
    auto* placeholder = new QLabel(this);
    placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    placeholder->setMargin(20);
    placeholder->setWordWrap(true);
    const auto& theme = widgets::themeOf(this);
    placeholder->setFont(widgets::AppTextStyle::h2(theme).font(theme));
    placeholder->setText(task->title);
    editor_ = placeholder;
  }
  if (editor_) {
    QSizePolicy policy = editor_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    editor_->setSizePolicy(policy);
    scroll_->setWidget(editor_);
  }
}

// --- page -------------------------------------------------------------------------------

AlarmPage::AlarmPage(AlarmPageServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("schedule"));
  if (services_.openEditor) {
    // The full editor of a task reads the stored task and detail: what the detail pane
    // has not written yet (typing of the last 800 ms) is written first, as the pane's own
    // switch to the full editor does. The panes take the services with this step.
    QPointer<AlarmPage> self(this);
    services_.openEditor = [self, open = services_.openEditor](const std::optional<QString>& taskId,
                                                               const EditorPrefill& prefill) {
      auto* compact = self && self->detail_ ? qobject_cast<editing::TaskEditor*>(self->detail_->editor()) : nullptr;
      if (!taskId || !compact) {
        open(taskId, prefill);
        return;
      }
      compact->session()->flush() | vorlenta::futures::then(self.data(), [open, taskId, prefill](QFuture<void>) {
        open(taskId, prefill);
      });
    };
  }
  data_ = new AlarmPageData(this);
  popups_ = new widgets::AnchoredPopupStore(this);
  AlarmPageState& state = *services_.state;
  if (services_.dao) data_->bind(services_.dao());

  // The search reads each detail once and answers later queries from the cache.
  detailSearch_ = std::make_shared<CachedDetailSearch>(
      &state, [s = &state] { return s->tasks(); }, daoDetailLoader(services_.dao, &state),
      services_.clock ? *services_.clock : vorlenta::Clock::system());
  installDetailSearch();

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("alarmLeft"));
  left->setFixedWidth(kLeftWidth - 1);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(8, 10, 8, 0);
  ll->setSpacing(6);
  search_ = new QLineEdit(left);
  search_->setObjectName(QStringLiteral("taskSearch"));
  search_->setPlaceholderText(QStringLiteral("搜索标题+正文"));
  search_->setFixedHeight(32);
  search_->setClearButtonEnabled(true);
  search_->setFrame(false);
  ll->addWidget(search_);
  sidebar_ = new CategorySidebar(services_, *data_, *popups_, left);
  ll->addWidget(sidebar_, 1);
  row->addWidget(left);
  auto divider = [this] {
    auto* d = new QWidget(this);
    d->setFixedWidth(1);
    d->setAutoFillBackground(true);
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, widgets::themeOf(this).palette.hairline);
    d->setPalette(pal);
    return d;
  };
  row->addWidget(divider());

  middle_ = new widgets::RowPane({kListLeast - 1, kListWidth - 1}, this);
  auto* ml = new QVBoxLayout(middle_);
  ml->setContentsMargins(0, 0, 0, 0);
  list_ = new TaskListPane(services_, *data_, *popups_, detailSearch_.get(), middle_);
  list_->chimePanel()->setPopupStore(popups_);
  ml->addWidget(list_);
  row->addWidget(middle_);
  row->addWidget(divider());
  detail_ = new TaskDetailPane(services_, this);
  row->addWidget(detail_, 1);
  // Takes the room of the detail pane while the editor's layer hides it, so the fixed
  // panes stay where they are.
  row->addStretch(0);

  connect(search_, &QLineEdit::textChanged, this, [&state](const QString& text) {
    if (state.searchQuery() != text) state.setSearchQuery(text);
  });
  connect(&state, &AlarmPageState::changed, this, [this, &state] {
    // A reset of the search from elsewhere empties the field.
    if (state.searchQuery().isEmpty() && !search_->text().isEmpty()) search_->clear();
    syncEditorLayer();
  });

  applyThemePalette(this);
  popupLayer_ = new widgets::AnchoredPopupLayer(popups_, this);
  popupLayer_->raise();

  if (services_.setEditCallback) {
    QPointer<AlarmPage> self(this);
    services_.setEditCallback([self](const QString& taskId) {
      if (self && self->services_.openEditor) self->services_.openEditor(taskId, EditorPrefill{});
    });
  }
  if (services_.pageBuilt) services_.pageBuilt(this);
}

void AlarmPage::installDetailSearch() {
  services_.state->setDetailSearch([search = detailSearch_](const QStringList& ids, const QString& needle) {
    return (*search)(ids, needle);
  });
}

void AlarmPage::followDao() {
  data_->bind(services_.dao ? services_.dao() : nullptr);
  installDetailSearch();
}

AlarmPage::~AlarmPage() {
  // The edit callback stays with the pop-up bridge but does nothing without a page.
  if (services_.setEditCallback) services_.setEditCallback(nullptr);
}

void AlarmPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (opened_) return;
  opened_ = true;
  // After the first frame.
  QTimer::singleShot(0, this, [this] { opened(); });
}

void AlarmPage::opened() {
  AlarmPageState& state = *services_.state;
  state.loadAlarmViewPrefs();
  state.setSelectedTask(std::nullopt);
  if (services_.takePendingTaskId) {
    if (auto id = services_.takePendingTaskId()) state.setSelectedTask(*id);
  }
  popups_->clear();
  state.setSearchQuery(QString());
  const auto& sel = state.selectedCategory();
  if (sel && *sel == QLatin1String(kVirtualRecent) && !state.viewPrefs().find(QString::fromLatin1(kVirtualRecent)))
    state.setAlarmSortBy(SortBy::updatedAt);
  hasOpened_ = true;
}

void AlarmPage::setEditorWidget(QWidget* editor) {
  if (editorLayer_ && editorLayer_ != editor) {
    editorLayer_->hide();
    editorLayer_->deleteLater();
  }
  editorLayer_ = editor;
  if (editor) {
    editor->setParent(this);
    editor->show();
  }
  syncEditorLayer();
  updateGeometry();  // the page's least size follows the layer
}

QSize AlarmPage::minimumSizeHint() const {
  QSize least = QWidget::minimumSizeHint();
  if (editorLayer_ && !editorLayer_->isHidden())
    least = least.expandedTo(editorLayer_->minimumSizeHint() + QSize(kLeftWidth, 0));
  return least;
}

void AlarmPage::syncEditorLayer() {
  const bool open = editorLayer_ || (services_.editorOpen && services_.editorOpen());
  middle_->setVisible(true);
  list_->setVisible(!open);
  detail_->setVisible(!open);
  if (editorLayer_) {
    editorLayer_->setGeometry(kLeftWidth, 0, std::max(0, width() - kLeftWidth), height());
    editorLayer_->raise();
  }
  popupLayer_->raise();
}

void AlarmPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  popupLayer_->setGeometry(rect());
  syncEditorLayer();
}

bool AlarmPage::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) applyThemePalette(this);
  return QWidget::event(event);
}

void AlarmPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& theme = widgets::themeOf(this);
  p.fillRect(rect(), theme.pageBackground);
  p.fillRect(QRect(0, 0, kLeftWidth, height()), theme.palette.surface);
}

}  // namespace app::alarm
