/*
 * Builds the dialog that adds or edits one phrase and carries its choices to the DAO. The shortcut
 * field, chips, menus and editor change state_, and refresh() redraws the chips and the content
 * frame from it. Changes arriving from the watched lists are merged into the same state_ by
 * followLists(). save() turns state_ into a plan, which is refused, found empty or written;
 * done(true) follows an empty plan or a successful write. Menus, confirmations and writes answer
 * through futures, so their callbacks check a QPointer before touching the dialog.
 */
#include "app/modules/phrase/editing/phrase_edit_dialog.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/pending_saves.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/core/database/priority.h"
#include "app/core/hotkey/screenshot_hotkey_prefs.h"
#include "app/core/media/media_holds.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/editing/phrase_editor.h"
#include "app/modules/phrase/editing/phrase_menus.h"
#include "app/modules/phrase/editing/shortcut_field.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view_state.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/gate/snack_bar.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app::phrase::editing {

namespace futures = vorlenta::futures;

namespace {

constexpr int kMenuWidth = 180;
// The menu id for "no group". It has to be a real value, because a null answer from the menu
// already means that nothing was chosen.
const QString kNoGroup = QStringLiteral("__none__");

// The editor's frame: 1 px neutral, 1.5 px red while the content is required; radius 8.
// The box takes the height the dialog leaves it, which can be less than the editor's
// own (its 180 px and the 2 px inset): the editor is cut at the box's edge, and the
// frame is drawn over it, so that all four sides show.
class ContentBox : public QWidget {
 public:
  explicit ContentBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phraseContentBox"));
    // The new Frame is itself announced through childEvent() while frame_ is still null, which is
    // why childEvent() tests the pointer.
    frame_ = new Frame(this);
  }
  void setError(bool error) {
    if (error == frame_->error) return;
    frame_->error = error;
    frame_->update();
  }
  bool error() const { return frame_->error; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    frame_->setGeometry(rect());
    frame_->raise();
  }
  void childEvent(QChildEvent* event) override {
    QWidget::childEvent(event);
    // A widget added later, such as the editor, would otherwise stack above the frame and hide it.
    if (event->added() && frame_) frame_->raise();
  }

 private:
  class Frame : public QWidget {
   public:
    explicit Frame(QWidget* parent) : QWidget(parent) {
      // The frame covers the whole box, so clicks must pass through it to the editor.
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setAttribute(Qt::WA_NoSystemBackground);
    }
    bool error = false;

   protected:
    void paintEvent(QPaintEvent*) override {
      const auto& theme = widgets::themeOf(this);
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const qreal w = error ? 1.5 : 1;
      p.setPen(QPen(error ? theme.palette.error : theme.palette.hairline, w));
      p.setBrush(Qt::NoBrush);
      // The stroke is centred on its path: pulling the path in by half the width, 0.75 px for the
      // 1.5 px red line, keeps it inside the widget.
      p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 8, 8);
    }
  };
  Frame* frame_ = nullptr;
};

}  // namespace

// The prefs are read at each call of the returned function, so a later change of the screenshot
// shortcut is seen by the next call. The pointer is captured as it is, so *prefs must outlive the
// function. Null prefs or a disabled hotkey give an empty list.
std::function<QStringList()> screenshotShortcutsFrom(const SharedPreferences* prefs) {
  return [prefs]() -> QStringList {
    if (!prefs || !hotkey::screenshotHotkeyEnabled(*prefs)) return {};
    return {normalizeShortcut(hotkey::screenshotHotkeyShortcut(*prefs))};
  };
}

// The all, ungrouped and per-category ungrouped tabs are views and not groups, so a phrase added
// from them starts without a group; any other tab value is taken as the group's id.
std::optional<QString> defaultGroupForAdd(const std::optional<QString>& tab) {
  if (!tab || *tab == QLatin1String(kGroupAll) || *tab == QLatin1String(kGroupUngrouped) ||
      catUngroupedCategory(*tab)) {
    return std::nullopt;
  }
  return tab;
}

