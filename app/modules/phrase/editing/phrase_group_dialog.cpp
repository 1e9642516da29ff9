/*
 * Paints and edits the ordered groups of one phrase category in a modal card. The list widget
 * holds a copy of the rows and turns mouse input into signals; the dialog answers them with
 * dialogs and writes through the dao. Rows are refilled by refresh() alone, which runs at
 * construction, after a category pick and whenever the shared lists report a change, so a write
 * does not touch the list itself. Continuations of asynchronous calls hold guarded pointers or a
 * shared dao, since the card may be gone by the time they run.
 */
#include "app/modules/phrase/editing/phrase_group_dialog.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/editing/phrase_edit_model.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/editing/phrase_menus.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/logic/phrase_view_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::phrase::editing {

namespace {

// Side of the square edit and delete icons, used both for the glyph size and for their rectangles,
// so that what is painted and what is clicked stay aligned.
constexpr int kIconSize = 16;

}  // namespace

// ---- the list ------------------------------------------------------------------------

PhraseGroupList::PhraseGroupList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("phraseGroupList"));
  // Registers the bundled icons before the first paint; a group without an icon of its own is
  // drawn with a tinted SVG.
  ensureEditingIcons();
  // Moves must arrive with no button held too, or the cursor would not change while hovering.
  setMouseTracking(true);
}

// Replaces rows and counts together and fixes the height to the number of rows: five groups give
// 180 px, none gives 0. The surrounding scroll area works from this height.
void PhraseGroupList::setGroups(std::vector<db::PhraseGroup> groups, QHash<QString, int> counts) {
  groups_ = std::move(groups);
  counts_ = std::move(counts);
  setFixedHeight(int(groups_.size()) * kRowHeight);
  updateGeometry();
  update();
}

QSize PhraseGroupList::sizeHint() const { return {352, int(groups_.size()) * kRowHeight}; }

// Rows are stacked from y 0 without gaps, so row 2 covers y 72 to 107. The divider is painted
// inside a row's last pixel line and adds no height.
QRect PhraseGroupList::rowRect(int index) const { return QRect(0, index * kRowHeight, width(), kRowHeight); }

// For row 0 of a list 352 px wide this gives x 351 - 8 - 16 = 327 and y (36 - 16) / 2 = 10.
// QRect::right() is the last pixel inside the rectangle, hence 351 and not 352.
QRect PhraseGroupList::deleteRect(int index) const {
  const QRect r = rowRect(index);
  return QRect(r.right() - 8 - kIconSize, r.top() + (kRowHeight - kIconSize) / 2, kIconSize, kIconSize);
}

// Derived from the delete icon, 26 px further left, which leaves 10 px between the two: x 301 in a
// list 352 px wide.
QRect PhraseGroupList::editRect(int index) const { return deleteRect(index).translated(-(kIconSize + 10), 0); }

// Answers -1 for a point on no row. A negative y has to be refused before the division, because
// integer division rounds toward zero and y -5 would pass for row 0.
int PhraseGroupList::rowAt(const QPoint& pos) const {
  if (pos.y() < 0 || pos.x() < 0 || pos.x() >= width()) return -1;
  const int i = pos.y() / kRowHeight;
  return i < int(groups_.size()) ? i : -1;
}

