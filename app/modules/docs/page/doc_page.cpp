#include "app/modules/docs/page/doc_page.h"

#include "app/modules/alarm/editing/editor_styles.h"
#include "app/modules/docs/page/doc_category_list.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/modules/docs/page/doc_sort_menu.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_row_text.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace app::docs {

namespace {

using alarm::editing::editorColors;
using alarm::editing::isDarkFor;

// A document row: icon, title (priority colour when set) and the subtitle.
class DocRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {DocPage::kListWidth, 60}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* view = qobject_cast<const QWidget*>(option.widget);
    const auto& c = editorColors(view && isDarkFor(view));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(8, 2, -8, -2);
    if (index.data(DocListModel::SelectedRole).toBool()) {
      QColor bg = c.accent;
      bg.setAlphaF(0.12);
      p->setBrush(bg);
      p->setPen(Qt::NoPen);
      p->drawRoundedRect(r, 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
      p->setBrush(c.hover);
      p->setPen(Qt::NoPen);
      p->drawRoundedRect(r, 8, 8);
    }
    QFont f = option.font;
    f.setPixelSize(18);
    p->setFont(f);
    p->setPen(c.text);
    p->drawText(QRectF(r.left() + 10, r.top() + 8, 28, 26), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(DocListModel::IconRole).toString());
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    p->setFont(f);
    const QRectF titleRect(r.left() + 44, r.top() + 8, r.width() - 56, 22);
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                            int(titleRect.width())));
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    p->setFont(f);
    p->setPen(c.label);
    const QRectF subRect(r.left() + 44, r.top() + 31, r.width() - 56, 18);
    p->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(index.data(DocListModel::SubtitleRole).toString(), Qt::ElideRight,
                                            int(subRect.width())));
    p->restore();
  }
};

}  // namespace

// --- list model ------------------------------------------------------------------------

DocListModel::DocListModel(DocPageState& state, QObject* parent) : QAbstractListModel(parent), state_(state) {}

int DocListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant DocListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const db::Document& d = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return docRowTitle(d);
    case IdRole: return d.id;
    case IconRole: return docRowIcon(d);
    case SubtitleRole:
      return docRowSubtitle(d, state_.categories(), state_.groups(),
                            state_.searchText().trimmed().isEmpty() &&
                                state_.selectedView() == QString::fromUtf8(kRecentView));
    case SelectedRole: return state_.selectedDocument() == d.id;
    default: return {};
  }
}

void DocListModel::refresh() {
  std::vector<db::Document> next =
      state_.searchText().trimmed().isEmpty() ? state_.visibleDocuments() : state_.searchResults();
  const bool same = next.size() == rows_.size() &&
                    std::equal(next.begin(), next.end(), rows_.begin(),
                               [](const db::Document& a, const db::Document& b) { return a == b; });
  if (same) {
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(next);
  endResetModel();
}

// --- page --------------------------------------------------------------------------------

DocPage::DocPage(DocPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(*services_.state) {
  setObjectName(QStringLiteral("docs"));
  setAttribute(Qt::WA_StyledBackground);
  services_.editor.state = &state_;
  popups_ = new widgets::AnchoredPopupStore(this);
  services_.editor.frame.popups = popups_;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  sidebarBox_ = new QWidget(this);
  sidebarBox_->setObjectName(QStringLiteral("docSidebar"));
  sidebarBox_->setFixedWidth(kSidebarWidth);
  sidebarBox_->setAttribute(Qt::WA_StyledBackground);
  auto* sl = new QVBoxLayout(sidebarBox_);
  sl->setContentsMargins(8, 12, 8, 0);
  sl->setSpacing(4);
  search_ = new QLineEdit(sidebarBox_);
  search_->setObjectName(QStringLiteral("docSearchBox"));
  search_->setPlaceholderText(QString::fromUtf8(kSearchHint));
  search_->setFixedHeight(32);
  search_->setClearButtonEnabled(true);
  search_->setText(state_.searchText());
  sl->addWidget(search_);
  auto* scroll = new QScrollArea(sidebarBox_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  categories_ = new DocCategoryList(state_, *popups_, scroll);
  scroll->setWidget(categories_);
  sl->addWidget(scroll, 1);
  row->addWidget(sidebarBox_);

  listPane_ = new QWidget(this);
  listPane_->setObjectName(QStringLiteral("docListPane"));
  listPane_->setFixedWidth(kListWidth);
  listPane_->setAttribute(Qt::WA_StyledBackground);
  auto* ll = new QVBoxLayout(listPane_);
  ll->setContentsMargins(0, 8, 0, 0);
  ll->setSpacing(6);
  quickAdd_ = new QuickAddBar(state_, popups_, services_.editor.frame.recentEmojis, listPane_);
  auto* qa = new QHBoxLayout;
  qa->setContentsMargins(12, 0, 12, 0);
  qa->addWidget(quickAdd_);
  ll->addLayout(qa);
  // The action row, right-aligned.
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 0, 12, 0);
  actions->addStretch(1);
  sortButton_ = new QPushButton(QStringLiteral("排序⇅"), listPane_);
  sortButton_->setObjectName(QStringLiteral("docSortButton"));
  sortButton_->setCursor(Qt::PointingHandCursor);
  sortButton_->setFixedHeight(28);
  actions->addWidget(sortButton_);
  ll->addLayout(actions);
  list_ = new QListView(listPane_);
  list_->setObjectName(QStringLiteral("docList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  model_ = new DocListModel(state_, this);
  list_->setModel(model_);
  list_->setItemDelegate(new DocRowDelegate(list_));
  ll->addWidget(list_);
  row->addWidget(listPane_);

  detailPane_ = new QWidget(this);
  detailPane_->setObjectName(QStringLiteral("docDetailPane"));
  auto* dl = new QVBoxLayout(detailPane_);
  dl->setContentsMargins(0, 0, 0, 0);
  row->addWidget(detailPane_, 1);

  layer_ = new QWidget(this);
  layer_->setObjectName(QStringLiteral("docEditorLayer"));
  auto* fl = new QVBoxLayout(layer_);
  fl->setContentsMargins(0, 0, 0, 0);
  layer_->hide();

  popupLayer_ = new widgets::AnchoredPopupLayer(popups_, this);
  popupLayer_->setObjectName(QStringLiteral("docPopupLayer"));

  connect(sortButton_, &QPushButton::clicked, this, [this] { openDocSortMenu(sortButton_, state_, *popups_); });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { state_.setSearchText(t); });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex i = list_->indexAt(pos);
    if (!i.isValid() || size_t(i.row()) >= model_->rows().size()) return;
    const db::Document doc = model_->rows()[size_t(i.row())];
    const bool inTrash = state_.searchText().trimmed().isEmpty() &&
                         state_.selectedView() == QString::fromUtf8(kTrashView);
    openDocMenu(list_->viewport(), pos, doc, inTrash, state_, *popups_);
  });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
    state_.setSelectedDocument(i.data(DocListModel::IdRole).toString());
  });
  connect(&state_, &DocPageState::changed, this, [this] {
    if (state_.searchText().isEmpty() && !search_->text().isEmpty()) search_->clear();
    model_->refresh();
    syncDetail();
    syncFullscreen();
  });
  connect(&state_, &DocPageState::searchResultsChanged, model_, &DocListModel::refresh);
  connect(quickAdd_, &QuickAddBar::created, this, [this](const QString& id) { scrollTo_ = id; });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (scrollTo_.isEmpty()) return;
    for (int i = 0; i < model_->rowCount(); ++i) {
      if (model_->index(i).data(DocListModel::IdRole).toString() != scrollTo_) continue;
      list_->scrollTo(model_->index(i));
      scrollTo_.clear();
      return;
    }
  });

  model_->refresh();
  syncFullscreen();
  syncDetail();
  restyle();

  // The page's start-up, after its first frame.
  QPointer<DocPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    std::optional<QString> pending;
    if (self->services_.takePendingDocId) pending = self->services_.takePendingDocId();
    self->popups_->clear();
    self->state_.pageShown(pending);
  });
}

