/*
 * Lays out the pin toolbar and keeps it in step with the host over two method channels. Calls on
 * the bootstrap channel change model_, while clicks and wheel turns go out on the other channel. A
 * change that affects the layout ends in applyWindowSize(), which runs relayout() at once and
 * measure() in a later turn of the event loop. measure() may move the content and measure again,
 * and it sends a resize when the result is new. The widgets are refilled from model_, so a change
 * must reach model_ before the layout runs.
 */
#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_app.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/options/option_values.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/channels/pin_toolbar.h"
#include "engine/app_interface.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace app::screenshot {

namespace pin_toolbar_wire = vorlenta::channels::pin_toolbar;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

EncodableValue key(const char* k) { return EncodableValue(std::string(k)); }

// The hover tip: #1A1A1A at 90 %, the text centred in white; it takes no input.
class TipBar : public QWidget {
 public:
  explicit TipBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  void setText(const QString& t) {
    text_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor fill(0x1A, 0x1A, 0x1A);
    fill.setAlphaF(0.9);
    p.fillRect(rect(), fill);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(Qt::white);
    // The 10 pixels left free on either side are the 20 that tipRectFor() adds to its text width,
    // so the two belong together.
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
  }

 private:
  QString text_;
};

}  // namespace

PinToolbarApp::PinToolbarApp(engine::BinaryMessenger& messenger, QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("pin toolbar"));
  ToolRow::Callbacks rc;
  rc.onPickTool = [this](AnnotationTool t) { send(pin_toolbar_wire::kPickTool, {{key(pin_toolbar_wire::kTool), EncodableValue(annotationToolName(t).toStdString())}}); };
  rc.onUndo = [this] { send(pin_toolbar_wire::kUndo); };
  rc.onRedo = [this] { send(pin_toolbar_wire::kRedo); };
  rc.onSave = [this] { send(pin_toolbar_wire::kSave); };
  rc.onCopy = [this] { send(pin_toolbar_wire::kCopy); };
  rc.onDone = [this] { send(pin_toolbar_wire::kPinDone); };
  // Exit and pin send nothing from this window.
  rc.onExit = [] {};
  rc.onPin = [] {};
  rc.onHoverTip = [this](const std::optional<QString>& t, const QRect& r) { onHoverTip(t, r); };
  // The row, the options bar and the tip get this widget as their parent, so Qt deletes them with
  // it.
  row_ = new ToolRow(true, rc, this);

  OptionBarCallbacks oc;
  oc.onStyle = [this](const std::string& k, const EncodableValue& v) { setStyle(k, v); };
  oc.onScroll = [this](const std::string& k, double dy) { scrollStyle(k, dy); };
  // The font size lives in model_.fontSize as well as in the style map, and relayout() lets the
  // field win, so the field is set before setStyle() lays out. A turn that leaves the size as it
  // was sends nothing.
  oc.onFontSizeScroll = [this](double dy) {
    if (dy == 0) return;
    const double next = scrolledFontSize(model_.fontSize, dy);
    if (next == model_.fontSize) return;
    model_.fontSize = next;
    setStyle("textFontSize", EncodableValue(next));
  };
  oc.onToggleArrow = [this] { togglePanel(&model_.arrowOpen); };
  oc.onToggleFont = [this] { togglePanel(&model_.fontOpen); };
  oc.onToggleSize = [this] { togglePanel(&model_.sizeOpen); };
  oc.onHoverTip = [this](const std::optional<QString>& t, const QRect& r) { onHoverTip(t, r); };
  options_ = new ToolOptionsBar(OptionVariant::pinWindow, oc, this);
  tip_ = new TipBar(this);

  bootstrap_ = std::make_unique<engine::MethodChannel>(messenger, pin_toolbar_wire::kBootstrapChannel);
  toolbar_ = std::make_unique<engine::MethodChannel>(messenger, pin_toolbar_wire::kChannel);
  QPointer<PinToolbarApp> self(this);
  bootstrap_->setMethodCallHandler([self](const engine::MethodCall& c, std::unique_ptr<engine::MethodResult> r) {
    if (self) {
      // A call whose arguments are not a map is handled as an empty one: init then turns dark mode
      // off, state clears undo and redo, and the other values stay.
      static const EncodableMap kEmpty;
      const EncodableMap* map = c.argumentsMap() ? c.argumentsMap() : &kEmpty;
      if (c.method == pin_toolbar_wire::kInit) self->handleInit(*map);
      else if (c.method == pin_toolbar_wire::kState) self->handleState(*map);
    }
    // The caller gets its reply even for an unknown method or after the widget is gone.
    r->success();
  });
  // This lays out without measuring, so no resize goes out until init, state or a user's change
  // asks for one.
  relayout();
}

