/*
 * Builds the documents page and keeps its panes in step with one shared DocPageState. Input in the
 * search box and the category list goes to the state, or through its DAO to the store. The state's
 * `changed` signal then refills the category list and runs syncDetail and syncFullscreen, which
 * compare what is wanted with the editor they hold and rebuild it only on a difference. The
 * constructor must have made every pane and both overlay layers before the first sync, and the
 * state's own start-up waits for the next turn of the event loop.
 */
#include "app/modules/docs/page/doc_page.h"

#include "app/widgets/controls/editor_styles.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/modules/docs/page/doc_sort_menu.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_row_text.h"
#include "app/modules/docs/state/doc_sidebar.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/widgets/category/category_list.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/row_pane.h"
#include "app/widgets/controls/theme_scope.h"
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
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::docs {

namespace {

using widgets::editorColors;
using widgets::isDarkFor;

widgets::CategoryListOptions categoryListOptions() {
  widgets::CategoryListOptions o;
  o.objectName = QStringLiteral("docCategoryList");
  o.namePrefix = QStringLiteral("doc");
  o.disabledMoveRows = true;
  o.categoryMenuHeight = 236;
  o.trashMenuHeight = 60;
  o.deleteText = QStringLiteral("其下分组与文档将一并删除。");
  o.clearTrashText = QStringLiteral("将彻底删除回收站中的全部文档（含图片/附件），且无法恢复。确定继续？");
  return o;
}

// The sidebar's entries; the tiles of the two views draw the glyphs of "virtual:recent"
// and "virtual:deleted".
std::vector<widgets::CategoryListEntry> categoryListEntries(const DocPageState& state) {
  using E = widgets::CategoryListEntry;
  using K = DocSidebarEntry::Kind;
  std::vector<E> out;
  for (const auto& e : docSidebarEntries(state.categories(), state.counts(), state.trashedCount())) {
    E x;
    // Views and categories both become tiles; only the glyph, the menu and dragging set them apart
    // below.
    x.kind = e.kind == K::header ? E::Kind::header : E::Kind::tile;
    x.id = e.id;
    if (e.id == QLatin1String(kRecentView)) x.glyphId = QStringLiteral("virtual:recent");
    if (e.id == QLatin1String(kTrashView)) x.glyphId = QStringLiteral("virtual:deleted");
    if (!e.icon.isEmpty()) x.icon = e.icon;
    x.label = e.label;
    x.count = e.count;
    x.canAdd = e.canAdd;
    // An entry without a menu keeps the default of the `menu` field. A category without one is not
    // draggable either, because the next line ties dragging to the menu.
    if (e.hasMenu) x.menu = e.kind == K::view ? E::Menu::trash : E::Menu::category;
    x.draggable = e.kind == K::category && e.hasMenu;
    x.canMoveUp = e.canMoveUp;
    x.canMoveDown = e.canMoveDown;
    out.push_back(std::move(x));
  }
  return out;
}

// The sidebar follows the page state, and what is chosen in it goes to the state and the
// store. Choosing an entry closes the full-screen editor and clears the selected document
// and the search (the state's view selection does that).
void bindCategoryList(widgets::CategoryList* list, DocPageState& state) {
  using widgets::CategoryList;
  // The list is the context object of the connections here, so they end with it and the captured
  // pointer is not used afterwards. The direct call after the connect fills the list for the state
  // as it is now, since no signal announces that.
  auto refresh = [list, &state] { list->setEntries(categoryListEntries(state), state.selectedView()); };
  QObject::connect(&state, &DocPageState::changed, list, refresh);
  refresh();
  QObject::connect(list, &CategoryList::entrySelected, list, [&state](const QString& id) { state.selectView(id); });
  QObject::connect(list, &CategoryList::addRequested, list,
                   [&state](const QString& name, const std::optional<QString>& icon) {
                     // The state may have no DAO, and the request is then dropped, as in the
                     // handlers below. The list is not touched here; it shows new entries only
                     // when the state emits `changed`.
                     if (auto d = state.dao()) d->addDocCategory(name, icon);
                   });
  QObject::connect(list, &CategoryList::editRequested, list,
                   [&state](const QString& id, const widgets::NameIconChange& c) {
                     if (auto d = state.dao()) d->updateDocCategory(id, c.name, c.icon, c.clearIcon);
                   });
  QObject::connect(list, &CategoryList::duplicateRequested, list, [&state](const QString& id) {
    if (auto d = state.dao()) d->duplicateDocCategory(id);
  });
  QObject::connect(list, &CategoryList::moveRequested, list, [&state](const QString& id, int delta) {
    if (auto d = state.dao()) d->moveDocCategory(id, delta);
  });
  QObject::connect(list, &CategoryList::deleteRequested, list, [list, &state](const QString& id) {
    auto d = state.dao();
    if (!d) return;
    QPointer<CategoryList> self(list);
    // The selected view is compared when the delete has finished, not when it was asked for.
    // Someone who went on to another category meanwhile stays there; only a page still showing the
    // deleted category falls back to the default one.
    d->deleteDocCategory(id) | vorlenta::futures::then(list, [self, &state, id] {
      if (self && state.selectedView() == id) state.selectView(QString::fromUtf8(kDefaultDocCategoryId));
    });
  });
  QObject::connect(list, &CategoryList::clearTrashRequested, list, [list, &state] {
    auto d = state.dao();
    if (!d) return;
    QPointer<CategoryList> self(list);
    // The selected document may be one of those just purged, so the selection is dropped once the
    // purge is done. The number it answers is not used.
    d->purgeTrashedDocuments() | vorlenta::futures::then(list, [self, &state](int) {
      if (self) state.setSelectedDocument(std::nullopt);
    });
  });
  QObject::connect(list, &CategoryList::dropRequested, list, [&state](const QString& dragged, const QString& target) {
    // No order means the drop changes nothing, and nothing is written.
    const auto order = docCategoryOrderAfterDrop(state.categories(), dragged, target);
    if (!order) return;
    if (auto d = state.dao()) d->reorderDocCategories(*order);
  });
}

}  // namespace

// --- page --------------------------------------------------------------------------------

DocPage::DocPage(DocPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(*services_.state) {
  // `state_` is bound through `services_`, not through the parameter that was moved from, so
  // `services_` must stay declared before it. The state pointer must not be null.
  setObjectName(QStringLiteral("docs"));
  // A QWidget subclass paints the background of its style sheet only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  // The state and the popup store are the same for every editor of the page and are set once. The
  // DAO is filled in per editor, when it is made.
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
  // Set before textChanged is connected, so restoring the text does not write it back to the
  // state.
  search_->setText(state_.searchText());
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  sl->addWidget(search_);
  auto* scroll = new QScrollArea(sidebarBox_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  categories_ = new widgets::CategoryList(categoryListOptions(), *popups_, scroll);
  bindCategoryList(categories_, state_);
  scroll->setWidget(categories_);
  sl->addWidget(scroll, 1);
  row->addWidget(sidebarBox_);

  // In a page narrower than the three panes' own widths the list gives up width down to
  // its least, so that the detail pane keeps its own.
  auto* listBox = new widgets::RowPane({kListLeast, kListWidth}, this);
  auto* lb = new QVBoxLayout(listBox);
  lb->setContentsMargins(0, 0, 0, 0);
  listPane_ = new DocListPane(state_, *popups_, services_.editor.frame.recentEmojis, listBox);
  lb->addWidget(listPane_);
  row->addWidget(listBox);

  // The three panes need 316 + 600 + 325 = 1241 px; wider pages give the rest to this pane through
  // its stretch. At 1100 px the list is left with 459, and it reaches its least of 354 at 995.
  detailPane_ = new widgets::RowPane({kDetailLeast, kDetailLeast, true}, this);
  detailPane_->setObjectName(QStringLiteral("docDetailPane"));
  auto* dl = new QVBoxLayout(detailPane_);
  dl->setContentsMargins(0, 0, 0, 0);
  row->addWidget(detailPane_, 1);

  // This layer and the popup layer lie outside the row layout, so their geometry is set by hand.
  layer_ = new QWidget(this);
  layer_->setObjectName(QStringLiteral("docEditorLayer"));
  auto* fl = new QVBoxLayout(layer_);
  fl->setContentsMargins(0, 0, 0, 0);
  layer_->hide();

  popupLayer_ = new widgets::AnchoredPopupLayer(popups_, this);
  popupLayer_->setObjectName(QStringLiteral("docPopupLayer"));

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { state_.setSearchText(t); });
  connect(&state_, &DocPageState::changed, this, [this] {
    // Only an emptied search is copied back to the box. clear() emits textChanged and so calls
    // setSearchText again, but the box is empty by then and this test ends the round.
    if (state_.searchText().isEmpty() && !search_->text().isEmpty()) search_->clear();
    syncDetail();
    syncFullscreen();
  });

  // `true` is passed only here: a request still open in the state may be older than this page.
  syncFullscreen(true);
  syncDetail();
  restyle();

  // The page's start-up, after its first frame.
  QPointer<DocPage> self(this);
  // The pending document is taken inside the callback because taking it uses it up: a page
  // destroyed before this turn leaves it for the next one. Popups are cleared before the state's
  // start-up runs.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    std::optional<QString> pending;
    if (self->services_.takePendingDocId) pending = self->services_.takePendingDocId();
    self->popups_->clear();
    self->state_.pageShown(pending);
  });
}