// Lays the row out from both ends: the glyph advances x from the left, the icons and the count
// reserve their room on the right, and the name gets what remains between them.
void PhraseGroupList::paintRow(QPainter& p, int index, const QRect& r) const {
  const auto& theme = widgets::themeOf(this);
  const db::PhraseGroup& g = groups_.at(std::size_t(index));
  qreal x = r.left() + 8;
  // An icon that is set but empty counts as none.
  if (g.icon && !g.icon->isEmpty()) {
    widgets::CategoryGlyph::Options o;
    o.icon = g.icon;
    o.size = 13;
    const QSizeF extent = widgets::CategoryGlyph::extent(o);
    widgets::CategoryGlyph::paint(p, QPointF(x, r.top() + (r.height() - extent.height()) / 2), o, theme);
    x += extent.width();
  } else {
    widgets::drawTintedSvg(p, texts::groupIcon(), QRectF(x, r.top() + (r.height() - 13) / 2.0, 13, 13),
                           theme.palette.textSecondary);
    x += 13;
  }
  x += 8;
  const QFont body = widgets::AppTextStyle::body(theme).font(theme);
  const QFont caption = widgets::AppTextStyle::caption(theme).font(theme);
  // A group missing from the hash counts as 0, and 0 leaves the count text empty, so such a row
  // shows no number.
  const int count = counts_.value(g.id);
  const QString countText = count > 0 ? QString::number(count) : QString();
  const qreal countWidth = countText.isEmpty() ? 0 : QFontMetricsF(caption).horizontalAdvance(countText) + 8;
  // The 8 px inside countWidth are the gap between name and count. In a list 352 px wide a count
  // text of 12 px gives 301 - 8 - 20 = 273 as the name's right end.
  const qreal nameRight = editRect(index).left() - 8 - countWidth;
  p.setFont(body);
  p.setPen(theme.palette.textPrimary);
  // Clamped at 0 because a very narrow list would otherwise give the name a negative width.
  const QRectF nameRect(x, r.top(), std::max<qreal>(0, nameRight - x), r.height());
  p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(body).elidedText(cutText(g.name, 12), Qt::ElideRight, nameRect.width()));
  if (!countText.isEmpty()) {
    p.setFont(caption);
    p.setPen(theme.palette.textTertiary);
    // The count follows the text of the name, not a fixed column. A short name has its count 8 px
    // behind it; a name that fills its room pushes the count to end 8 px before the edit icon. The
    // text measured must be the same cut name that was drawn above.
    const qreal nameWidth = std::min(nameRect.width(), QFontMetricsF(body).horizontalAdvance(cutText(g.name, 12)));
    p.drawText(QRectF(x + nameWidth + 8, r.top(), countWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               countText);
  }
  p.setFont(widgets::iconFont(kIconSize));
  p.setPen(theme.palette.textSecondary);
  p.drawText(editRect(index), Qt::AlignCenter, widgets::iconText(widgets::icons::edit));
  p.setPen(theme.palette.error);
  p.drawText(deleteRect(index), Qt::AlignCenter, widgets::iconText(widgets::icons::deleteIcon));
}

void PhraseGroupList::paintEvent(QPaintEvent*) {
  const auto& theme = widgets::themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < int(groups_.size()); ++i) {
    const QRect r = rowRect(i);
    // The dragged row keeps its place, faded, while the ghost follows the pointer.
    p.setOpacity(i == dragged_ ? 0.35 : 1.0);
    paintRow(p, i, r);
    // Restored before the divider, so the line under a dragged row is not faded with it.
    p.setOpacity(1.0);
    if (i + 1 < int(groups_.size())) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), theme.dividerColor);
  }
}

// Remembers only where the press began; moving and releasing decide whether it becomes a drag or a
// click. A press on no row stores -1, which rules out both.
void PhraseGroupList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = rowAt(event->position().toPoint());
  pressPos_ = event->position().toPoint();
}

void PhraseGroupList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int row = rowAt(pos);
  const bool onIcon = row >= 0 && (editRect(row).contains(pos) || deleteRect(row).contains(pos));
  // The whole row shows the hand, since it can be dragged anywhere and not just clicked on its
  // icons.
  setCursor(onIcon || row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  // A Manhattan distance of 4 px tells a drag from an unsteady click: 3 px right and 1 px down is
  // enough. The dragged row is the one pressed, even if the pointer has already reached its
  // neighbour.
  if (dragged_ < 0 && (pos - pressPos_).manhattanLength() >= 4) {
    dragged_ = pressed_;
    // The row as it looks, at 85 %, at most 400 wide, following the pointer.
    QPixmap image(rowRect(dragged_).size() * devicePixelRatioF());
    // The pixmap is allocated in physical pixels, and the ratio lets the painting go on in logical
    // ones: a row of 352 x 36 at ratio 2 takes 704 x 72.
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    {
      // The painter has a block of its own so that it is finished with the pixmap before the label
      // takes it.
      QPainter p(&image);
      p.setOpacity(0.85);
      p.fillRect(QRect(QPoint(), rowRect(dragged_).size()), widgets::themeOf(this).palette.surface);
      paintRow(p, dragged_, QRect(QPoint(), rowRect(dragged_).size()));
    }
    // A child of the window and not of the list, so the scroll area does not clip it when the
    // pointer leaves the visible rows.
    ghost_ = new QLabel(window());
    ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost_->setPixmap(image);
    ghost_->setFixedSize(std::min(400, rowRect(dragged_).width()), kRowHeight);
    ghost_->show();
    update();
  }
  if (ghost_) {
    // The x is 0 in list coordinates, so the ghost moves only up and down along the list's left
    // edge, with the pointer at half its height.
    const QPoint at = mapTo(window(), QPoint(0, pos.y() - kRowHeight / 2));
    ghost_->move(at);
    ghost_->raise();
  }
}