// The QPointer in the handler turns null in the QWidget destructor, which runs after model_ and
// the channels are destroyed. The handler is therefore taken off here, while they still exist.
PinToolbarApp::~PinToolbarApp() {
  if (bootstrap_) bootstrap_->setMethodCallHandler({});
}

void PinToolbarApp::send(const char* method, EncodableMap args) {
  dlog(QStringLiteral("[PINBRIDGE] send ") + QString::fromLatin1(method));
  // The error callback can run after this call has returned, so it keeps its own copy of the name.
  const std::string name = method;
  toolbar_->invokeMethod(method, EncodableValue(std::move(args)),
                         std::make_unique<engine::CallbackMethodResult>(
                             nullptr,
                             [name](const std::string& code, const std::string&, const EncodableValue*) {
                               dlog(QString::fromStdString("[PINTOOLBAR] action " + name + " failed: " + code));
                             },
                             nullptr));
}

void PinToolbarApp::handleInit(const EncodableMap& map) {
  model_.applyInit(map);
  applyWindowSize();
}

void PinToolbarApp::handleState(const EncodableMap& map) {
  model_.applyState(map);
  applyWindowSize();
}

// The value is stored here as well as sent, because applyState() ignores the page's style while a
// tool stays chosen. The bar would otherwise go on showing the old value.
void PinToolbarApp::setStyle(const std::string& k, const EncodableValue& value) {
  model_.style[EncodableValue(k)] = value;
  send(pin_toolbar_wire::kStyle, {{key(pin_toolbar_wire::kKey), EncodableValue(k)}, {key(pin_toolbar_wire::kValue), value}});
  applyWindowSize();
}

// A key missing from the style counts as 0 and is clamped into its range: a first step up on an
// absent arrowWidth gives 0.5, raised to 2. At a limit the same value is sent again.
void PinToolbarApp::scrollStyle(const std::string& k, double dy) {
  const std::optional<double> next = pinStyleWheelStep(k.c_str(), model_.number(k.c_str(), 0), dy);
  if (next) setStyle(k, EncodableValue(*next));
}

void PinToolbarApp::onHoverTip(const std::optional<QString>& text, const QRect& anchor) {
  if (text) {
    model_.tipText = *text;
    model_.tipAnchor = QRectF(anchor);
  } else {
    // Leaving a button when no tip is set changes nothing, so the layout pass is skipped.
    if (!model_.tipText) return;
    model_.tipText.reset();
  }
  applyWindowSize();
}

// The flag must be one of the model's panel flags. Its new value is worked out before
// closePanels() clears all three; read afterwards, it would be false and a click on an open
// panel's button would open it again. With the font panel open, a click on the arrow button closes
// the font panel and opens the arrow one.
void PinToolbarApp::togglePanel(bool* flag) {
  const bool open = !*flag;
  model_.closePanels();
  *flag = open;
  applyWindowSize();
}

// The result is in this widget's coordinates and follows the options bar's current position, so it
// is final only once the bar has been placed.
double PinToolbarApp::buttonX(QWidget* button) const {
  return button ? button->mapTo(this, QPoint(0, 0)).x() : 0;
}

