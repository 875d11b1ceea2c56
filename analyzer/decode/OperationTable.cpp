#include "analyzer/decode/OperationTable.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/OperationLine.h"

namespace zx {

namespace {

constexpr std::size_t kTraceLineLimit = 511;

std::uint32_t Key(const char* c) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

struct Table {
  std::unordered_map<std::uint32_t, const dcOp*> byMnemonic;
  std::vector<std::unique_ptr<dcOp>> owned;
  bool built = false;
  bool hasEmptyMnemonic = false;  // an operation under four zero bytes (none of ours)
};

Table& TheTable() {
  static Table table;
  return table;
}

void DebugOutput(std::string_view text) {
  static const bool toStderr = std::getenv("ZW_DECODE_TRACE_STDERR") != nullptr;
  if (toStderr) std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

bool OperationRegistrar::Add(std::string_view mnemonic4, std::unique_ptr<dcOp> op) {
  if (mnemonic4.size() != 4 || !op) return false;
  Table& t = TheTable();
  const auto [it, inserted] = t.byMnemonic.emplace(Key(mnemonic4.data()), op.get());
  if (!inserted) return false;
  if (Key(mnemonic4.data()) == 0) t.hasEmptyMnemonic = true;
  t.owned.push_back(std::move(op));
  return true;
}

OperationRegistrar& OperationRegistry() {
  static OperationRegistrar registrar;
  RegisterOperations();
  return registrar;
}

void RegisterOperations() {
  Table& t = TheTable();
  if (t.built) return;
  t.built = true;
  OperationRegistrar registrar;
  RegisterControlOperations(registrar);
  RegisterFieldOperations(registrar);
  RegisterAddressOperations(registrar);
  RegisterRecordOperations(registrar);
  RegisterChecksumOperation(registrar);
  RegisterChoiceOperations(registrar);
}

std::size_t RegisteredMnemonicCount() {
  RegisterOperations();
  return TheTable().byMnemonic.size();
}

const dcOp* FindOperation(std::string_view mnemonic4) {
  RegisterOperations();
  if (mnemonic4.size() != 4) return nullptr;
  const auto& map = TheTable().byMnemonic;
  const auto it = map.find(Key(mnemonic4.data()));
  return it == map.end() ? nullptr : it->second;
}

void ExecuteOperationLongWay(dcData& line, Packet& packet, std::string& out) {
  const dcOp* op = line.op != nullptr && Key(line.opFor.data()) == Key(line.mnemonic.data()) ? line.op : nullptr;
  // The line a decoder reads at the end of its script (no mnemonic) runs nothing, without trace.
  if (op == nullptr && Key(line.mnemonic.data()) == 0 && !TheTable().hasEmptyMnemonic && !GetDecodeTrace()) return;
  if (op == nullptr) {
    RegisterOperations();
    const auto& map = TheTable().byMnemonic;
    const auto it = map.find(Key(line.mnemonic.data()));
    op = it == map.end() ? nullptr : it->second;
  }
  // Without the trace (the setting as it stands before the line runs) the line only runs.
  if (!GetDecodeTrace()) {
    if (op) op->execute(line, packet, out);
    return;
  }
  dcState& s = DecodeState();
  std::string traceLine(GetLabelStyle(7));
  FormatOperationTrace(traceLine, line);
  traceLine.append(" flg=");
  traceLine.append(s.flg ? "true" : "false");
  traceLine.append("\r\n\\par");
  if (traceLine.size() > kTraceLineLimit) traceLine.resize(kTraceLineLimit);
  DebugOutput(traceLine);
  out.append(traceLine);
  const std::array<std::int32_t, 32> before = s.g;
  const std::size_t mark = out.size();
  if (op) {
    op->execute(line, packet, out);
  } else {
    out.append(GetLabelStyle(7));
    out.append("*** Unknown Decode Operator ***\\par");
  }
  if (out.size() > mark) out.append("\r\n\\par");
  out.append(GetLabelStyle(7));
  for (int i = 1; i < 32; ++i) {
    if (s.g[i] == before[i]) continue;
    std::string reg("     g[");
    AppendDec(reg, i);
    reg.append("]<-0x");
    AppendHex(reg, static_cast<std::uint32_t>(s.g[i]));
    reg.append("\r\n\\par");
    DebugOutput(reg);
    out.append(reg);
  }
}

}  // namespace zx
