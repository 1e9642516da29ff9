/*
 * Builds the bar that creates a document from a typed title and optional presets. The presets live
 * in settings_: each chip opens a menu or picker whose later answer writes a preset, and refresh()
 * then redraws the chips from settings_ and the page state. submit() resolves category and group
 * through the same quickAddCategory() and quickAddGroup() that refresh() uses, so chips and new
 * document follow one rule. Answers can arrive after the bar is gone, so the callbacks hold it
 * through a QPointer and test that first.
 */
#include "app/modules/docs/page/quick_add.h"

#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/theme/theme_tints.h"
#include "app/core/database/priority.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_write_refusal.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/modules/docs/page/doc_list_pane.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/toast/center_toast.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/text_cut.h"
#include "common/futures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "common/futures.h"

namespace app::docs {

namespace {

// The chip row: it scrolls sideways, with the wheel too.
class ChipStrip : public QScrollArea {
 public:
  // Both scroll bars are hidden, yet the horizontal one still holds the range and position that
  // wheelEvent() moves. A resizable content widget lets the chip row fill the strip while there is
  // room.
  explicit ChipStrip(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The zero width lets the layout squeeze the strip below the width of its chips, so a narrow bar
  // scrolls them and is not forced wider.
  QSize minimumSizeHint() const override { return {0, height()}; }

 protected:
  // A vertical turn moves the row sideways; the horizontal delta counts only when the vertical one
  // is 0. A usual wheel notch of 120 moves the row by 30. At either end the scroll bar clamps the
  // value, nothing changes, and the event is ignored so that a parent may scroll instead.
  void wheelEvent(QWheelEvent* e) override {
    const QPoint d = e->angleDelta();
    const int step = d.y() != 0 ? d.y() : d.x();
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - step / 4);
    if (bar->value() != before) e->accept();
    else e->ignore();
  }
};

}  // namespace

// An empty id counts as no selection. The id is not looked up in the category list, so a deleted
// category's id still answers true here.
bool isRealCategory(const std::optional<QString>& selection) {
  return selection && !selection->isEmpty() && *selection != QLatin1String(kRecentView) &&
         *selection != QLatin1String(kTrashView);
}

// The view wins over the preset: with a real category selected, settings.categoryId is left alone
// but has no effect.
QString quickAddCategory(const std::optional<QString>& selection, const QuickAddSettings& settings) {
  if (isRealCategory(selection)) return *selection;
  return settings.categoryId.value_or(QString::fromUtf8(kDefaultDocCategoryId));
}

std::optional<QString> quickAddGroup(const QuickAddSettings& settings, const QString& categoryId,
                                     const std::vector<db::DocGroup>& groups) {
  // The preset is only an id that may have gone stale, so it is matched against the current groups
  // at each use. Testing the category as well keeps a group of category A from being given to a
  // document that goes to category B.
  if (!settings.groupId) return std::nullopt;
  for (const auto& g : groups)
    if (g.id == *settings.groupId && g.categoryId == categoryId) return g.id;
  return std::nullopt;
}

QString trim4(const QString& name) { return cutText(name, 4); }

// lastView_ starts as the view selected now, so the first changed signal does not pass for a view
// switch and clear the presets.
QuickAddBar::QuickAddBar(DocPageState& state, widgets::AnchoredPopupStore* popups,
                         emoji::RecentEmojiStore* recentEmojis, QWidget* parent)
    : QFrame(parent), state_(state), popups_(popups), recentEmojis_(recentEmojis), lastView_(state.selectedView()) {
  setObjectName(QStringLiteral("docQuickAdd"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 8, 12, 8);
  col->setSpacing(6);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("docQuickAddField"));
  field_->setPlaceholderText(QString::fromUtf8(kQuickAddHint));
  field_->setFrame(false);
  col->addWidget(field_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  chipStrip_ = new ChipStrip(this);
  chipStrip_->setObjectName(QStringLiteral("docQuickChipStrip"));
  chipStrip_->setFixedHeight(28);
  auto* chips = new QWidget;
  chips->setObjectName(QStringLiteral("docQuickChipRow"));
  chips->setAutoFillBackground(false);
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 2, 0, 2);
  chipRow->setSpacing(6);
  // Chips stand from left to right in the order of these calls; the stretch added after them keeps
  // them together on the left.
  auto chip = [chips, chipRow](const char* name) {
    auto* b = new DocChip(DocChip::Look::quick, chips);
    b->setObjectName(QString::fromUtf8(name));
    chipRow->addWidget(b);
    return b;
  };
  priorityChip_ = chip("quickPriority");
  iconChip_ = chip("quickIcon");
  categoryChip_ = chip("quickCategory");
  groupChip_ = chip("quickGroup");
  chipRow->addStretch(1);
  // The chips and their layout must be in place before setWidget(). That call also turns the
  // widget's background filling on, which is why it is switched off again right after.
  chipStrip_->setWidget(chips);
  chips->setAutoFillBackground(false);
  row->addWidget(chipStrip_, 1);
  add_ = new QPushButton(QString::fromUtf8(kQuickAddButton), this);
  add_->setObjectName(QStringLiteral("docQuickAddButton"));
  add_->setFixedHeight(28);
  add_->setCursor(Qt::PointingHandCursor);
  row->addWidget(add_);
  col->addLayout(row);

  connect(field_, &QLineEdit::returnPressed, this, &QuickAddBar::submit);
  connect(add_, &QPushButton::clicked, this, &QuickAddBar::submit);
  connect(priorityChip_, &QPushButton::clicked, this, &QuickAddBar::pickPriority);
  connect(iconChip_, &QPushButton::clicked, this, &QuickAddBar::pickIcon);
  connect(categoryChip_, &QPushButton::clicked, this, &QuickAddBar::pickCategory);
  connect(groupChip_, &QPushButton::clicked, this, &QuickAddBar::pickGroup);
  // The signal also comes for changes that leave the view alone, and the presets must survive
  // those; hence the comparison with lastView_. Clearing comes before refresh(), so the chips
  // never show the old view's presets.
  connect(&state_, &DocPageState::changed, this, [this] {
    if (state_.selectedView() != lastView_) {
      lastView_ = state_.selectedView();
      settings_ = {};
    }
    refresh();
  });
  refresh();
  restyle();
}

// The ids are taken unchecked; a group that does not fit is dropped by quickAddGroup() when it is
// used.
void QuickAddBar::setSettings(const QuickAddSettings& s) {
  settings_ = s;
  refresh();
}

// Rebuilds all chips from settings_ and the page state, so it has to follow each change to either.
// Priority, icon and category are highlighted when a preset is stored, even though the category
// chip names the default when there is none.
void QuickAddBar::refresh() {
  const db::Priority p = db::Priority::fromCode(int(settings_.priority.value_or(0)));
  priorityChip_->setContent({std::nullopt, {}, settings_.priority ? p.icon() : QStringLiteral("⚪")},
                            settings_.priority ? p.label() : QStringLiteral("优先级"), settings_.priority.has_value());
  iconChip_->setContent({std::nullopt, {}, settings_.icon.value_or(QStringLiteral("😀"))}, QString(),
                        settings_.icon.has_value());
  const QString cat = quickAddCategory(state_.selectedView(), settings_);
  // This name stays when the category is not in the loaded list.
  QString catName = QString::fromUtf8(kDefaultCategoryName);
  for (const auto& c : state_.categories())
    if (c.id == cat) catName = trim4(c.name);
  categoryChip_->setContent({docCategoryGlyph(cat, state_.categories(), 12), {}, {}}, catName,
                            settings_.categoryId.has_value());
  // In a real category the view decides, so a chip offering another choice would have no effect.
  categoryChip_->setVisible(!isRealCategory(state_.selectedView()));
  // The chip follows the resolved group, not the stored id: a preset whose group is gone reads as
  // ungrouped and is not highlighted.
  const std::optional<QString> group = quickAddGroup(settings_, cat, state_.groups());
  QString groupName = QString::fromUtf8(kUngroupedLabel);
  if (group)
    for (const auto& g : state_.groups())
      if (g.id == *group) groupName = trim4(g.name);
  groupChip_->setContent({std::nullopt, groupIconPath(), {}}, groupName, group.has_value());
  iconChip_->setAccessibleName(QStringLiteral("图标"));
  for (DocChip* b : {priorityChip_, iconChip_, categoryChip_, groupChip_}) {
    // The icon chip is given an empty label, so it keeps the fixed name set above; the others are
    // named by their text, which can change with each refresh.
    if (b != iconChip_) b->setAccessibleName(b->text());
    b->setProperty("on", b->highlighted());
  }
}

// The theme's colours are written into the style sheet as values, so it must be built anew when
// the theme changes. The selectors rely on the object names set in the constructor.
void QuickAddBar::restyle() {
  const auto& c = widgets::editorColors(widgets::isDarkFor(this));
  setStyleSheet(QStringLiteral("QFrame#docQuickAdd { border: 1px solid %1; border-radius: 10px; background: %2; }"
                               "QLineEdit#docQuickAddField { background: transparent; color: %3; font-size: 14px; }"
                               "QScrollArea#docQuickChipStrip, QWidget#docQuickChipRow { background: transparent; border: none; }"
                               "QPushButton#docQuickAddButton { border: none; border-radius: 6px; padding: 0 12px;"
                               " color: white; background: %4; }")
                    .arg(widgets::cssColor(c.border), c.background.name(), c.text.name(), c.accent.name()));
}

void QuickAddBar::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ThemeChange) restyle();
}