PhraseEditDialog::PhraseEditDialog(PhraseEditingServices services, const std::optional<db::Phrase>& phrase,
                                   const std::optional<QString>& defaultGroupId, QWidget* parent)
    : PhraseDialogCard(520, 350, parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("phraseEditDialog"));
  lists_ = new PhraseLists(services_.dao, this);
  if (services_.dao) {
    // Media and database set by the caller stay; gaps are filled from the DAO. This has to come
    // before the editor is made from services_.editor, and save() uses the same media to hold the
    // picture.
    if (!services_.editor.media) services_.editor.media = services_.dao->media();
    if (!services_.editor.database) services_.editor.database = services_.dao->database();
  }
  state_ = PhraseEditState::initial(phrase, defaultGroupId,
                                    services_.view ? services_.view->selectedCategory() : std::nullopt);

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(20, 18, 20, 18);
  lay->setSpacing(0);
  title_ = makeTitle(state_.editedId ? texts::editTitle() : texts::addTitle());
  lay->addWidget(title_);
  lay->addSpacing(12);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  field_ = new ShortcutField(services_.hotkeyGuard);
  field_->setShortcut(state_.shortcut);
  // Passed as a function, so that the field sees the phrases as they are at the time of the call
  // and not as they were at construction.
  field_->setLivePhrases([this] { return lists_->phrases(); });
  field_->setRefusedShortcuts(services_.refusedShortcuts);
  row->addWidget(field_, 1);
  categoryChip_ = new PhraseChip;
  categoryChip_->setObjectName(QStringLiteral("categoryChip"));
  groupChip_ = new PhraseChip;
  groupChip_->setObjectName(QStringLiteral("groupChip"));
  priorityChip_ = new PhraseChip;
  priorityChip_->setObjectName(QStringLiteral("priorityChip"));
  emojiChip_ = new PhraseChip;
  emojiChip_->setObjectName(QStringLiteral("emojiChip"));
  for (PhraseChip* chip : {categoryChip_, groupChip_, priorityChip_, emojiChip_}) row->addWidget(chip);
  lay->addLayout(row);
  lay->addSpacing(10);

  box_ = new ContentBox(this);
  auto* boxLay = new QVBoxLayout(box_);
  boxLay->setContentsMargins(2, 2, 2, 2);
  editor_ = new PhraseSuperEditor(services_.editor);
  // A new phrase can be typed at once; opening an existing one asks for no focus in its content.
  editor_->setAutofocus(!state_.editedId);
  boxLay->addWidget(editor_);
  boxLay->addStretch(1);
  // The box has the stretch: it takes what the card's fixed 350 px leave after the title, the
  // field row and the buttons.
  lay->addWidget(box_, 1);
  lay->addSpacing(10);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::cancel());
  cancel->setObjectName(QStringLiteral("phraseEditCancel"));
  auto* ok = new widgets::DialogButton(widgets::DialogButton::Kind::filled, texts::ok());
  ok->setObjectName(QStringLiteral("phraseEditOk"));
  actions->addWidget(cancel);
  actions->addSpacing(8);
  actions->addWidget(ok);
  lay->addLayout(actions);
  cancel_ = cancel;
  ok_ = ok;

  connect(cancel, &QPushButton::clicked, this, [this] { emit done(false); });
  connect(ok, &QPushButton::clicked, this, &PhraseEditDialog::save);
  connect(field_, &ShortcutField::captured, this, &PhraseEditDialog::onShortcutCaptured);
  connect(field_, &ShortcutField::cleared, this, [this] {
    clearShortcut(state_);
    field_->setShortcut(state_.shortcut);
  });
  connect(field_, &ShortcutField::refused, this,
          [this](const QString& canonical) { showPhraseDialogSnack(this, HotkeyChannel::registerFailedMessage(canonical)); });
  connect(categoryChip_, &PhraseChip::tapped, this, &PhraseEditDialog::pickCategory);
  connect(groupChip_, &PhraseChip::tapped, this, &PhraseEditDialog::pickGroup);
  connect(priorityChip_, &PhraseChip::tapped, this, &PhraseEditDialog::pickPriority);
  connect(emojiChip_, &PhraseChip::tapped, this, &PhraseEditDialog::pickEmoji);
  connect(emojiChip_, &PhraseChip::clearTapped, this, [this] {
    chooseIcon(state_, std::nullopt);
    refresh();
  });
  connect(editor_, &PhraseSuperEditor::changed, this, [this](const PhraseDocResult& result) {
    applyContentChange(state_, result);
    // Handing the reported content back causes no reload.
    editor_->setContent(state_.content, state_.imageFile, int(state_.imagePos));
    refresh();
  });
  editor_->setContent(state_.content, state_.imageFile, int(state_.imagePos));

  // Connected once the widgets exist, because followLists() uses the field, the editor and the
  // chips.
  connect(lists_, &PhraseLists::changed, this, &PhraseEditDialog::followLists);
  refresh();
}

