/*
 * Shows the dialog that adds or edits a home card, and the confirmation for restoring the default
 * layout. The choices live in model_: a pick changes the model and then calls rebuild, which makes
 * the rows anew from it, so the widgets hold no choice of their own. Only the name field outlasts
 * a rebuild, and it writes its text to the model as it changes. The dialog reports through its
 * done signal, with a draft on confirm and nothing on cancel, and showHomeCardEditorDialog turns
 * that signal into a future.
 */
#include "app/modules/home/board/card_editor_dialog.h"

#include "app/widgets/popup/editor_popups.h"
#include "app/modules/home/board/home_style.h"
#include "app/modules/home/logic/home_entries.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/controls/delayed_tooltip.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace app::home {

namespace {

// Shared by the card editor and the restore confirmation.
constexpr int kDialogWidth = 330;
constexpr int kCaptionWidth = 60;
// Menu id of the title row, which openPicker translates to "no id". No real choice may use this
// text as its id.
constexpr const char* kNoneMarker = "__home_none__";

// Puts a caption of fixed width before a control, so the controls of all rows start at the same x.
// Adding the control to the layout makes the row its parent, so it is deleted with the row. The
// bottom margin of 10 is the only space between rows.
QWidget* captionRow(QWidget* parent, const QString& caption, QWidget* control) {
  auto* row = new QWidget(parent);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 0, 10);
  lay->setSpacing(8);
  const widgets::AppTheme& theme = widgets::themeOf(parent);
  const widgets::AppTextStyle style = widgets::AppTextStyle::body(theme);
  auto* label = new widgets::ElidedLabel(caption, style.font(theme), style.color, row);
  label->setFixedWidth(kCaptionWidth);
  lay->addWidget(label, 0, Qt::AlignVCenter);
  lay->addWidget(control, 1);
  return row;
}

QWidget* dialogTitle(const QString& text, QWidget* parent) {
  const widgets::AppTheme& theme = widgets::themeOf(parent);
  const widgets::AppTextStyle style = widgets::AppTextStyle::h2(theme);
  return new widgets::ElidedLabel(text, style.font(theme), style.color, parent);
}