// Read-only mode stops typing but not the return key, so submit() needs the flag as well as the
// widget states.
void QuickAddBar::setAdding(bool adding) {
  adding_ = adding;
  field_->setReadOnly(adding);
  add_->setEnabled(!adding);
}

void QuickAddBar::submit() {
  if (adding_) return;  // one document per title: a second Enter or click waits for the first
  const QString title = field_->text().trimmed();
  if (title.isEmpty() || !state_.dao()) return;
  NewDocument d;
  // The category is settled first because the group is only valid within it.
  d.categoryId = quickAddCategory(state_.selectedView(), settings_);
  d.groupId = quickAddGroup(settings_, d.categoryId, state_.groups());
  d.title = title;
  d.icon = settings_.icon;
  // A document stores "no priority" as 0, while the preset expresses it as an empty optional.
  d.priority = settings_.priority.value_or(0);
  // Locks the bar before the callback is attached: if the callback ran at once, locking afterwards
  // would leave the bar locked for good.
  setAdding(true);
  QPointer<QuickAddBar> self(this);
  vorlenta::futures::whenDone(state_.dao()->addDocument(d), [self](QFuture<db::Document> done) {
    std::optional<db::Document> doc;
    try {
      // A failed add throws here and leaves doc empty. Catching it before the test of self gets
      // the failure logged even when the bar is gone.
      doc = vorlenta::futures::takeResult(done);
    } catch (...) {
      dlog(QStringLiteral("[docs] adding a document failed: ") +
           vorlenta::futures::errorText(std::current_exception()));
    }
    if (!self) return;
    self->setAdding(false);
    if (!doc) {
      // The typed title stays for another try.
      widgets::showCenterToast(self, QString::fromUtf8(kAddDocumentFailed));
      return;
    }
    // Only the title is cleared; the presets remain for the next document. The new document is
    // already selected when created is emitted, so its receivers find the selection in place.
    self->field_->clear();
    self->state_.setSelectedDocument(doc->id);
    emit self->created(doc->id);
  });
}