void PhraseGroupList::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int row = rowAt(pos);
  // Press and drag are reset before any signal goes out, and for every button, so a slot that
  // refills the list or opens a dialog finds no gesture in progress. The locals carry the old
  // values on.
  const int pressed = std::exchange(pressed_, -1);
  const int dragged = std::exchange(dragged_, -1);
  if (ghost_) {
    ghost_->hide();
    ghost_->deleteLater();
    ghost_ = nullptr;
  }
  update();
  if (event->button() != Qt::LeftButton) return;
  // Once a drag has begun, the release cannot count as a click. Dropping a row on itself or
  // outside the rows does nothing.
  if (dragged >= 0) {
    if (row >= 0 && row != dragged) {
      emit dropped(groups_.at(std::size_t(dragged)).id, groups_.at(std::size_t(row)).id);
    }
    return;
  }
  if (row < 0 || row != pressed) return;
  // A copy, because a slot may lead to setGroups(), which replaces the vector while the signal's
  // argument is still in use.
  const db::PhraseGroup group = groups_.at(std::size_t(row));
  // The icons accept clicks 4 px beyond their edges. With 10 px between them the two enlarged
  // areas still stay 2 px apart, so no point belongs to both.
  if (editRect(row).adjusted(-4, -4, 4, 4).contains(pos)) emit renameRequested(group);
  else if (deleteRect(row).adjusted(-4, -4, 4, 4).contains(pos)) emit deleteRequested(group);
}

// ---- the dialog ------------------------------------------------------------------------

PhraseGroupDialog::PhraseGroupDialog(PhraseEditingServices services, QWidget* parent)
    : PhraseDialogCard(400, 0, parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("phraseGroupDialog"));
  lists_ = new PhraseLists(services_.dao, this);
  const auto& theme = widgets::themeOf(parent);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 16);
  lay->setSpacing(0);
  auto* title = makeTitle(texts::groupDialogTitle());
  lay->addWidget(title);
  lay->addSpacing(14);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  chip_ = new PhraseChip;
  chip_->setObjectName(QStringLiteral("groupDialogCategoryChip"));
  row->addWidget(chip_);
  widgets::DialogTextField::Style style;
  style.font = widgets::AppTextStyle::body(theme).font(theme);
  style.textColor = theme.palette.textPrimary;
  style.hintColor = theme.palette.textTertiary;
  name_ = new widgets::DialogTextField(QString(), texts::newGroupHint(), style);
  name_->setObjectName(QStringLiteral("newGroupName"));
  row->addWidget(name_, 1);
  auto* add = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::addGroup());
  add->setObjectName(QStringLiteral("addGroup"));
  row->addWidget(add);
  lay->addLayout(row);
  lay->addSpacing(12);

  auto* box = new QWidget;
  // The height is the same for the list and for the text shown without groups, so the card does
  // not jump between them. It holds six rows of 36 px with 24 px to spare; longer lists scroll.
  box->setFixedHeight(240);
  auto* boxLay = new QVBoxLayout(box);
  boxLay->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new PhraseGroupList;
  auto* listHost = new QWidget;
  auto* hostLay = new QVBoxLayout(listHost);
  hostLay->setContentsMargins(0, 0, 0, 0);
  hostLay->addWidget(list_);
  // The list has a fixed height, so the stretch takes up what is left of the viewport and keeps a
  // short list at the top.
  hostLay->addStretch(1);
  scroll_->setWidget(listHost);
  QPalette pal = scroll_->viewport()->palette();
  // Lets the surface of the card show through behind the rows.
  pal.setColor(QPalette::Window, Qt::transparent);
  scroll_->viewport()->setPalette(pal);
  listHost->setAutoFillBackground(false);
  empty_ = new QLabel(texts::noGroups());
  empty_->setObjectName(QStringLiteral("noGroups"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(widgets::AppTextStyle::body(theme).font(theme));
  QPalette ep = empty_->palette();
  ep.setColor(QPalette::WindowText, theme.palette.textTertiary);
  empty_->setPalette(ep);
  boxLay->addWidget(scroll_);
  boxLay->addWidget(empty_);
  lay->addWidget(box);
  lay->addSpacing(12);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* close = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::close());
  close->setObjectName(QStringLiteral("groupDialogClose"));
  actions->addWidget(close);
  lay->addLayout(actions);

  connect(close, &QPushButton::clicked, this, [this] { emit done(true); });
  connect(add, &QPushButton::clicked, this, &PhraseGroupDialog::addGroup);
  connect(name_, &widgets::DialogTextField::submitted, this, &PhraseGroupDialog::addGroup);
  connect(chip_, &PhraseChip::tapped, this, &PhraseGroupDialog::pickCategory);
  connect(list_, &PhraseGroupList::renameRequested, this, &PhraseGroupDialog::renameGroup);
  // The answer of the deletion is not needed on this path; the row goes when the lists report the
  // change.
  connect(list_, &PhraseGroupList::deleteRequested, this, [this](const db::PhraseGroup& g) { (void)deleteGroup(g); });
  connect(list_, &PhraseGroupList::dropped, this, &PhraseGroupDialog::dropGroup);

  connect(lists_, &PhraseLists::changed, this, &PhraseGroupDialog::refresh);
  // Gives the chip and the list their first state from whatever the lists hold already.
  refresh();
}

