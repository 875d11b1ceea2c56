// The operation table as the scripts see it: every mnemonic, the aliases that run another
// mnemonic's operation, and the line a "DCod" header leaves for the executor.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

class EngineRegistry : public DecodeFixture {};

TEST_F(EngineRegistry, HoldsEveryMnemonicOnce) {
  static const char* const kMnemonics[] = {
      "NOOP", "HBIT", "DBIT", "BBIT", "HBYT", "DBYT", "BBYT", "HEX#", "CHR#", "EBC#", "CST#", "HWRD", "DWRD",
      "BWRD", "HLNG", "DLNG", "BLNG", "HGLB", "DGLB", "BGLB", "IPLG", "IPV6", "ATLG", "AT03", "AT01", "NBNM",
      "LABL", "CRLF", "ETHR", "TRNG", "PRTO", "TIME", "OSTP", "PSTR", "CSTR", "DUMP", "FTPL", "CKSM", "PORT",
      "CEQU", "CCMP", "CTST", "CNEQ", "CGTE", "CLTE", "CBIT", "CLSE", "LSTS", "LSTE", "LSTZ", "TYPE", "TTST",
      "TEQU", "TCMP", "TNEQ", "TGTE", "TLTE", "TBIT", "TLSE", "TNXT", "TST#", "TSUB", "TRTS", "MARK", "WHOA",
      "SKIP", "DCod", "DBUG", "GBIT", "GBYT", "GWRD", "GLNG", "SEQU", "SNEQ", "SGTE", "SLTE", "SBIT", "SCMP",
      "STST", "MOVE", "ANDG", "ORRG", "NOTG", "ADDG", "SUBG", "MULG", "DIVG", "INCR", "DECR", "SEEK", "PRV1",
      "PRV2", "PRV3", "PRV4", "PRV5", "PRV6", "PRV7", "PRV8"};
  RegisterOperations();
  for (const char* mnemonic : kMnemonics) EXPECT_NE(FindOperation(mnemonic), nullptr) << mnemonic;
  EXPECT_NE(FindOperation(std::string(4, '\0')), nullptr);  // what the reader leaves when it read nothing
  // Other tests of this program may have added their own lower-case operations.
  std::size_t testOps = 0;
  for (const char* mnemonic : kEngineTestMnemonics) testOps += FindOperation(mnemonic) != nullptr ? 1 : 0;
  EXPECT_EQ(RegisteredMnemonicCount() - testOps, std::size(kMnemonics) + 1);
  EXPECT_EQ(FindOperation("HALT"), nullptr);
  EXPECT_EQ(FindOperation("hbyt"), nullptr);  // letter case matters
}

TEST_F(EngineRegistry, AliasesRunTheOperationOfAnotherMnemonic) {
  RegisterOperations();
  struct Alias {
    const char* mnemonic;
    const char* runs;
  };
  static const char kNothingRead[5] = {0, 0, 0, 0, 0};
  const Alias aliases[] = {{"CCMP", "CEQU"}, {"CTST", "CEQU"}, {"TCMP", "TEQU"},
                           {"SCMP", "SEQU"}, {"STST", "SEQU"}, {"NOOP", kNothingRead}};
  for (const Alias& alias : aliases) {
    const dcOp* op = FindOperation(alias.mnemonic);
    const dcOp* other = FindOperation(std::string_view(alias.runs, 4));
    ASSERT_NE(op, nullptr) << alias.mnemonic;
    ASSERT_NE(other, nullptr) << alias.mnemonic;
    EXPECT_EQ(typeid(*op), typeid(*other)) << alias.mnemonic;
  }
  // Operations that are not aliases are operations of their own.
  const auto classOf = [](std::string_view m) -> const std::type_info& {
    const auto* op = FindOperation(m);
    return typeid(*op);
  };
  EXPECT_NE(classOf("CNEQ"), classOf("CEQU"));
  EXPECT_NE(classOf("DCod"), classOf("NOOP"));
}

}  // namespace
}  // namespace zx::testing