DocPage::~DocPage() = default;

// Runs on every `changed`, whatever the cause, so repeated calls with the same document must leave
// the editor alone.
void DocPage::syncDetail() {
  if (state_.editorRequest()) {
    // Under the full-screen editor neither the list nor the detail is built.
    listPane_->setCovered(true);
    // The pointer is a QPointer and becomes null with the delete, so it needs no reset.
    if (detailEditor_) delete detailEditor_;
    return;
  }
  listPane_->setCovered(false);
  std::optional<db::Document> doc;
  // A selected id without a live row counts as no selection and empties the pane.
  if (state_.selectedDocument()) doc = state_.liveDocument(*state_.selectedDocument());
  if (!doc) {
    if (detailEditor_) delete detailEditor_;
    return;
  }
  // A new selection makes a new editor; an update of the same row keeps it (the editor
  // follows the row itself).
  if (detailEditor_ && detailEditor_->session()->docId() == doc->id) return;
  if (detailEditor_) delete detailEditor_;
  // A copy, so the DAO set on it is the one bound at this moment and the page's shared services
  // stay unchanged.
  DocEditorServices s = services_.editor;
  s.dao = state_.dao();
  detailEditor_ = new DocEditor(*doc, true, s, detailPane_);
  detailPane_->layout()->addWidget(detailEditor_);
}

