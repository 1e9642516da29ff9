#include <benchmark/benchmark.h>

#include "app/core/database/open_database.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/state/doc_list_items.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "bench/support/qt_bench_main.h"
#include "common/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace {

using namespace app::docs;

const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(9, 0));

struct Data {
  std::vector<app::db::DocCategory> categories;
  std::vector<app::db::DocGroup> groups;
  std::vector<app::db::Document> docs;
};

// 20 categories of 15 groups each (5 top-level groups, each with a child and a
// grandchild), 5,000 documents changed within the last week: every fifth without a
// group, one in 50 pinned.
const Data& bigData() {
  static Data d = [] {
    Data out;
    const int64_t now = kNow.toSecsSinceEpoch();
    for (int c = 0; c < 20; ++c) {
      app::db::DocCategory cat;
      cat.id = QStringLiteral("c%1").arg(c);
      cat.name = QStringLiteral("分类%1").arg(c);
      cat.sort = c + 1;
      cat.createdAt = cat.updatedAt = now - 86400;
      out.categories.push_back(cat);
      for (int g = 0; g < 5; ++g) {
        std::optional<QString> parent;
        for (int level = 0; level < 3; ++level) {
          app::db::DocGroup grp;
          grp.id = QStringLiteral("g%1_%2_%3").arg(c).arg(g).arg(level);
          grp.categoryId = cat.id;
          grp.parentId = parent;
          grp.name = QStringLiteral("分组%1-%2").arg(g).arg(level);
          grp.sort = level == 0 ? g + 1 : 1;
          grp.createdAt = grp.updatedAt = now - 86400;
          out.groups.push_back(grp);
          parent = grp.id;
        }
      }
    }
    for (int i = 0; i < 5000; ++i) {
      app::db::Document doc;
      doc.id = QStringLiteral("doc-%1").arg(i, 5, 10, QLatin1Char('0'));
      doc.title = QStringLiteral("文档标题 %1 项目计划").arg(i);
      doc.categoryId = QStringLiteral("c%1").arg(i % 20);
      if (i % 5) doc.groupId = QStringLiteral("g%1_%2_%3").arg(i % 20).arg(i % 7 % 5).arg(i % 3);
      doc.priority = i % 5;
      doc.isPinned = i % 50 == 0;
      doc.createdAt = now - 600 - int64_t(i) * 97;
      doc.updatedAt = doc.createdAt + 30;
      out.docs.push_back(doc);
    }
    return out;
  }();
  return d;
}

// A body of about `size` bytes of delta JSON with the document's number in it.
QString bodyOf(int i, int size) {
  QString text;
  while (text.size() * 3 < size) text += QStringLiteral("今天的会议纪要记录了项目进度与风险 the quick brown fox jumps. ");
  return QStringLiteral("[{\"insert\":\"%1 %2\\n\"},{\"insert\":\"第二段\",\"attributes\":{\"bold\":true}},"
                        "{\"insert\":\"\\n\"}]")
      .arg(text)
      .arg(i);
}

// The state over an in-memory database holding the fixture, its streams delivered.
struct DbFixture {
  vorlenta::ManualClock clock{kNow.toMSecsSinceEpoch()};
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<DocumentDao> dao;
  std::unique_ptr<DocPageState> state;

