// The pure parts of media sync: the "init" answer, the chunk plan and the verdict on a
// downloaded part file.

#include <gtest/gtest.h>

#include "app/core/sync/chunk_plan.h"
#include "app/core/sync/media_sync.h"

namespace {

using app::sync::ChunkSpan;
using app::api::Json;
using app::sync::PartVerdict;

// 64 characters, the length of a SHA-256 in hex. InitAnswerTable passes it as the content's hash
// and expects it back as the upload id when the answer names none.
const QString kSha = QStringLiteral("ab").repeated(32);

// Each expected span is {index, offset, length}: the offset is index times chunk size, and the
// last length is what remains. For 5,000,000 bytes in chunks of 2,097,152, two full chunks end at
// 4,194,304 and the third carries 805,696.
TEST(ChunkPlan, Table) {
  struct Case {
    const char* name;
    qint64 size;
    qint64 chunkSize;
    // Indexes of chunks the server already holds. They leave gaps in the plan but never renumber
    // it: with {1} received, chunks 0 and 2 keep their own index and offset.
    QSet<qint64> received;
    std::vector<ChunkSpan> expected;
  };
  const std::vector<Case> cases = {
      {"empty file", 0, 1000, {}, {}},
      {"one short chunk", 10, 1000, {}, {{0, 0, 10}}},
      {"exact multiple", 2000, 1000, {}, {{0, 0, 1000}, {1, 1000, 1000}}},
      {"received covers all", 2500, 1000, {0, 1, 2}, {}},
      {"resume after chunk 0", 2500, 1000, {0}, {{1, 1000, 1000}, {2, 2000, 500}}},
      {"received beyond the end is ignored", 1500, 1000, {0, 7}, {{1, 1000, 500}}},
      {"5,000,000 bytes in 2 MiB", 5'000'000, 2'097'152, {}, {{0, 0, 2'097'152}, {1, 2'097'152, 2'097'152},
                                                            {2, 4'194'304, 805'696}}},
      {"chunk size 0 means 2 MiB", 5'000'000, 0, {}, {{0, 0, 2'097'152}, {1, 2'097'152, 2'097'152},
                                                      {2, 4'194'304, 805'696}}},
      {"negative chunk size means 2 MiB", 5'000'000, -1, {1}, {{0, 0, 2'097'152}, {2, 4'194'304, 805'696}}},
  };
  for (const Case& c : cases) {
    // chunkPlan returns an optional, and an empty optional equals no vector, not even an empty
    // one. So the rows that expect {} demand a plan with nothing left to send, which differs from
    // no plan.
    EXPECT_EQ(app::sync::chunkPlan(c.size, c.chunkSize, c.received), c.expected) << c.name;
  }
  // chunkCount has to round and fall back as chunkPlan does: no bytes give 0 chunks, and -1 counts
  // in 2 MiB chunks, giving 3.
  EXPECT_EQ(app::sync::chunkCount(0, 1000), 0);
  EXPECT_EQ(app::sync::chunkCount(5'000'000, -1), 3);
}

// A chunk size that would cut the content into more than kMaxUploadChunks chunks gives
// no plan at all (not one entry per byte); up to the bound the plan is made as asked.
TEST(ChunkPlan, NoPlanPastTheBound) {
  using app::sync::kMaxUploadChunks;
  struct Case {
    const char* name;
    qint64 size;
    qint64 chunkSize;
    bool planned;
  };
  // A partial chunk counts as a whole one, so a single byte over kMaxUploadChunks * 1000 needs one
  // chunk too many. 64 MiB is 67,108,864 chunks of one byte but only 65,536 of 1 KiB.
  const Case cases[] = {
      {"64 MiB in chunks of one byte", qint64(64) << 20, 1, false},
      {"one byte past the bound", kMaxUploadChunks * 1000 + 1, 1000, false},
      {"exactly at the bound", kMaxUploadChunks * 1000, 1000, true},
      {"64 MiB in chunks of 1 KiB", qint64(64) << 20, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunk 0 is given as received, so a plan has to start at chunk 1, whose offset equals the
    // chunk size. A planned row needs at least two full chunks for the check on front() to hold.
    const auto plan = app::sync::chunkPlan(c.size, c.chunkSize, {0});
    ASSERT_EQ(plan.has_value(), c.planned);
    if (!plan) continue;
    const qint64 chunks = app::sync::chunkCount(c.size, c.chunkSize);
    EXPECT_EQ(plan->front(), (ChunkSpan{1, c.chunkSize, c.chunkSize}));
    EXPECT_EQ(plan->back().index, chunks - 1);
    // The last span must end exactly at the content's end: for 64 MiB in 1 KiB chunks, offset
    // 67,107,840 plus 1,024 is 67,108,864.
    EXPECT_EQ(plan->back().offset + plan->back().length, c.size);
  }
}

TEST(ChunkPlan, InitAnswerTable) {
  const qint64 kInitSize = qint64(8) << 20;  // 4 chunks of 2 MiB, 2 of 4 MiB
  struct Case {
    const char* name;
    Json answer;
    bool done;
    QString uploadId;
    qint64 chunkSize;
    QSet<qint64> received;
    // Set only when the answer carries a size; a missing one stays nullopt and is not read as 0.
    std::optional<qint64> size;
  };
  // Wrong types fall back instead of failing: the text "512" is not parsed as a chunk size, and a
  // done of 1 is not true. Numbers are cut to integers, so 1000.7 gives 1000 and 3.0 counts as
  // index 3.
  const std::vector<Case> cases = {
      {"full answer", Json{{"done", false}, {"upload_id", "u1"}, {"chunk_size", 1000}, {"received", {0, 2}}}, false,
       "u1", 1000, {0, 2}, std::nullopt},
      {"no upload_id: the hash", Json{{"done", false}, {"chunk_size", 1000}}, false, kSha, 1000, {}, std::nullopt},
      {"null upload_id: the hash", Json{{"upload_id", nullptr}}, false, kSha, 2'097'152, {}, std::nullopt},
      {"numeric upload_id as text", Json{{"upload_id", 42}}, false, "42", 2'097'152, {}, std::nullopt},
      {"chunk_size absent", Json{{"upload_id", "u"}}, false, "u", 2'097'152, {}, std::nullopt},
      {"chunk_size 0", Json{{"upload_id", "u"}, {"chunk_size", 0}}, false, "u", 2'097'152, {}, std::nullopt},
      {"chunk_size -1", Json{{"upload_id", "u"}, {"chunk_size", -1}}, false, "u", 2'097'152, {}, std::nullopt},
      {"chunk_size as text", Json{{"upload_id", "u"}, {"chunk_size", "512"}}, false, "u", 2'097'152, {}, std::nullopt},
      {"chunk_size fraction", Json{{"upload_id", "u"}, {"chunk_size", 1000.7}}, false, "u", 1000, {}, std::nullopt},
      {"received keeps numbers only", Json{{"upload_id", "u"}, {"received", Json::array({1, "2", nullptr, 3.0})}},
       false, "u", 2'097'152, {1, 3}, std::nullopt},
      {"received not a list", Json{{"upload_id", "u"}, {"received", "0,1"}}, false, "u", 2'097'152, {}, std::nullopt},
      {"done without size", Json{{"done", true}, {"uuid", "s1"}}, true, kSha, 2'097'152, {}, std::nullopt},
      {"done with size", Json{{"done", true}, {"uuid", "s1"}, {"size", 12}}, true, kSha, 2'097'152, {}, 12},
      {"done not a boolean", Json{{"done", 1}, {"upload_id", "u"}}, false, "u", 2'097'152, {}, std::nullopt},
      {"received outside the content is dropped",
       Json{{"upload_id", "u"}, {"chunk_size", 4'194'304}, {"received", Json::array({-1, 0, 1, 2, 99})}}, false, "u",
       4'194'304, {0, 1}, std::nullopt},
      {"chunk_size 1: no received list is kept", Json{{"upload_id", "u"}, {"chunk_size", 1}, {"received", {0, 1}}},
       false, "u", 1, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The size limits which received indexes are kept: at 4 MiB per chunk only 0 and 1 exist, so
    // -1, 2 and 99 go.
    const auto r = app::sync::readUploadInit(c.answer, kSha, kInitSize);
    EXPECT_EQ(r.done, c.done) << c.name;
    EXPECT_EQ(r.uploadId, c.uploadId) << c.name;
    EXPECT_EQ(r.chunkSize, c.chunkSize) << c.name;
    EXPECT_EQ(r.received, c.received) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

TEST(PartVerdictTable, CommitsOnlyACompletePart) {
  struct Case {
    int status;
    // Bytes in the part file once the transfer has ended, including any kept from an earlier
    // attempt.
    qint64 part;
    std::optional<qint64> total;
    PartVerdict expected;
  };
  // The same short part gets different verdicts: under 206 it is kept for a resume, under 416 it
  // is discarded, because there only an exact match of sizes commits. An empty part gives Nothing
  // even with a 416.
  const std::vector<Case> cases = {
      {200, 5000, std::nullopt, PartVerdict::Commit},   // whole body, length checked by the transfer
      {200, 0, std::nullopt, PartVerdict::Nothing},     // empty answer, no part
      {206, 5000, 5000, PartVerdict::Commit},           // tail appended, complete
      {206, 3000, 5000, PartVerdict::Keep},             // still short: resumed later
      {206, 6000, 5000, PartVerdict::Discard},          // longer than the file: stale part
      {206, 5000, std::nullopt, PartVerdict::Commit},   // no total declared
      {416, 5000, 5000, PartVerdict::Commit},           // the part already holds the whole file
      {416, 1000, 5000, PartVerdict::Discard},          // a 416 with another size: never committed
      {416, 1000, std::nullopt, PartVerdict::Discard},  // a 416 that declares no size
      {416, 0, 5000, PartVerdict::Nothing},             // no part: nothing to commit
  };
  for (const Case& c : cases) {
    // In a failure message, total=-1 means that the row declares no total.
    EXPECT_EQ(app::sync::partVerdict(c.status, c.part, c.total), c.expected)
        << c.status << " part=" << c.part << " total=" << c.total.value_or(-1);
  }
}

}  // namespace