void QuickAddBar::pickPriority() {
  QList<widgets::MenuChoice> choices;
  for (auto v : db::Priority::values()) {
    const db::Priority p(v);
    // Only a stored preset is ticked, so with none set no entry is marked, not even one with code
    // 0.
    choices << widgets::MenuChoice{p.code(), p.icon() + QLatin1Char(' ') + p.label(),
                                          settings_.priority && *settings_.priority == p.code()};
  }
  QPointer<QuickAddBar> self(this);
  widgets::showChoiceMenu(priorityChip_, choices, 160) | vorlenta::futures::then(this, [self](const QVariant& v) {
    if (!self || v.isNull()) return;
    const int code = v.toInt();
    // Code 0 becomes an empty optional, which keeps the rule that a stored priority is never 0 and
    // leaves the chip unhighlighted.
    self->settings_.priority = code == 0 ? std::nullopt : std::optional<int64_t>(code);
    self->refresh();
  });
}

void QuickAddBar::pickIcon() {
  QPointer<QuickAddBar> self(this);
  widgets::editor::showEmojiPicker(this, nullptr, recentEmojis_, {})
      | vorlenta::futures::then(this, [self](const std::optional<widgets::editor::EmojiPick>& pick) {
        if (!self || !pick) return;
        // A dismissed picker has already returned above and keeps the old icon; only an explicit
        // clear removes it.
        if (pick->cleared) self->settings_.icon.reset();
        else if (pick->emoji) self->settings_.icon = pick->emoji;
        self->refresh();
      });
}

