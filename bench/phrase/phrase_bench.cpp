// Phrase list benchmarks over 5,000 phrases in 200 groups of 20 categories:
//   - the card grid's list (filter + sort) for the recent view and for one category;
//   - one search keystroke (the filtered list with a search text, and the search results);
//   - starting the shortcut hub with 500 phrase shortcuts: from start() until the host
//     has received all 500 registrations (database read included).
#include <benchmark/benchmark.h>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/modules/phrase/services/phrase_shortcut_hub.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "bench/support/qt_bench_main.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>

namespace {

using namespace app::phrase;

// These sizes shape the filter, sort and search benchmarks; the hub benchmark builds its own 500
// rows. Changing one makes new timings incomparable with earlier ones.
constexpr int kPhrases = 5000;
constexpr int kGroups = 200;
constexpr int kCategories = 20;

struct Data {
  std::vector<app::db::PhraseCategory> categories;
  std::vector<app::db::PhraseGroup> groups;
  std::vector<app::db::Phrase> phrases;
};

// Built on the first call and shared from then on, so the benchmarks read the same rows and must
// not depend on changing them.
const Data& data() {
  static const Data d = [] {
    Data d;
    // The fixed seed gives the same rows on each run. The draws are taken in sequence, so adding
    // or removing one shifts the values of all later phrases.
    QRandomGenerator rng(42);
    for (int c = 0; c < kCategories; ++c) {
      app::db::PhraseCategory cat;
      cat.id = QStringLiteral("cat%1").arg(c);
      cat.name = QStringLiteral("分类%1").arg(c);
      cat.sort = c;
      d.categories.push_back(cat);
    }
    for (int g = 0; g < kGroups; ++g) {
      app::db::PhraseGroup grp;
      grp.id = QStringLiteral("grp%1").arg(g);
      // Groups are dealt out in turn, 10 to a category: grp3, grp23 and so on up to grp183 belong
      // to cat3.
      grp.categoryId = QStringLiteral("cat%1").arg(g % kCategories);
      grp.name = QStringLiteral("组%1").arg(g);
      grp.sort = g;
      d.groups.push_back(grp);
    }
    const QString words[] = {QStringLiteral("您好，感谢您的来信"), QStringLiteral("meeting at ten"),
                             QStringLiteral("地址：北京市海淀区"), QStringLiteral("best regards, abc"),
                             QStringLiteral("请稍等，我马上处理")};
    for (int i = 0; i < kPhrases; ++i) {
      app::db::Phrase p;
      p.id = QStringLiteral("p%1").arg(i);
      p.content = words[i % 5] + QStringLiteral(" #%1").arg(i);
      // Three phrases in four sit in a group and carry no category id of their own; every fourth
      // (1,250 in all) hangs directly on a category.
      if (i % 4 != 0) p.groupId = QStringLiteral("grp%1").arg(rng.bounded(kGroups));
      else p.categoryId = QStringLiteral("cat%1").arg(rng.bounded(kCategories));
      p.useCount = rng.bounded(50);
      // Every third phrase, starting with p0, keeps its last use unset, so the lists also have to
      // deal with rows lacking that time.
      if (i % 3) p.lastUsedAt = 1'700'000'000 + rng.bounded(100000);
      p.updatedAt = 1'700'000'000 + i;
      p.isPinned = i % 97 == 0;
      p.sort = i + 1;
      if (i % 10 == 0) p.shortcut = QStringLiteral("ctrl+alt+%1").arg(i % 10);
      d.phrases.push_back(p);
    }
    return d;
  }();
  return d;
}

// Copies the three lists into the result, which is why callers build it before their timed loop.
PhraseFilterInput input(const QString& selection, const QString& search) {
  PhraseFilterInput in;
  in.categories = data().categories;
  in.groups = data().groups;
  in.phrases = data().phrases;
  in.selectedCategory = selection;
  in.searchQuery = search;
  return in;
}

void BM_FilterAndSortRecent(benchmark::State& state) {
  const PhraseFilterInput in = input(QStringLiteral("virtual:recent"), {});
  for (auto _ : state) benchmark::DoNotOptimize(filteredPhrases(in));
}
BENCHMARK(BM_FilterAndSortRecent)->Unit(benchmark::kMillisecond);

void BM_FilterAndSortCategory(benchmark::State& state) {
  const PhraseFilterInput in = input(QStringLiteral("cat3"), {});
  for (auto _ : state) benchmark::DoNotOptimize(filteredPhrases(in));
}
BENCHMARK(BM_FilterAndSortCategory)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  // The generated contents hold "ab" only in lower case, in "best regards, abc".
  const PhraseFilterInput in = input(QStringLiteral("virtual:recent"), QStringLiteral("Ab"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(filteredPhrases(in));
    benchmark::DoNotOptimize(
        phraseSearchResults(data().phrases, QStringLiteral("Ab"), PhraseSortBy::useCount, PhraseSortOrder::desc));
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The database is filled once, outside the timing. Each iteration then makes a fresh provider and
// hub, whose destruction at the end of the loop body is timed too.
void BM_HubStart500Shortcuts(benchmark::State& state) {
  auto db = app::db::openInMemoryDatabase();
  auto dao = std::make_shared<PhraseDao>(db);
  db->runSync([](app::db::Executor& x) {
    x.transaction([&] {
      PhraseStore s(x, 1'700'000'000);
      // 15 modifier sets x 50 main keys: 750 distinct combinations.
      QStringList mods;
      const char* names[] = {"ctrl", "meta", "alt", "shift"};
      // Each bit of m picks one modifier: m = 5 (bits 0 and 2) gives "ctrl+alt". Starting at 1
      // leaves out the empty set.
      for (int m = 1; m < 16; ++m) {
        QStringList set;
        for (int b = 0; b < 4; ++b)
          if (m & (1 << b)) set << QString::fromLatin1(names[b]);
        mods << set.join(u'+');
      }
      QStringList keys;
      for (char c = 'a'; c <= 'z'; ++c) keys << QString(QChar(c));
      for (char c = '0'; c <= '9'; ++c) keys << QString(QChar(c));
      for (int f = 1; f <= 12; ++f) keys << QStringLiteral("f%1").arg(f);
      keys << QStringLiteral("space") << QStringLiteral("enter");
      for (int i = 0; i < 500; ++i) {
        NewPhrase p;
        p.content = QStringLiteral("phrase %1").arg(i);
        // The remainder picks the modifiers and the quotient the key, so no pair repeats: i = 499
        // gives mods[4] and keys[33], "ctrl+alt+7".
        p.shortcut = mods[i % 15] + u'+' + keys[i / 15];
        s.insertPhrase(p);
      }
    });
  });
  engine::MessengerLink link;
  engine::MethodChannel host(link.hostSide(), vorlenta::channels::hotkey::kChannel);
  int registers = 0;
  // Answers true to whatever method is called, but counts registrations alone, as the wait below
  // depends on that number.
  host.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    if (call.method == vorlenta::channels::hotkey::kRegister) ++registers;
    r->success(true);
  });
  HotkeyChannel channel(link.engineSide());
  for (auto _ : state) {
    // Without the reset, the 500 left from the previous iteration would end the wait at once.
    registers = 0;
    PhraseDaoProvider provider(dao);
    PhraseShortcutHub hub;
    hub.start(provider, channel, PhraseClipboard{nullptr, [](const QString&) {}});
    // Registrations arrive through the event loop, so it has to be pumped here; the ten seconds
    // turn a missing one into an error instead of an endless wait.
    QDeadlineTimer deadline(10000);
    while (registers < 500 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (registers < 500) state.SkipWithError("not every shortcut was registered");
  }
}
// Wall-clock time is used because part of the start may be spent waiting, which this thread's CPU
// time would not show.
BENCHMARK(BM_HubStart500Shortcuts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QCoreApplication>(argc, argv); }