void PinToolbarApp::rebuildPanel() {
  const int kind = model_.arrowOpen ? 1 : model_.fontOpen ? 2 : model_.sizeOpen ? 3 : 0;
  // relayout() comes here on each pass, so a panel of the same kind is kept rather than rebuilt.
  // The font list alone is refreshed, since a state message may have brought new families.
  if (kind == panelKind_ && panel_) {
    if (auto* fonts = dynamic_cast<FontListPanel*>(panelContent_)) fonts->setFamilies(model_.fonts);
    return;
  }
  delete panel_;
  panel_ = nullptr;
  panelContent_ = nullptr;
  panelKind_ = kind;
  if (kind == 0) return;
  QPointer<PinToolbarApp> self(this);
  QWidget* content = nullptr;
  if (kind == 1) {
    content = new ArrowStylePanel(model_.arrowStyle, [self](ArrowStyle s) {
      if (!self) return;
      self->model_.arrowStyle = s;
      self->model_.closePanels();
      self->setStyle("arrowStyle", EncodableValue(arrowStyleName(s).toStdString()));
    });
  } else if (kind == 2) {
    auto* list = new FontListPanel(model_.isDark, model_.fonts, model_.fontFamily, [self](const std::optional<QString>& f) {
      if (!self) return;
      self->model_.fontFamily = f;
      self->model_.closePanels();
      // No family travels as "__default__", the same word that applyState() turns back into none.
      self->setStyle("textFontFamily", EncodableValue(f ? f->toStdString() : std::string("__default__")));
    });
    list->setFixedHeight(300);
    content = list;
  } else {
    auto* sizes = new FontSizePanel(model_.isDark, int(std::lround(model_.fontSize)), [self](int size) {
      if (!self) return;
      self->model_.fontSize = size;
      self->model_.closePanels();
      self->setStyle("textFontSize", EncodableValue(double(size)));
    });
    sizes->setFixedHeight(300);
    content = sizes;
  }
  // The content sits inside the frame, so it is kept apart for the font refresh in a later pass.
  panelContent_ = content;
  panel_ = optionFrame(content, model_.isDark, this);
  // A child made after its parent is visible stays hidden until it is shown.
  panel_->show();
}

// Refills the widgets from model_ and then places them. Sizes come first, because the column below
// adds up the heights; the tip comes last, as it lies over the column and takes no place in it.
void PinToolbarApp::relayout() {
  row_->setState(model_.tool, model_.canUndo, model_.canRedo, model_.isDark);
  const bool hasTool = model_.tool != AnnotationTool::none;
  if (hasTool) {
    OptionBarState st;
    st.tool = model_.tool;
    st.dark = model_.isDark;
    EncodableMap style = model_.style;
    // These fields override the style map, which has no textFontSize at the start.
    style[EncodableValue(std::string("textFontSize"))] = EncodableValue(model_.fontSize);
    st.style = optionStyleFromMap(style);
    st.style.paintColor = model_.paintColor();
    st.style.arrowStyle = model_.arrowStyle;
    st.style.textFontSize = model_.fontSize;
    st.arrowOpen = model_.arrowOpen;
    st.fontOpen = model_.fontOpen;
    st.sizeOpen = model_.sizeOpen;
    st.fontLabel = model_.fontFamily ? *model_.fontFamily : QStringLiteral("默认");
    options_->setState(st);
    options_->adjustSize();
    // The placement below reads size(), so the bar must have its new size by now.
    options_->resize(options_->sizeHint());
  }
  options_->setVisible(hasTool);
  rebuildPanel();
  if (panel_) panel_->resize(panel_->sizeHint());

  // A column from the top-left corner: the tip lane, then the row, the options bar and
  // the panel (in reverse order when the menus stand above the row).
  const QSize rowSize{int(kPinToolRowWidth), int(kPinToolRowHeight)};
  // The inset shifts the row alone; the options bar starts at the left edge.
  std::vector<std::pair<QWidget*, int>> items{{row_, int(std::lround(model_.leftInset))}};
  if (hasTool) items.push_back({options_, 0});
  if (panel_) {
    QWidget* button = model_.arrowOpen ? static_cast<QWidget*>(options_->arrowButton())
                      : model_.fontOpen ? static_cast<QWidget*>(options_->fontCombo())
                                        : static_cast<QWidget*>(options_->sizeCombo());
    items.push_back({panel_, int(std::lround(buttonX(button)))});
  }
  if (model_.menuAbove) std::reverse(items.begin(), items.end());
  double y = model_.tipLane;
  bool first = true;
  // With a tip lane of 34, the row is at y 34 and the options bar at 34 + 34 + 8 = 76. In reverse
  // order, a bar 42 high is at 34 and the row at 34 + 42 + 8 = 84.
  for (auto& [w, x] : items) {
    if (!first) y += kPinToolbarGap;
    first = false;
    const QSize s = w == row_ ? rowSize : w->size();
    w->setGeometry(x, int(std::lround(y)), s.width(), s.height());
    y += s.height();
  }
  // A panel placed under its button needs the button's place after the options bar moved.
  if (panel_) {
    QWidget* button = model_.arrowOpen ? static_cast<QWidget*>(options_->arrowButton())
                      : model_.fontOpen ? static_cast<QWidget*>(options_->fontCombo())
                                        : static_cast<QWidget*>(options_->sizeCombo());
    panel_->move(int(std::lround(buttonX(button))), panel_->y());
  }
  auto* tip = static_cast<TipBar*>(tip_);
  if (model_.tipText && !model_.tipText->isEmpty()) {
    tip->setText(*model_.tipText);
    // measurePinToolbar() uses the same right bound, so the tip's rectangle in the region matches
    // the one shown.
    tip->setGeometry(model_.tipRectFor(model_.leftInset + kPinToolRowWidth).toRect());
    tip->show();
    // A panel built after the tip is stacked above it, so the tip is raised again.
    tip->raise();
  } else {
    tip->hide();
  }
  update();
}