PhraseEditDialog::~PhraseEditDialog() = default;

// Runs on each list delivery, also before all three have arrived. An edited phrase that is not
// among the live ones (not loaded yet, or trashed) is simply not found, and its stored values are
// not merged.
void PhraseEditDialog::followLists() {
  // Entries are added or overwritten, not removed: a group that leaves the live list keeps its
  // last known category here for followGroupsAndCategories().
  for (const db::PhraseGroup& g : lists_->groups()) groupCategory_.insert(g.id, g.categoryId);
  if (state_.editedId) {
    for (const db::Phrase& p : lists_->phrases()) {
      if (p.id != *state_.editedId) continue;
      // The content goes back to the editor only when followStoredPhrase() answers true, so other
      // deliveries leave the text being edited alone.
      if (followStoredPhrase(state_, p)) editor_->setContent(state_.content, state_.imageFile, int(state_.imagePos));
      field_->setShortcut(state_.shortcut);
      break;
    }
  }
  // A list that has not arrived is empty and would look as if its groups or categories had been
  // deleted, so this step waits for all of them.
  if (lists_->loaded()) followGroupsAndCategories(state_, lists_->groups(), lists_->categories(), groupCategory_);
  refresh();
}

QString PhraseEditDialog::effectiveCategory() const { return editing::effectiveCategory(state_, lists_->groups()); }

// Derives the four chips and the content frame from state_ and the lists, so it can be called
// after any change. The shortcut field is not covered: code that changes state_.shortcut also
// calls field_->setShortcut().
void PhraseEditDialog::refresh() {
  const QString cat = effectiveCategory();
  const db::PhraseCategory* category = findCategory(lists_->categories(), cat);
  PhraseChip::Look c;
  // The highlight tells that state_ itself holds a category, while the name shown is that of the
  // effective one. A chip can therefore name a category and still look unselected.
  c.selected = state_.categoryId.has_value();
  c.text = chipName(category ? category->name : texts::defaultCategory());
  if (category) c.icon = category->icon;
  c.categoryId = cat;
  categoryChip_->setLook(c);

  const db::PhraseGroup* group = findGroup(lists_->groups(), state_.groupId);
  PhraseChip::Look g;
  g.selected = state_.groupId.has_value();
  // A group id that is not in the list, for example before the groups arrive, shows the ungrouped
  // text on a chip that still looks selected.
  g.text = chipName(group ? group->name : texts::ungrouped());
  g.assetIcon = texts::groupIcon();
  groupChip_->setLook(g);

  const db::Priority priority = db::Priority::fromCode(int(state_.priority));
  PhraseChip::Look p;
  p.selected = state_.priority != 0;
  p.icon = priority.icon();
  // Code 0 shows the general priority caption in place of its own label, on an unselected chip.
  p.text = state_.priority != 0 ? priority.label() : texts::priority();
  priorityChip_->setLook(p);

  PhraseChip::Look e;
  e.selected = state_.icon.has_value();
  e.icon = state_.icon.value_or(texts::noEmoji());
  e.clearable = state_.icon.has_value();
  emojiChip_->setLook(e);

  // box_ is created as a ContentBox in the constructor, which makes the static cast valid.
  static_cast<ContentBox*>(box_)->setError(state_.contentRequired);
}

void PhraseEditDialog::pickCategory() {
  QList<PhraseMenuItem> items;
  for (const db::PhraseCategory& c : categoryMenuCandidates(lists_->categories())) {
    widgets::CategoryGlyph::Options glyph;
    glyph.icon = c.icon;
    glyph.categoryId = c.id;
    glyph.size = 13;
    items << PhraseMenuItem{c.id, c.name, state_.categoryId == c.id, glyph, {}};
  }
  QPointer<PhraseEditDialog> self(this);
  showPhraseMenu(categoryChip_, items, kMenuWidth) | futures::then(this, [self](const QVariant& chosen) {
    // A null answer means no choice was made and leaves the state alone; self is empty when the
    // dialog went away while the menu was open.
    if (!self || chosen.isNull()) return;
    chooseCategory(self->state_, chosen.toString());
    self->refresh();
  });
}