  DbFixture() {
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    const Data& d = bigData();
    db->runSync([&](app::db::Executor& x) {
      x.transaction([&] {
        for (const auto& c : d.categories) x.insertRow(c);
        for (const auto& g : d.groups) x.insertRow(g);
        for (int i = 0; i < int(d.docs.size()); ++i) {
          x.insertRow(d.docs[size_t(i)]);
          app::db::DocumentDetail detail;
          detail.docId = d.docs[size_t(i)].id;
          detail.detail = bodyOf(i, i % 1000 == 7 ? 200 * 1024 : 4096);
          detail.attachments = QStringLiteral("[]");
          detail.updatedAt = d.docs[size_t(i)].updatedAt;
          x.insertRow(detail);
        }
      });
    });
    dao = std::make_shared<DocumentDao>(db, DocumentDaoServices{&clock, nullptr, nullptr});
    state = std::make_unique<DocPageState>(clock);
    state->bindDao(dao);
    waitFor([&] { return state->documents().size() == d.docs.size() && state->groups().size() == d.groups.size(); });
  }
  ~DbFixture() {
    state.reset();
    dao.reset();
    QCoreApplication::processEvents();
    db.reset();
  }
  template <class F>
  static void waitFor(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

std::unique_ptr<DocPage> openPage(DocPageState& state) {
  DocPageServices s;
  s.state = &state;
  auto page = std::make_unique<DocPage>(s);
  page->resize(1400, 860);
  return page;
}

// p95 of the iteration times, in milliseconds, as a counter.
void reportP95(benchmark::State& st, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  st.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

// The view state's documents of a view and the list items over them: a category of
// 250 documents grouped by group name (0), by creation day (1), and the recent view of
// 5,000 (2).
void BM_ViewStateAndItems(benchmark::State& st) {
  vorlenta::ManualClock clock(kNow.toMSecsSinceEpoch());
  DocPageState state(clock);
  const Data& d = bigData();
  state.setRowsForTest(d.categories, d.groups, d.docs, {});
  const int mode = int(st.range(0));
  state.setSelectedView(mode == 2 ? QString::fromLatin1(kRecentView) : QStringLiteral("c3"));
  if (mode == 1) state.setGroupBy(DocGroupBy::createdAt);
  if (mode == 2) state.setUpdatedRange(DocUpdatedRange::all);
  const QSet<QString> collapsed;
  for (auto _ : st) {
    std::vector<app::db::Document> docs = state.visibleDocuments();
    DocListInput in;
    in.docs = &docs;
    in.selection = state.selectedView();
    in.groupBy = state.groupBy();
    in.groups = &state.groups();
    in.collapsed = &collapsed;
    in.today = kNow.date();
    benchmark::DoNotOptimize(buildDocListItems(in));
  }
}
BENCHMARK(BM_ViewStateAndItems)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Constructing the page in the recent view of 5,000 documents, its list and its first
// painted frame (rendered into an image).
void BM_RecentViewToFirstPaint(benchmark::State& st) {
  vorlenta::ManualClock clock(kNow.toMSecsSinceEpoch());
  DocPageState state(clock);
  const Data& d = bigData();
  state.setRowsForTest(d.categories, d.groups, d.docs, {});
  QImage frame(1400, 860, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    auto page = openPage(state);
    page->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_RecentViewToFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke of a three-letter search over the 5,000 titles and bodies, the bodies'
// texts read by an earlier search: typing to results.
void BM_SearchThreeLettersWarm(benchmark::State& st) {
  DbFixture f;
  f.clock.advanceMs(5000);
  auto run = [&](const QString& q) {
    f.state->setSearchText(q);
    DbFixture::waitFor([&] { return !f.state->searchRunning(); });
  };
  run(QStringLiteral("zzz"));  // reads every body once
  const QStringList keys = {QStringLiteral("fox"), QStringLiteral("会议纪"), QStringLiteral("qua"),
                            QStringLiteral("第二段"), QStringLiteral("12 "), QStringLiteral("xyz")};
  std::vector<double> ms;
  int k = 0;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    run(keys[k++ % keys.size()]);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  reportP95(st, ms);
}
BENCHMARK(BM_SearchThreeLettersWarm)->Unit(benchmark::kMillisecond);

// The first search after start: every body read and decoded on the worker.
void BM_SearchCold(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto f = std::make_unique<DbFixture>();
    f->clock.advanceMs(5000);
    st.ResumeTiming();
    f->state->setSearchText(QStringLiteral("fox"));
    DbFixture::waitFor([&] { return !f->state->searchRunning(); });
    st.PauseTiming();
    f.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SearchCold)->Unit(benchmark::kMillisecond)->Iterations(3);

// One write (a title) to the list shown again: the write on the worker, the documents
// stream delivering all 5,000 rows, the view state and the list rebuilt.
void BM_ListAfterOneWrite(benchmark::State& st) {
  DbFixture f;
  f.state->setSelectedView(QStringLiteral("c3"));
  auto page = openPage(*f.state);
  page->show();
  QCoreApplication::processEvents();
  std::vector<double> ms;
  int n = 0;
  for (auto _ : st) {
    const QString title = QStringLiteral("改名 %1").arg(n++);
    QElapsedTimer t;
    t.start();
    DocumentChanges change;
    change.title = title;
    f.dao->updateDocument(QStringLiteral("doc-00003"), change);
    DbFixture::waitFor([&] {
      const auto& rows = page->listModel()->rows();
      return std::any_of(rows.begin(), rows.end(), [&](const app::db::Document& d) { return d.title == title; });
    });
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  reportP95(st, ms);
}
BENCHMARK(BM_ListAfterOneWrite)->Unit(benchmark::kMillisecond);

// The part of the above that is the worker's: reading the 5,000 live documents the
// stream delivers after a write, to the answer on the GUI thread.
void BM_LiveDocumentsRead(benchmark::State& st) {
  DbFixture f;
  for (auto _ : st) {
    auto fut = f.dao->run([](DocStore& s) { return s.liveDocuments(); });
    DbFixture::waitFor([&] { return fut.isFinished(); });
    benchmark::DoNotOptimize(fut.result().size());
  }
}
BENCHMARK(BM_LiveDocumentsRead)->Unit(benchmark::kMillisecond);

// Selecting another document: the detail pane's editor made for it, its body read and
// shown, and the frame painted.
void BM_SwitchDocument(benchmark::State& st) {
  DbFixture f;
  f.state->setSelectedView(QStringLiteral("c3"));
  auto page = openPage(*f.state);
  page->show();
  QCoreApplication::processEvents();
  QImage frame(1400, 860, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  int n = 0;
  for (auto _ : st) {
    const QString id = QStringLiteral("doc-%1").arg(3 + 20 * (n++ % 50), 5, 10, QLatin1Char('0'));
    QElapsedTimer t;
    t.start();
    f.state->setSelectedDocument(id);
    DbFixture::waitFor([&] {
      auto* e = page->detailEditor();
      return e && e->session()->docId() == id && e->session()->isLoaded();
    });
    page->render(&frame);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  reportP95(st, ms);
}
BENCHMARK(BM_SwitchDocument)->Unit(benchmark::kMillisecond);

// One frame of scrolling the recent view of 5,000 documents by 120 px: the rows coming
// into view ask for their snippets (read in one batch on the worker), the list is
// measured again with them, and the viewport repainted.
void BM_RecentScrollFrame(benchmark::State& st) {
  DbFixture f;
  f.state->setSelectedView(QString::fromLatin1(kRecentView));
  auto page = openPage(*f.state);
  page->show();
  DbFixture::waitFor([&] { return page->listModel()->rowCount() > 0; });
  f.state->setUpdatedRange(DocUpdatedRange::all);
  QCoreApplication::processEvents();
  QListView* view = page->listView();
  QScrollBar* bar = view->verticalScrollBar();
  QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
    view->viewport()->render(&frame);
    QCoreApplication::processEvents();  // the snippets asked for, and the list measured again
  }
  st.counters["rows"] = page->listModel()->rowCount();
}
BENCHMARK(BM_RecentScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  return runQtBenchmarks<QApplication>(argc, argv);
}
