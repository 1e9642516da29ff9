// DeviceFingerprint: which ids count, which source wins, and what is hashed.
#include "api_test_env.h"

namespace apitest {
namespace {

using app::device::DeviceFingerprint;

TEST(DeviceFingerprint, ValidityRules) {
  struct Case {
    // An empty optional stands for a source that gave no id; it has to be refused just like blank
    // text.
    std::optional<QString> id;
    bool valid;
  };
  // The near misses mark the limits: seven F pass where eight fail, and seven mixed digits pass
  // where eight fail. Dashes are ignored for the all-F rule but not for the zero and digit rules,
  // so the dashed all-F id is refused while the dashed all-zero one counts.
  const Case cases[] = {
      {std::nullopt, false},
      {QStringLiteral("   "), false},
      {QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"), false},  // all F
      {QStringLiteral("ffffffff"), false},                              // all F, any case
      {QStringLiteral("FFFFFFF"), true},                                // only 7 F
      {QStringLiteral("00000000-0000-0000-0000-000000000000"), true},   // zeros with dashes
      {QStringLiteral("0000000"), false},                               // only zeros
      {QStringLiteral("0"), false},
      {QStringLiteral("12345678"), false},                              // 8+ digits
      {QStringLiteral("1234567"), true},                                // 7 digits, not all zero
      {QStringLiteral("To Be Filled By O.E.M."), false},
      {QStringLiteral(" default string "), false},
      {QStringLiteral("N/A"), false},
      {QStringLiteral("System Serial Number"), false},
      {QStringLiteral("Chassis"), false},
      {QStringLiteral("unknown"), false},
      {QStringLiteral("4C4C4544-0042-3510-8052-B4C04F564D32"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceFingerprint::isValidId(c.id), c.valid) << c.id.value_or("<none>").toStdString();
  }
}

TEST(DeviceFingerprint, Sha256OfTheTextAsRead) {
  // The well-known SHA-256 test vector pins lowercase hex and one byte per ASCII character;
  // hashing QString's UTF-16 data would give another digest.
  EXPECT_EQ(DeviceFingerprint::sha256Hex(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Case must not be folded before hashing, or ids that differ only in case would share a
  // fingerprint.
  EXPECT_NE(DeviceFingerprint::sha256Hex(QStringLiteral("4c4c4544-0042")),
            DeviceFingerprint::sha256Hex(QStringLiteral("4C4C4544-0042")));
}

TEST(DeviceFingerprint, SourceOrderAndCaching) {
  struct Case {
    const char* name;
    std::optional<QString> board;
    std::optional<QString> machine;
    // Holds the id already trimmed: the board text with spaces and a newline around it must hash
    // as "4C4C4544-0042".
    std::optional<QString> hashed;  // the id whose hash is the fingerprint
  };
  const Case cases[] = {
      {"board wins", QStringLiteral(" 4C4C4544-0042 \n"), QStringLiteral("m-1"), QStringLiteral("4C4C4544-0042")},
      {"placeholder board", QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"), QStringLiteral("m-1"),
       QStringLiteral("m-1")},
      {"unreadable board", std::nullopt, QStringLiteral("m-2\n"), QStringLiteral("m-2")},
      {"nothing usable", QStringLiteral("None"), QStringLiteral("00000000"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts reads of the board id only. That source is asked even when the machine id ends up
    // winning, so one read stands for one computation.
    int computations = 0;
    DeviceFingerprint::Sources s;
    s.boardUuid = [&] {
      ++computations;
      return c.board;
    };
    s.machineId = [&] { return c.machine; };
    s.computerName = [] { return QStringLiteral("desk-1"); };
    DeviceFingerprint fp(s);
    const auto first = await(fp.get());
    EXPECT_EQ(first, c.hashed ? std::optional<QString>(DeviceFingerprint::sha256Hex(*c.hashed)) : std::nullopt);
    await(fp.get());
    // A success is cached; a failure is computed again next time.
    EXPECT_EQ(computations, c.hashed ? 1 : 2);
    // The names don't depend on the ids: they are also expected in the case where no fingerprint
    // can be made.
    EXPECT_EQ(fp.model(), QStringLiteral("desk-1"));
    EXPECT_EQ(fp.displayName(), QStringLiteral("desk-1"));
  }
}

TEST(DeviceFingerprint, FailingSourcesGiveNothing) {
  DeviceFingerprint::Sources s;
  s.boardUuid = []() -> std::optional<QString> { throw std::runtime_error("no access"); };
  // An empty std::function throws when called, so an unset source must end like a failing one.
  s.machineId = nullptr;
  s.computerName = []() -> QString { throw std::runtime_error("no name"); };
  DeviceFingerprint fp(s);
  // await rethrows a failed future's exception, so this also checks that the board's error stays
  // inside get().
  EXPECT_FALSE(await(fp.get()));
  EXPECT_EQ(fp.model(), QString());
}

}  // namespace
}  // namespace apitest