DocPage::~DocPage() = default;

void DocPage::syncDetail() {
  if (state_.editorRequest()) {
    // Under the full-screen editor neither the list nor the detail is built.
    list_->setVisible(false);
    quickAdd_->setVisible(false);
    sortButton_->setVisible(false);
    if (detailEditor_) delete detailEditor_;
    return;
  }
  list_->setVisible(true);
  sortButton_->setVisible(true);
  // No quick add in the trash or over search results.
  quickAdd_->setVisible(state_.selectedView() != QString::fromUtf8(kTrashView) &&
                        state_.searchText().trimmed().isEmpty());
  std::optional<db::Document> doc;
  if (state_.selectedDocument()) doc = state_.liveDocument(*state_.selectedDocument());
  if (!doc) {
    if (detailEditor_) delete detailEditor_;
    return;
  }
  // A new selection makes a new editor; an update of the same row keeps it.
  if (detailEditor_ && detailEditor_->session()->docId() == doc->id) return;
  if (detailEditor_) delete detailEditor_;
  DocEditorServices s = services_.editor;
  s.dao = state_.dao();
  detailEditor_ = new DocEditor(*doc, true, s, detailPane_);
  detailPane_->layout()->addWidget(detailEditor_);
}

void DocPage::syncFullscreen() {
  const auto& req = state_.editorRequest();
  if (!req) {
    if (fullEditor_) delete fullEditor_;
    layer_->hide();
    return;
  }
  if (fullEditor_ && fullEditor_->session()->docId() == req->id) return;
  if (fullEditor_) delete fullEditor_;
  DocEditorServices s = services_.editor;
  s.dao = state_.dao();
  fullEditor_ = new DocEditor(*req, false, s, layer_);
  layer_->layout()->addWidget(fullEditor_);
  layer_->setGeometry(kSidebarWidth, 0, std::max(0, width() - kSidebarWidth), height());
  layer_->show();
  layer_->raise();
  popupLayer_->raise();
}

void DocPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layer_->setGeometry(kSidebarWidth, 0, std::max(0, width() - kSidebarWidth), height());
  popupLayer_->setGeometry(rect());
  popupLayer_->raise();
}

void DocPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ThemeChange) restyle();
}

void DocPage::restyle() {
  const auto& c = editorColors(isDarkFor(this));
  setStyleSheet(QStringLiteral("QWidget#docs, QWidget#docEditorLayer, QWidget#docCategoryList, QListView#docList"
                               " { background: %1; }"
                               "QWidget#docSidebar { border-right: 1px solid %2; background: %1; }"
                               "QWidget#docListPane { border-right: 1px solid %2; background: %1; }"
                               "QLineEdit#docSearchBox { border: none; border-radius: 8px; padding: 0 10px;"
                               " background: %3; color: %4; }"
                               "QPushButton#docSortButton { border: 1px solid %2; border-radius: 14px; padding: 0 12px;"
                               " background: transparent; color: %5; }"
                               "QPushButton#docSortButton:hover { background: %6; }")
                    .arg(c.background.name(), c.divider.name(), c.strip.name(), c.text.name(), c.label.name(),
                         c.hover.name(QColor::HexArgb)));
}

}  // namespace app::docs