void PhraseEditDialog::pickGroup() {
  QList<PhraseMenuItem> items;
  items << PhraseMenuItem{kNoGroup, texts::ungrouped(), !state_.groupId, std::nullopt, {}};
  // Offers the groups of the effective category, so to reach a group elsewhere the user has to
  // change the category first.
  for (const db::PhraseGroup& g : groupsOfCategory(lists_->groups(), effectiveCategory())) {
    items << PhraseMenuItem{g.id, g.name, state_.groupId == g.id, std::nullopt, {}};
  }
  QPointer<PhraseEditDialog> self(this);
  showPhraseMenu(groupChip_, items, kMenuWidth) | futures::then(this, [self](const QVariant& chosen) {
    if (self) self->setChosenGroup(chosen);
  });
}

// Three answers are told apart: null keeps the group, kNoGroup takes the phrase out of its group,
// and other values are group ids.
void PhraseEditDialog::setChosenGroup(const QVariant& value) {
  if (value.isNull()) return;
  const QString id = value.toString();
  chooseGroup(state_, id == kNoGroup ? std::nullopt : std::optional<QString>(id));
  refresh();
}

void PhraseEditDialog::pickPriority() {
  QList<PhraseMenuItem> items;
  for (db::Priority::Value v : db::Priority::values()) {
    const db::Priority p(v);
    // The item's id is the numeric priority code; it comes back in the QVariant and is read with
    // toInt().
    items << PhraseMenuItem{p.code(), texts::priorityPrefix() + p.label(), p.code() == state_.priority, std::nullopt,
                            p.icon()};
  }
  QPointer<PhraseEditDialog> self(this);
  showPhraseMenu(priorityChip_, items, kMenuWidth) | futures::then(this, [self](const QVariant& chosen) {
    if (!self || chosen.isNull()) return;
    choosePriority(self->state_, chosen.toInt());
    self->refresh();
  });
}

void PhraseEditDialog::pickEmoji() {
  QFuture<std::optional<widgets::EmojiPick>> pick;
  // A picker supplied in the services replaces the built-in one, whose result is converted to the
  // same type so that one handler serves both.
  if (services_.pickEmoji) {
    pick = services_.pickEmoji(emojiChip_);
  } else {
    pick = widgets::editor::showEmojiPicker(this, nullptr, nullptr, {nullptr, true, true})
               | futures::then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
                 if (!p) return std::nullopt;
                 return widgets::EmojiPick{p->emoji, p->cleared};
               });
  }
  QPointer<PhraseEditDialog> self(this);
  pick | futures::then(this, [self](const std::optional<widgets::EmojiPick>& p) {
    if (!self || !p) return;
    // A missing pick has already returned above and keeps the icon; a pick without an emoji, or
    // with an empty one, removes it.
    chooseIcon(self->state_, p->emoji && !p->emoji->isEmpty() ? p->emoji : std::nullopt);
    self->refresh();
  });
}

// applyCapture() settles the capture in state_, and the field then shows state_ and not the raw
// capture. On a conflict result.holder must be set, as it is dereferenced for the message.
void PhraseEditDialog::onShortcutCaptured(const ShortcutCaptureResult& result) {
  const CaptureOutcome outcome = applyCapture(state_, result);
  field_->setShortcut(state_.shortcut);
  if (!outcome.conflict) return;
  // The conflict dialog takes the focus: the capture ends here.
  field_->exitCapture(true);
  QPointer<PhraseEditDialog> self(this);
  widgets::showConfirmDialog(this, conflictMessage(result.canonical, *result.holder), texts::replace(),
                             texts::conflictTitle(), {380, true})
      | futures::then(this, [self, result, previous = outcome.previous](bool replace) {
        if (!self) return;
        // Runs for both answers and after this method has returned, hence the copies of result and
        // previous. It changes state_ alone: the holder's stored shortcut is dealt with when
        // save() passes takeShortcutFrom to the DAO.
        resolveConflict(self->state_, result, previous, replace);
        self->field_->setShortcut(self->state_.shortcut);
      });
}