// Two changes in one turn queue two passes; if the second finds the same layout, its signature
// matches and nothing more is sent.
void PinToolbarApp::applyWindowSize() {
  relayout();
  // Measured after the frame that shows the new layout.
  ++pendingPasses_;
  QPointer<PinToolbarApp> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->measure();
  });
}

void PinToolbarApp::measure() {
  if (pendingPasses_ > 0) --pendingPasses_;
  PinToolbarMeasure in;
  in.ratio = devicePixelRatioF();
  in.toolRow = QRectF(row_->geometry());
  // isVisible() is false while a parent is hidden, so a chosen tool also counts; the bar's box is
  // then measured before the window is shown.
  if (options_->isVisible() || model_.tool != AnnotationTool::none) in.options = QRectF(options_->geometry());
  if (panel_) in.panel = QRectF(panel_->geometry());
  bool moved = false;
  std::optional<PinToolbarResize> r = measurePinToolbar(model_, in, &moved);
  // The repeat comes to rest because the inset and the direction depend on sizes and room, not on
  // where the boxes stand. The next pass finds both unchanged unless the model has changed in
  // between.
  if (moved) {
    // The content moves in the next frame; measure that layout once more so that the
    // region the host applies matches what is shown.
    relayout();
    QPointer<PinToolbarApp> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->measure();
    });
  }
  // None means that the last recorded resize already describes this layout.
  if (!r) return;
  QPointer<PinToolbarApp> self(this);
  EncodableMap args = resizeArgs(*r);
  // The lambda is mutable so that it can move its arguments into the call.
  QTimer::singleShot(0, this, [self, args = std::move(args)]() mutable {
    if (!self) return;
    self->toolbar_->invokeMethod(pin_toolbar_wire::kResize, EncodableValue(std::move(args)),
                                 std::make_unique<engine::CallbackMethodResult>(
                                     nullptr,
                                     [](const std::string& code, const std::string&, const EncodableValue*) {
                                       dlog(QString::fromStdString("[PINTOOLBAR] resize failed: " + code));
                                     },
                                     nullptr));
  });
}

void PinToolbarApp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gaps between the boxes are painted too, although the region in the resize lists just the
  // boxes.
  p.fillRect(rect(), widgets::ThemeColors::of(model_.isDark ? widgets::Brightness::dark : widgets::Brightness::light).surface);
}

namespace {

class PinToolbarInstance : public engine::AppInstance {
 public:
  explicit PinToolbarInstance(engine::EngineContext& context) {
    QWidget* view = context.view();
    app_ = new PinToolbarApp(context.messenger(), view);
    auto* layout = view->layout();
    // A layout created with the view as its parent is installed on it, so the app fills the view
    // in either case.
    if (!layout) layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app_);
    context.setUncaughtErrorHandler([](const std::string& error) {
      dlog(QString::fromStdString("[PINTOOLBAR] PLATFORM ERROR: " + error));
      return true;
    });
  }
  ~PinToolbarInstance() override { delete app_.data(); }

 private:
  // The view is the widget's parent and may delete it first. The QPointer is then null, and the
  // delete in the destructor does nothing.
  QPointer<PinToolbarApp> app_;
};

}  // namespace

std::unique_ptr<engine::AppInstance> runPinToolbarWindow(engine::EngineContext& context) {
  auto instance = std::make_unique<PinToolbarInstance>(context);
  context.scheduleFrame();
  return instance;
}

}  // namespace app::screenshot