// Worked out anew on every call from the user's pick and the page's selection. Without a view
// there is no selection to pass on.
QString PhraseGroupDialog::effectiveCategory() const {
  return groupDialogCategory(picked_, services_.view ? services_.view->selectedCategory() : std::nullopt);
}

void PhraseGroupDialog::refresh() {
  const QString cat = effectiveCategory();
  // The category may be absent from the lists. The chip then carries the default name and no icon
  // of its own, while its glyph still gets the id.
  const db::PhraseCategory* category = findCategory(lists_->categories(), cat);
  PhraseChip::Look look;
  look.selected = true;
  look.text = chipName(category ? category->name : texts::defaultCategory());
  if (category) look.icon = category->icon;
  look.categoryId = cat;
  chip_->setLook(look);
  std::vector<db::PhraseGroup> groups = groupsOfCategory(lists_->groups(), cat);
  // Read before the move below, after which the content of the vector can no longer be relied on.
  const bool none = groups.empty();
  list_->setGroups(std::move(groups), phraseGroupCounts(lists_->phrases()));
  scroll_->setVisible(!none);
  empty_->setVisible(none);
}

// Offers the categories under the chip. The choice is kept in picked_ alone, so the page's own
// selection does not change.
void PhraseGroupDialog::pickCategory() {
  QList<PhraseMenuItem> items;
  const QString current = effectiveCategory();
  for (const db::PhraseCategory& c : categoryMenuCandidates(lists_->categories())) {
    widgets::CategoryGlyph::Options glyph;
    glyph.icon = c.icon;
    glyph.categoryId = c.id;
    glyph.size = 13;
    items << PhraseMenuItem{c.id, c.name, c.id == current, glyph, {}};
  }
  QPointer<PhraseGroupDialog> self(this);
  showPhraseMenu(chip_, items, 160) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
    // A null value means the menu closed without a choice; the earlier pick stays in force.
    if (!self || chosen.isNull()) return;
    self->picked_ = chosen.toString();
    self->refresh();
  });
}

void PhraseGroupDialog::addGroup() {
  const QString name = name_->text().trimmed();
  // A name of blanks only is ignored, and the text stays in the field.
  if (name.isEmpty() || !services_.dao) return;
  QPointer<PhraseGroupDialog> self(this);
  vorlenta::futures::whenDone(services_.dao->addPhraseGroup(effectiveCategory(), name),
                              [self](QFuture<db::PhraseGroup> done) {
                                if (!self) return;
                                try {
                                  // The write has finished by now; the call is made because
                                  // QFuture rethrows a stored exception from it.
                                  done.waitForFinished();
                                } catch (...) {
                                  // The category went meanwhile: the name stays in its field.
                                  reportPhraseWriteFailure(self, "add group", std::current_exception());
                                  return;
                                }
                                self->name_->edit()->clear();
                              });
}

// Edits name and icon in one dialog. The continuations copy the group's id, because the reference
// need not outlive this call.
void PhraseGroupDialog::renameGroup(const db::PhraseGroup& group) {
  widgets::NameIconOptions options;
  options.confirmLabel = texts::ok();
  options.initialIcon = group.icon;
  options.initialName = group.name;
  widgets::EmojiPicker picker = services_.pickEmoji;
  // Without a picker from the services, the editor's emoji picker is adapted to the expected type:
  // a dismissed picker stays an empty optional, and the cleared flag is passed along.
  if (!picker) {
    picker = [](QWidget* context) {
      return widgets::editor::showEmojiPicker(context, nullptr, nullptr, {})
          | vorlenta::futures::then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
            if (!p) return std::nullopt;
            return widgets::EmojiPick{p->emoji, p->cleared};
          });
    };
  }
  // The dialog follows the stored group while it is open, and writes back only what
  // the user changed in it.
  options.opened = [lists = QPointer<PhraseLists>(lists_), id = group.id](widgets::NameIconDialog* dialog) {
    if (!lists) return;
    QPointer<widgets::NameIconDialog> open(dialog);
    // The dialog is the context of the connection, so the connection ends with it.
    QObject::connect(lists, &PhraseLists::changed, dialog, [lists, open, id] {
      if (!lists || !open) return;
      // If the group has been deleted meanwhile no id matches, and the dialog keeps what it shows.
      for (const db::PhraseGroup& g : lists->groups())
        if (g.id == id) open->showStored(g.name, g.icon);
    });
  };
  std::shared_ptr<PhraseDao> dao = services_.dao;
  widgets::showNameIconDialog(this, picker, texts::renameGroup(), options)
      | vorlenta::futures::then(this, [dao, id = group.id](const std::optional<widgets::NameIconResult>& result) {
        // Cancelling and confirming a blank name both leave the group as it was.
        if (!dao || !result || result->name.trimmed().isEmpty()) return;
        const widgets::NameIconChange change = result->change();
        if (!change.empty()) (void)dao->updatePhraseGroup(id, change.name, change.icon, change.clearIcon);
      });
}