void DocPage::syncFullscreen(bool rebuilt) {
  const auto& req = state_.editorRequest();
  if (!req) {
    if (fullEditor_) delete fullEditor_;
    layer_->hide();
    return;
  }
  // A request for the document already open keeps its editor, whatever values the request carries.
  if (fullEditor_ && fullEditor_->session()->docId() == req->id) return;
  if (fullEditor_) delete fullEditor_;
  DocEditorServices s = services_.editor;
  s.dao = state_.dao();
  // A request made just now carries the values its editor has just saved; one made before
  // the page was built is read anew. Either way the editor then follows the stored row.
  db::Document row = *req;
  // If the document is no longer live, the values of the request are shown instead.
  if (rebuilt) row = state_.liveDocument(req->id).value_or(*req);
  fullEditor_ = new DocEditor(row, false, s, layer_);
  layer_->layout()->addWidget(fullEditor_);
  // The layer starts at the sidebar's right edge: a page 1200 px wide gives x 316 and width 884.
  // The max keeps the width at 0 when the page is narrower than the sidebar.
  layer_->setGeometry(kSidebarWidth, 0, std::max(0, width() - kSidebarWidth), height());
  layer_->show();
  layer_->raise();
  // Must follow the raise of the editor layer, which would otherwise cover the menus opened over
  // it.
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
  // restyle sets a style sheet, which sends StyleChange and not ThemeChange, so this does not call
  // itself again.
  if (event->type() == QEvent::ThemeChange) restyle();
}

void DocPage::restyle() {
  const auto& c = widgets::editorColors(widgets::isDarkFor(this));
  // The search icon in front of the search box, in the secondary text colour.
  const qreal dpr = devicePixelRatioF();
  // The pixmap has device pixels, 32 × 32 at a ratio of 2, while painting stays in 16 × 16 logical
  // units. It must be filled, as a new pixmap starts with undefined content.
  QPixmap icon(QSize(16, 16) * dpr);
  icon.setDevicePixelRatio(dpr);
  icon.fill(Qt::transparent);
  {
    // The painter ends with this block, before the pixmap is handed to the icon.
    QPainter p(&icon);
    widgets::CategoryGlyph::Options o;
    o.categoryId = QStringLiteral("virtual:search_results");
    o.size = 16;
    o.color = c.label;
    widgets::CategoryGlyph::paint(p, QPointF(0, 0), o, widgets::themeOf(this));
  }
  searchIcon_->setIcon(QIcon(icon));
  // The divider is written with its alpha, which plain name() would drop.
  setStyleSheet(QStringLiteral("QWidget#docs, QWidget#docEditorLayer, QWidget#docCategoryList"
                               " { background: %1; }"
                               "QWidget#docSidebar { border-right: 1px solid %2; background: %1; }"
                               "QLineEdit#docSearchBox { border: none; border-radius: 8px; padding: 0 10px;"
                               " background: %3; color: %4; }")
                    .arg(c.background.name(), c.divider.name(QColor::HexArgb), c.strip.name(), c.text.name()));
}

}  // namespace app::docs