void QuickAddBar::pickCategory() {
  // The menu body captures this copy by value, so it does not depend on the page state's list
  // staying unchanged.
  const std::vector<db::DocCategory> entries = categoryMenuEntries(state_.categories());
  const std::optional<QString> current = settings_.categoryId;
  QPointer<QuickAddBar> self(this);
  widgets::showMenuPopup(
      categoryChip_,
      [entries, current](QWidget* parent, const widgets::PopupClose& close) {
        return categoryMenuBody(parent, close, entries, current, false);
      },
      200)
      | vorlenta::futures::then(this, [self](const QVariant& v) {
        if (!self || v.isNull()) return;
        self->settings_.categoryId = v.toString();
        // The group belonged to the former category. Left in place, it would be ignored under the
        // new one but come back if the former category were picked again.
        self->settings_.groupId.reset();
        self->refresh();
      });
}

void QuickAddBar::pickGroup() {
  // The category is fixed when the menu opens and carried into the callbacks, so a new group lands
  // in the category whose menu was shown, even if the view changes meanwhile.
  const QString cat = quickAddCategory(state_.selectedView(), settings_);
  const std::optional<QString> current = quickAddGroup(settings_, cat, state_.groups());
  const std::vector<GroupMenuEntry> entries = groupMenuEntries(cat, state_.groups());
  QPointer<QuickAddBar> self(this);
  widgets::showMenuPopup(
      groupChip_,
      [entries, current](QWidget* parent, const widgets::PopupClose& close) {
        return groupMenuBody(parent, close, entries, current, true);
      },
      200)
      | vorlenta::futures::then(this, [self, cat](const QVariant& v) {
        if (!self || v.isNull()) return;
        const QString id = v.toString();
        if (id == QLatin1String(kUngroupedMenuEntry)) {
          self->settings_.groupId.reset();
        } else if (id == QLatin1String(kNewMenuEntry)) {
          widgets::showNameInputDialog(self, QString::fromUtf8(kGroupNameHint), QString(),
                                       QString::fromUtf8(kNewGroupTitle))
              | vorlenta::futures::then(self.data(), [self, cat](const std::optional<QString>& name) {
                if (!self || !name || name->trimmed().isEmpty() || !self->state_.dao()) return;
                // A category deleted meanwhile gets no group, and the user is told so.
                toastWhenRefused(self->state_.dao()->addDocGroup(cat, name->trimmed())
                                     | vorlenta::futures::then(self.data(), [self](const db::DocGroup& g) {
                                         if (!self) return;
                                         // quickAddGroup() accepts the new id only once
                                         // state_.groups() lists it, so the chip may read as
                                         // ungrouped until a refresh after that.
                                         self->settings_.groupId = g.id;
                                         self->refresh();
                                       }),
                                 self);
              });
          // Nothing has changed yet: the group is set and the chips are redrawn only after the
          // name is entered and the group added.
          return;
        } else {
          self->settings_.groupId = id;
        }
        self->refresh();
      });
}

}  // namespace app::docs