// A group without phrases is deleted at once; one with phrases goes through a dialog that asks
// what becomes of them. Both ways end in afterDelete. The answer is false without a dao or when
// the user cancels.
QFuture<bool> PhraseGroupDialog::deleteGroup(const db::PhraseGroup& group) {
  if (!services_.dao) return QtFuture::makeReadyFuture(false);
  std::shared_ptr<PhraseDao> dao = services_.dao;
  PhraseViewState* view = services_.view;
  // The raw pointer is what gets called, the guard tells whether it is still alive. The view
  // belongs to the page and may go before the deletion is done.
  QPointer<QObject> viewGuard(view);
  const QString id = group.id;
  auto afterDelete = [view, viewGuard, id] {
    // The page must not stay on a group that is gone, so it falls back to all phrases. A selection
    // of another group is left alone.
    if (viewGuard && view->selectedGroup() == id) view->setSelectedGroup(QString::fromLatin1(kGroupAll));
    return true;
  };
  const int count = phraseGroupCounts(lists_->phrases()).value(id);
  if (count <= 0) return dao->deletePhraseGroup(id) | vorlenta::futures::then(afterDelete);
  // The dialog's other groups, read each time the delete dialog asks: it follows the
  // stored groups while it is open.
  auto targets = [lists = QPointer<PhraseLists>(lists_), category = effectiveCategory(), id] {
    QList<widgets::GroupTarget> out;
    if (!lists) return out;
    for (const db::PhraseGroup& g : groupsOfCategory(lists->groups(), category)) {
      // The group being deleted cannot take in its own phrases.
      if (g.id != id) out << widgets::GroupTarget{g.id, g.name};
    }
    return out;
  };
  widgets::GroupDeleteTexts deleteTexts;
  deleteTexts.keepOption = texts::keepPhrases();
  deleteTexts.dropOption = texts::dropPhrases();
  deleteTexts.warning = texts::dropWarning();
  // The lists and their changed signal tell the dialog when to read the targets again. The
  // continuation itself returns a future, and unwrap() flattens the two into the single one the
  // caller waits for.
  return widgets::showGroupDeleteDialog(this, group.name, targets, lists_, &PhraseLists::changed, deleteTexts)
      | vorlenta::futures::then([dao, id, afterDelete](const std::optional<widgets::GroupDeleteChoice>& choice) -> QFuture<bool> {
        if (!choice) return QtFuture::makeReadyFuture(false);
        return dao->deletePhraseGroup(id, choice->deleteTasks, choice->targetGroupId) | vorlenta::futures::then(afterDelete);
      })
      | vorlenta::futures::unwrap();
}

// Builds the order from the ids as the list shows them. The result is written and not applied to
// the list, and without a new order nothing is written.
void PhraseGroupDialog::dropGroup(const QString& draggedId, const QString& targetId) {
  QStringList ids;
  for (const db::PhraseGroup& g : list_->groups()) ids << g.id;
  const std::optional<QStringList> order = groupDropOrder(ids, draggedId, targetId);
  if (order && services_.dao) (void)services_.dao->reorderPhraseGroups(*order);
}

// The value carried by done is dropped, so the caller learns only that the dialog has closed.
QFuture<void> showPhraseGroupDialog(QWidget* context, const PhraseEditingServices& services) {
  auto* card = new PhraseGroupDialog(services, context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  return widgets::finishWith<bool>(overlay, card, &PhraseGroupDialog::done) | vorlenta::futures::then([](std::optional<bool>) {});
}

}  // namespace app::phrase::editing