// The outlined button of the folder row.
class OutlinedButton : public widgets::HoverButton {
 public:
  OutlinedButton(const QString& label, QWidget* parent) : HoverButton(label, parent) {
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const HomeColors c = HomeColors::of(homeIsDark(this));
    p.setPen(QPen(hovered() ? c.accent : c.divider.darker(150), 1));
    p.setBrush(hovered() ? c.hover : Qt::transparent);
    // The half-pixel inset centres the 1 px outline on whole pixels; on the plain rectangle half
    // of it would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(c.strong);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

// The returned picker blocks until the user has finished and answers an empty string on cancel,
// which pickFolder takes as no change.
FolderPicker systemFolderPicker() {
  return [](QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, QString(), QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  };
}

// Builds the fixed frame of title, empty rows container, name field and buttons. The rebuild at
// the end fills the container; it uses name_ and confirm_, so both must exist before that call.
CardEditorDialog::CardEditorDialog(HomeState& state, const std::optional<db::HomeCard>& editing, FolderPicker picker,
                                   QWidget* parent)
    : QWidget(parent), state_(&state), model_(editing), picker_(std::move(picker)) {
  setObjectName(QStringLiteral("homeCardEditor"));
  setFixedWidth(kDialogWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(dialogTitle(model_.isEditing() ? QStringLiteral("编辑卡片") : QStringLiteral("添加卡片"), this));
  column->addSpacing(16);
  rows_ = new QWidget(this);
  auto* rowsLayout = new QVBoxLayout(rows_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  column->addWidget(rows_);

  const widgets::AppTheme& theme = widgets::themeOf(this);
  widgets::DialogTextField::Style fieldStyle;
  fieldStyle.font = widgets::AppTextStyle::body(theme).font(theme);
  fieldStyle.textColor = widgets::AppTextStyle::body(theme).color;
  fieldStyle.hintColor = HomeColors::of(homeIsDark(this)).quieter;
  fieldStyle.padding = QMarginsF(10, 4, 10, 4);
  fieldStyle.fixedHeight = 30;
  name_ = new widgets::DialogTextField(model_.name(), QString(), fieldStyle, this);
  name_->setAccessibleName(QStringLiteral("卡片名称"));
  connect(name_, &widgets::DialogTextField::textChanged, this, [this](const QString& t) { model_.setName(t); });

  column->addSpacing(14);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  cancel_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, QStringLiteral("取消"), this);
  confirm_ = new widgets::DialogButton(widgets::DialogButton::Kind::filled, QStringLiteral("确定"), this);
  actions->addWidget(cancel_);
  actions->addSpacing(8);
  actions->addWidget(confirm_);
  column->addLayout(actions);
  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // The model is asked again at the click, so an incomplete draft is not sent even if the button
    // is enabled.
    if (model_.canConfirm()) emit done(model_.draft());
  });
  // The choice lists follow the database while the dialog is open.
  connect(&state, &HomeState::listsChanged, this, &CardEditorDialog::rebuild);
  rebuild();
}

// Reads the lists afresh for the model's current source on each call; without a state the choices
// are empty.
EditorChoices CardEditorDialog::choices() const {
  return state_ ? editorChoicesFor(model_.source(), state_->lists()) : EditorChoices{};
}

QString CardEditorDialog::nameText() const { return name_->text(); }

// Finds a box by its caption. The answer is null for a caption the current source does not show,
// and the pointer is good only until the next rebuild.
QWidget* CardEditorDialog::selectBox(const QString& caption) const { return boxes_.value(caption); }

// Throws the rows away and makes those that fit the model's source. It runs after each pick and
// each list change, so pointers to row widgets must not be kept across it.
void CardEditorDialog::rebuild() {
  // The name field survives the rebuild; the rows are made anew.
  name_->setParent(this);
  name_->hide();
  // A widget accepts a new layout only once the old one is gone. Deleting the layout leaves its
  // widgets alive, so the next line deletes those.
  delete rows_->layout();
  // Direct children only: each takes its own children along, and a recursive list would still hold
  // pointers to those already deleted.
  for (QWidget* child : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  boxes_.clear();
  folderButton_ = nullptr;
  auto* lay = new QVBoxLayout(rows_);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  const bool dark = homeIsDark(this);
  const EditorChoices ch = choices();
  // Captures by reference and is used only within this call. The tap handlers outlive it, so they
  // capture just the dialog and ask for the choices again when tapped.
  auto addBox = [&](const QString& caption, const QString& text, std::function<void(QWidget*)> tap) {
    auto* box = widgets::appSelectBox(dark, text, std::move(tap));
    box->setAccessibleName(caption);
    boxes_.insert(caption, box);
    lay->addWidget(captionRow(rows_, caption, box));
  };
  const HomeSource source = model_.source();
  addBox(QStringLiteral("数据来源"), homeSourceLabel(source), [this](QWidget* box) {
    std::vector<EditorChoice> list;
    for (HomeSource s : kHomeSourceChoiceOrder) list.push_back({homeSourceId(s), homeSourceLabel(s), {}});
    openPicker(box, QStringLiteral("请选择数据来源"), homeSourceId(model_.source()), list,
               [this](const std::optional<QString>& id) {
                 if (!id) return;  // the title row changes nothing
                 if (auto s = homeSourceFromId(*id)) pickSource(*s);
               });
  });
  if (source == HomeSource::desktop) {
    const widgets::AppTheme& theme = widgets::themeOf(this);
    auto* ro = new widgets::ElidedLabel(QStringLiteral("系统桌面（只读）"),
                                        widgets::AppTextStyle::body(theme).font(theme),
                                        HomeColors::of(dark).quieter, rows_);
    ro->setFixedHeight(28);
    lay->addWidget(captionRow(rows_, QStringLiteral("路径"), ro));
  }
  if (source == HomeSource::folder) {
    auto* button = new OutlinedButton(model_.folder() ? QStringLiteral("重新选择") : QStringLiteral("选择文件夹…"), rows_);
    connect(button, &QPushButton::clicked, this, &CardEditorDialog::pickFolder);
    folderButton_ = button;
    lay->addWidget(captionRow(rows_, QStringLiteral("文件夹"), button));
    if (model_.folder()) {
      const widgets::AppTheme& theme = widgets::themeOf(this);
      auto* path = new widgets::ElidedLabel(*model_.folder(), widgets::AppTextStyle::caption(theme).font(theme),
                                            HomeColors::of(dark).quieter, rows_);
      // The label may cut a long path short, so the tooltip carries all of it.
      widgets::setDelayedToolTip(path, *model_.folder(), kFolderPathTipDelayMs);
      path->setAccessibleName(*model_.folder());
      auto* indent = new QWidget(rows_);
      auto* il = new QHBoxLayout(indent);
      // 68 is the caption width of 60 plus the row spacing of 8, which puts the path under the
      // button.
      il->setContentsMargins(68, 0, 0, 10);
      il->addWidget(path);
      lay->addWidget(indent);
    }
  }
  if (source == HomeSource::schedule || source == HomeSource::doc || source == HomeSource::phrase) {
    // Without a category the box shows the same text as the menu's title row, which is the row
    // that clears the choice.
    addBox(QStringLiteral("分类"), model_.categoryName(ch).value_or(QStringLiteral("全部分类")), [this](QWidget* box) {
      openPicker(box, QStringLiteral("全部分类"), model_.categoryId(), choices().categories,
                 [this](const std::optional<QString>& id) { pickCategory(id); });
    });
    addBox(QStringLiteral("分组"), model_.groupName(ch).value_or(QStringLiteral("全部分组")), [this](QWidget* box) {
      openPicker(box, QStringLiteral("全部分组"), model_.groupId(), model_.groupChoices(choices()),
                 [this](const std::optional<QString>& id) { pickGroup(id); });
    });
    addBox(QStringLiteral("显示条数"), QStringLiteral("%1 条").arg(model_.limitCount()), [this](QWidget* box) {
      std::vector<EditorChoice> list;
      // Counts travel through the menu as decimal text, "5" for 5, and are turned back by toInt
      // below.
      for (int n : kEditorCountChoices) list.push_back({QString::number(n), QStringLiteral("%1 条").arg(n), {}});
      openPicker(box, QStringLiteral("请选择条数"), QString::number(model_.limitCount()), list,
                 [this](const std::optional<QString>& id) {
                   if (id) pickCount(id->toInt());  // the title row keeps the count
                 });
    });
  }
  // The tools card gets no name row; its name field stays hidden, parented to the dialog.
  if (source != HomeSource::tools) {
    // Typing already updates the model, so the texts differ only when the model has set another
    // name. The check leaves the field untouched on other rebuilds.
    if (name_->text() != model_.name()) name_->edit()->setText(model_.name());
    name_->show();
    lay->addWidget(captionRow(rows_, QStringLiteral("卡片名称"), name_));
  }
  confirm_->setEnabled(model_.canConfirm());
  // The number of rows depends on the source, so the height is fitted again and the parent is told
  // to lay out anew.
  adjustSize();
  if (parentWidget()) parentWidget()->updateGeometry();
}

// Shows the menu and calls action later with the result. Three outcomes are kept apart: closing
// the menu does not call action at all, the title row passes no id, and any other row passes its
// own id.
void CardEditorDialog::openPicker(QWidget* box, const QString& titleRow, const std::optional<QString>& current,
                                  const std::vector<EditorChoice>& list,
                                  std::function<void(std::optional<QString>)> action) {
  QList<widgets::MenuChoice> menu;
  // The title row is the checked one when nothing is chosen.
  menu.append({QString::fromLatin1(kNoneMarker), titleRow, !current.has_value()});
  for (const auto& c : list) menu.append({c.id, c.name, current && *current == c.id});
  // The menu answers after this method has returned, so the dialog may be gone by then.
  QPointer<CardEditorDialog> self(this);
  widgets::showChoiceMenu(box, menu, 180) | vorlenta::futures::then(this, [self, action](const QVariant& v) {
    if (!self || v.isNull()) return;  // closed without a choice
    const QString id = v.toString();
    action(id == QLatin1String(kNoneMarker) ? std::nullopt : std::optional<QString>(id));
  });
}

void CardEditorDialog::pickSource(HomeSource source) {
  // Takes the choices of the new source explicitly: choices() would still use the model's old
  // source at this point.
  model_.setSource(source, editorChoicesFor(source, state_ ? state_->lists() : HomeModuleLists{}));
  rebuild();
}

// Goes through the model with the current choices; the rebuild then shows the category and group
// as the model now holds them.
void CardEditorDialog::pickCategory(const std::optional<QString>& id) {
  model_.setCategory(id, choices());
  rebuild();
}

void CardEditorDialog::pickGroup(const std::optional<QString>& id) {
  model_.setGroup(id, choices());
  rebuild();
}

void CardEditorDialog::pickCount(int count) {
  model_.setLimitCount(count);
  rebuild();
}

void CardEditorDialog::pickFolder() {
  if (!picker_) return;
  // The picker may run its own event loop, during which the dialog can be deleted. self is
  // therefore tested before any member is used again.
  QPointer<CardEditorDialog> self(this);
  const QString path = picker_(window());
  if (!self || path.isEmpty()) return;  // a cancelled picker changes nothing
  model_.setFolder(path);
  rebuild();
}

// The dialog paints its own surface, rounded by 10 px, as the base QWidget draws none in that
// shape.
void CardEditorDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(HomeColors::of(homeIsDark(this)).surface);
  p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// Creates the dialog inside a modal overlay and returns at once. The future is tied to done, so it
// yields the draft on confirm and no value on cancel.
QFuture<std::optional<HomeCardDraft>> showHomeCardEditorDialog(QWidget* context, HomeState& state,
                                                               const std::optional<db::HomeCard>& editing,
                                                               FolderPicker picker) {
  auto* dialog = new CardEditorDialog(state, editing, std::move(picker), context ? context->window() : nullptr);
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  return widgets::finishWith<HomeCardDraft>(overlay, dialog, &CardEditorDialog::done);
}

// Only asks the question and returns the answer; the caller has to carry out the restore itself.
QFuture<bool> confirmRestoreDefaultLayout(QWidget* context) {
  widgets::ConfirmDialogLook look;
  look.width = kDialogWidth;
  look.largeTitle = true;
  look.warning = QStringLiteral("此操作不可恢复！是否继续？");
  return widgets::showConfirmDialog(context, QStringLiteral("「恢复默认布局」将清除所有自定义卡片并恢复到默认状态。"),
                                    QStringLiteral("继续"), QStringLiteral("恢复默认布局"), look);
}

}  // namespace app::home