// saving_ turns away a second click while content edits or a write are pending. A refused plan or
// a failed write leaves the dialog open for another try.
void PhraseEditDialog::save() {
  if (saving_) return;
  // What an edit still under way in the content (a paste waiting for the clipboard)
  // brings is saved with it: the save is planned once it is in and reported.
  widgets::editor::RichTextEditor* content = editor_ ? editor_->editor() : nullptr;
  if (content && content->hasEditsUnderWay()) {
    saving_ = true;
    QPointer<PhraseEditDialog> self(this);
    content->whenEditsLanded(this, [self] {
      if (!self) return;
      // Reset first, or the renewed call would return at the guard. That call plans from the state
      // as it is by then, and waits again if further edits have begun.
      self->saving_ = false;
      self->save();
    });
    return;
  }
  const PhraseSavePlan plan = planSave(state_);
  if (plan.refused) {
    // The flag turns the content frame red through refresh(); nothing has been written at this
    // point.
    state_.contentRequired = true;
    refresh();
    return;
  }
  if (!services_.dao) return;
  if (!plan.add && !plan.update) {
    emit done(true);  // nothing changed here: nothing is written
    return;
  }
  saving_ = true;
  // The takeover list travels in the same DAO call as the phrase, for an add as for an update. The
  // update needs state_.editedId to be set, since it is dereferenced here.
  QFuture<void> write = plan.add ? services_.dao->addPhrase(*plan.add, true, plan.takeShortcutFrom) | futures::then([](const db::Phrase&) {})
                                 : services_.dao->updatePhrase(*state_.editedId, *plan.update, plan.takeShortcutFrom);
  // The picture stays stored until the write names it, even when the dialog goes first.
  if (state_.imageFile && services_.editor.media)
    write = media::heldUntilDone(services_.editor.media->holds(), {*state_.imageFile}, write);
  // A quit or an account change waits for the write before the database closes.
  PendingSaves::track(write);
  QPointer<PhraseEditDialog> self(this);
  futures::whenDone(write, [self](QFuture<void> done) {
    if (!self) return;
    // Released before the result is looked at, so that a failed save can be tried again.
    self->saving_ = false;
    try {
      // The future has already finished; the call serves to rethrow the write's exception, if
      // there is one.
      done.waitForFinished();
    } catch (...) {
      // The dialog stays open with its state (it follows the lists: a category gone
      // meanwhile shows as gone); nothing of the takeover was written.
      reportPhraseWriteFailure(self, "save", std::current_exception());
      return;
    }
    // These takeovers are now written, so they are dropped from the state before the dialog
    // reports its end.
    self->state_.shortcutsToClear.clear();
    emit self->done(true);
  });
}

// The returned future finishes with the dialog and drops its answer: the caller cannot tell OK
// from cancel.
QFuture<void> showPhraseEditDialog(QWidget* context, const PhraseEditingServices& services,
                                   const std::optional<db::Phrase>& phrase,
                                   const std::optional<QString>& defaultGroupId) {
  auto* card = new PhraseEditDialog(services, phrase, defaultGroupId, context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  return widgets::finishWith<bool>(overlay, card, &PhraseEditDialog::done) | futures::then([](std::optional<bool>) {});
}

// Reads the phrase by its id before opening the dialog. Without a DAO or a row, or when `context`
// has gone during the read, no dialog appears and the future still finishes.
QFuture<void> showPhraseEditDialogFor(QWidget* context, const PhraseEditingServices& services,
                                      const QString& phraseId) {
  if (!services.dao) return QtFuture::makeReadyFuture();
  QPointer<QWidget> ctx(context);
  // The continuation returns a future of its own; unwrap() flattens the two, so the result
  // finishes when the dialog closes and not when it opens.
  return services.dao->getPhrase(phraseId)
      | futures::then(context,
            [ctx, services](const std::optional<db::Phrase>& phrase) -> QFuture<void> {
              if (!ctx || !phrase) return QtFuture::makeReadyFuture();
              return showPhraseEditDialog(ctx, services, phrase);
            })
      | futures::unwrap();
}

}  // namespace app::phrase::editing
