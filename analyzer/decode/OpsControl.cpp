#include "analyzer/decode/OpsControl.h"

#include <array>
#include <cstdint>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeBeep.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/OperationSets.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/base/Edition.h"

namespace zx {

namespace {

std::int32_t& Reg(const dcData& line) { return DecodeState().g[line.gIndex & 31u]; }

// Wrapping signed arithmetic, done on unsigned values.
std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The five comparisons of the tests.
enum class Test { Equal, NotEqual, ValueAtLeastRegister, RegisterAtLeastValue, Bit };

bool Compare(Test test, const dcData& line) {
  const std::int32_t reg = Reg(line);
  switch (test) {
    case Test::Equal: return reg == line.val;
    case Test::NotEqual: return reg != line.val;
    case Test::ValueAtLeastRegister: return line.val >= reg;
    case Test::RegisterAtLeastValue: return reg >= line.val;
    case Test::Bit: return ((U(reg) >> (U(line.val) & 31u)) & 1u) != 0;
  }
  return false;
}

void SetForm(Test test, const dcData& line) { DecodeState().flg = Compare(test, line); }

void NoGlobalWarning(const dcData& line, std::string_view warning, std::string& out) {
  if (line.gIndex == 0 && !warning.empty()) out.append(warning);
}

void BranchForm(Test test, std::string_view warning, const dcData& line, std::string& out) {
  NoGlobalWarning(line, warning, out);
  if (SetCondition(line, Compare(test, line))) SetNextDecoder(line);
}

void TextForm(Test test, std::string_view warning, bool withPlacement, const dcData& line, std::string& out) {
  NoGlobalWarning(line, warning, out);
  if (!SetCondition(line, Compare(test, line))) return;
  if (withPlacement) dcOp::EmitDataPrefix(line, out);
  dcOp::EmitLabel(line, out);
}

// The operand of the arithmetic: `val`, or the register `val` names when gflag2 is set. False
// (with the error written) when that register does not exist.
bool Operand(const dcData& line, std::string_view mnemonic, std::string& out, std::int32_t& operand) {
  if (!line.gflag2) {
    operand = line.val;
    return true;
  }
  if (line.val < 0 || line.val > 31) {
    out.append(mnemonic);
    out.append(": no register ");
    AppendDec(out, line.val);
    out.append("\r\n");
    return false;
  }
  operand = DecodeState().g[static_cast<std::size_t>(line.val)];
  return true;
}

template <typename F>
void Arithmetic(const dcData& line, std::string_view mnemonic, std::string& out, F f) {
  std::int32_t operand = 0;
  if (Operand(line, mnemonic, out, operand)) Reg(line) = f(Reg(line), operand);
}

// The step count of INCR, DECR and SEEK: the register, or `val` when the line names none.
std::int64_t StepCount(const dcData& line) { return line.gIndex != 0 ? Reg(line) : line.val; }

// Moves the read position; one outside the captured bytes becomes their end.
void MoveReadPosition(Packet& packet, std::int64_t position) {
  packet.ClearBits();
  const auto end = static_cast<std::int64_t>(packet.CapturedLength());
  packet.SeekRead(static_cast<std::size_t>(position < 0 || position > end ? end : position));
}

// The entry `n` of the string table named by the label into `entry` (empty when it has none).
void TableEntry(const dcData& line, std::string& entry) {
  const std::int32_t n = Wrap(U(Reg(line)) - U(line.val));
  StrInd table(line.label);
  table.GetEntry(n, entry);
}

}  // namespace

// --- Register loads --------------------------------------------------------------------------

void dcOpGBIT::execute(dcData& line, Packet& packet, std::string&) const {
  const std::size_t before = packet.ReadPosition();
  Reg(line) = packet.ReadBits(line.val < 1 ? 1 : (line.val > 16 ? 16 : line.val));
  packet.ClearBits();
  packet.SeekRead(before);
}

void dcOpGBYT::execute(dcData& line, Packet& packet, std::string&) const {
  const std::size_t before = packet.ReadPosition();
  const int byte = packet.ReadByte();
  Reg(line) = byte < 0 ? 0xFF : byte;
  packet.SeekRead(before);
}

void dcOpGWRD::execute(dcData& line, Packet& packet, std::string&) const {
  const std::size_t before = packet.ReadPosition();
  Reg(line) = ReadDecodeWord(packet);
  packet.ClearBits();
  packet.SeekRead(before);
}

void dcOpGLNG::execute(dcData& line, Packet& packet, std::string&) const {
  const std::size_t before = packet.ReadPosition();
  Reg(line) = Wrap(ReadDecodeLong(packet));
  packet.ClearBits();
  packet.SeekRead(before);
}

// --- Tests that set the condition flag -------------------------------------------------------

void dcOpSEQU::execute(dcData& line, Packet&, std::string&) const {
  if (line.gIndex != 0) SetForm(Test::Equal, line);
}
void dcOpSNEQ::execute(dcData& line, Packet&, std::string&) const { SetForm(Test::NotEqual, line); }
void dcOpSGTE::execute(dcData& line, Packet&, std::string&) const { SetForm(Test::ValueAtLeastRegister, line); }
void dcOpSLTE::execute(dcData& line, Packet&, std::string&) const { SetForm(Test::RegisterAtLeastValue, line); }
void dcOpSBIT::execute(dcData& line, Packet&, std::string&) const { SetForm(Test::Bit, line); }

// --- Register arithmetic ---------------------------------------------------------------------

void dcOpMOVE::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "MOVE", out, [](std::int32_t, std::int32_t b) { return b; });
}
void dcOpANDG::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "ANDG", out, [](std::int32_t a, std::int32_t b) { return a & b; });
}
void dcOpORRG::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "ORRG", out, [](std::int32_t a, std::int32_t b) { return a | b; });
}
void dcOpNOTG::execute(dcData& line, Packet&, std::string& out) const {
  if (!line.gflag2) {
    Reg(line) = ~Reg(line);
    return;
  }
  Arithmetic(line, "NOTG", out, [](std::int32_t, std::int32_t b) { return ~b; });
}
void dcOpADDG::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "ADDG", out, [](std::int32_t a, std::int32_t b) { return Wrap(U(a) + U(b)); });
}
void dcOpSUBG::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "SUBG", out, [](std::int32_t a, std::int32_t b) { return Wrap(U(a) - U(b)); });
}
void dcOpMULG::execute(dcData& line, Packet&, std::string& out) const {
  Arithmetic(line, "MULG", out, [](std::int32_t a, std::int32_t b) { return Wrap(U(a) * U(b)); });
}
void dcOpDIVG::execute(dcData& line, Packet&, std::string& out) const {
  std::int32_t operand = 0;
  if (!Operand(line, "DIVG", out, operand)) return;
  if (operand == 0) {
    out.append("DIVG: division by zero\r\n");
    return;
  }
  std::int32_t& target = Reg(line);
  if (operand == -1) target = Wrap(0u - U(target));  // the most negative value stays itself
  else target /= operand;
}

// --- Branches --------------------------------------------------------------------------------

void dcOpTEQU::execute(dcData& line, Packet&, std::string& out) const {
  BranchForm(Test::Equal, "TEQU: no global\r\n", line, out);
}
void dcOpTNEQ::execute(dcData& line, Packet&, std::string& out) const {
  BranchForm(Test::NotEqual, "TNEQ: no global\r\n", line, out);
}
void dcOpTGTE::execute(dcData& line, Packet&, std::string& out) const {
  BranchForm(Test::ValueAtLeastRegister, "TGTE: no global\r\n", line, out);
}
void dcOpTLTE::execute(dcData& line, Packet&, std::string& out) const {
  BranchForm(Test::RegisterAtLeastValue, "", line, out);
}
void dcOpTBIT::execute(dcData& line, Packet&, std::string& out) const {
  BranchForm(Test::Bit, "TBIT: no global\r\n", line, out);
}

void dcOpTTST::execute(dcData& line, Packet& packet, std::string& out) const {
  dcState& s = DecodeState();
  if (line.gIndex == 0) {
    if (s.flg) SetNextDecoder(line);
    return;
  }
  // The line itself runs as TEQU (its other fields unchanged), then gets its own name back.
  const std::array<char, 4> own = line.mnemonic;
  line.mnemonic = {'T', 'E', 'Q', 'U'};
  ExecuteOperation(line, packet, out);
  line.mnemonic = own;
}

void dcOpTLSE::execute(dcData& line, Packet&, std::string&) const {
  dcState& s = DecodeState();
  if (!s.flg) SetNextDecoder(line);
}

void dcOpTNXT::execute(dcData& line, Packet&, std::string&) const {
  dcState& s = DecodeState();
  SetNextDecoder(line);
  s.flg = true;
}

void dcOpTST_::execute(dcData& line, Packet&, std::string&) const {
  dcState& s = DecodeState();
  TableEntry(line, s.nextDecoder);
  s.nextDecoderEpoch = 0;
  s.flg = !s.nextDecoder.empty();
}

void dcOpTSUB::execute(dcData& line, Packet& packet, std::string& out) const {
  RunDecoderChain(line.label, packet, out);
}

void dcOpTRTS::execute(dcData&, Packet&, std::string&) const { HaltCurrentDecoder(); }

void dcOpTYPE::execute(dcData& line, Packet& packet, std::string&) const {
  if (CurrentEdition().medium == Medium::TokenRing) return;
  const zw::ByteView frame = packet.Frame();
  std::uint8_t low = 0, high = 0;
  const bool hasType = frame.TryU8(12, low) && frame.TryU8(13, high);
  const std::int32_t type = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 8 | low);
  const bool ieee8023 = (packet.Record().flags & PacketRecord::kFlagIeee8023) != 0;
  if (SetCondition(line, !hasType || type != line.val || ieee8023)) SetNextDecoder(line);
}

// --- Conditional text ------------------------------------------------------------------------

void dcOpCEQU::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::Equal, "CEQU: no global\r\n", true, line, out);
}
void dcOpCNEQ::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::NotEqual, "CNEQ: no global\r\n", true, line, out);
}
void dcOpCGTE::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::ValueAtLeastRegister, "CGTE: no global\r\n", false, line, out);
}
void dcOpCLTE::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::RegisterAtLeastValue, "CLTE: no global\r\n", true, line, out);
}
void dcOpCBIT::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::Bit, "CBIT: no global\r\n", true, line, out);
}
void dcOpCTST::execute(dcData& line, Packet&, std::string& out) const {
  TextForm(Test::Equal, "CTST: no global\r\n", true, line, out);
}

void dcOpCLSE::execute(dcData& line, Packet&, std::string& out) const {
  if (!DecodeState().flg) EmitLabel(line, out);
}

void dcOpCST_::execute(dcData& line, Packet&, std::string& out) const {
  if (line.gIndex == 0) {
    EmitLabelPrefix(line, out);
    out.append("\r\nCST#: no global\r\n");
    return;
  }
  static std::string text;  // its storage serves every CST# line
  TableEntry(line, text);
  DecodeState().flg = !text.empty();
  if (text.empty()) return;
  EmitLabelPrefix(line, out);
  out.append(text);
}

// --- Loops -----------------------------------------------------------------------------------

void dcOpLSTS::execute(dcData& line, Packet& packet, std::string& out) const {
  dcState& s = DecodeState();
  Decode* const decoder = s.currentDecoder;
  if (!decoder) return;
  const std::uint32_t body = decoder->Tell();
  while (packet.HasMoreData() && !s.stopped) {
    ++s.loopCount;
    if (!line.label.empty()) {
      EmitLabel(line, out);
      out.push_back(' ');
      AppendDec(out, s.loopCount);
    }
    decoder->ClearState();
    decoder->Seek(body);
    RunDecoder(*decoder, packet, out);
    if (!s.nextDecoder.empty()) break;
    if (s.loopCount > (GetDecodeTrace() ? 10 : 50)) {
      out.append("\r\nLSTS: looping\r\n");
      s.loopCount = 0;
    }
    if (s.loopCount < 1) break;
  }
}

void dcOpLSTE::execute(dcData& line, Packet&, std::string&) const {
  dcState& s = DecodeState();
  if (s.loopCount < Reg(line)) HaltCurrentDecoder();
  else s.loopCount = 0;
}

void dcOpLSTZ::execute(dcData& line, Packet&, std::string&) const {
  dcState& s = DecodeState();
  if (Reg(line) > 0) HaltCurrentDecoder();
  else s.loopCount = 0;
}

// --- Read position and line skipping ---------------------------------------------------------

void dcOpINCR::execute(dcData& line, Packet& packet, std::string&) const {
  MoveReadPosition(packet, static_cast<std::int64_t>(packet.ReadPosition()) + StepCount(line));
}
void dcOpDECR::execute(dcData& line, Packet& packet, std::string&) const {
  MoveReadPosition(packet, static_cast<std::int64_t>(packet.ReadPosition()) - StepCount(line));
}
void dcOpSEEK::execute(dcData& line, Packet& packet, std::string&) const { MoveReadPosition(packet, StepCount(line)); }

void dcOpSKIP::execute(dcData& line, Packet&, std::string&) const {
  const bool skipWhenSet = (U(line.val) & 0x80000000u) == 0;
  if (DecodeState().flg != skipWhenSet) return;
  SkipOperationLines(line.gIndex != 0 ? Reg(line) : static_cast<int>(U(line.val) & 0xFFFFu));
}

// --- Others ----------------------------------------------------------------------------------

void dcOpNOOP::execute(dcData&, Packet&, std::string&) const {}

void dcOpDBUG::execute(dcData& line, Packet&, std::string& out) const {
  EmitLabel(line, out);
  DecodeState().traceSetting = (line.val & 1) != 0 ? 1 : 0;
  if ((line.val & 2) != 0) {
    DecodeBeep();
    out.append("\r\n");
    out.append(52, '*');
    out.append("\r\n");
  }
}

void dcOpHALT::execute(dcData&, Packet&, std::string&) const { HaltCurrentDecoder(); }

// --- Registration ----------------------------------------------------------------------------

void RegisterControlOperations(OperationRegistrar& registrar) {
  // The order of the whole table; mnemonics of the other sets are added by them.
  registrar.Add(std::string_view("\0\0\0\0", 4), std::make_unique<dcOpNOOP>());
  registrar.Add("NOOP", std::make_unique<dcOpNOOP>());
  registrar.Add("CST#", std::make_unique<dcOpCST_>());
  registrar.Add("CEQU", std::make_unique<dcOpCEQU>());
  registrar.Add("CCMP", std::make_unique<dcOpCEQU>());
  registrar.Add("CTST", std::make_unique<dcOpCEQU>());
  registrar.Add("CNEQ", std::make_unique<dcOpCNEQ>());
  registrar.Add("CGTE", std::make_unique<dcOpCGTE>());
  registrar.Add("CLTE", std::make_unique<dcOpCLTE>());
  registrar.Add("CBIT", std::make_unique<dcOpCBIT>());
  registrar.Add("CLSE", std::make_unique<dcOpCLSE>());
  registrar.Add("CTST", std::make_unique<dcOpCTST>());  // refused: CTST is already dcOpCEQU
  registrar.Add("LSTS", std::make_unique<dcOpLSTS>());
  registrar.Add("LSTE", std::make_unique<dcOpLSTE>());
  registrar.Add("LSTZ", std::make_unique<dcOpLSTZ>());
  registrar.Add("TYPE", std::make_unique<dcOpTYPE>());
  registrar.Add("TTST", std::make_unique<dcOpTTST>());
  registrar.Add("TEQU", std::make_unique<dcOpTEQU>());
  registrar.Add("TCMP", std::make_unique<dcOpTEQU>());
  registrar.Add("TNEQ", std::make_unique<dcOpTNEQ>());
  registrar.Add("TGTE", std::make_unique<dcOpTGTE>());
  registrar.Add("TLTE", std::make_unique<dcOpTLTE>());
  registrar.Add("TBIT", std::make_unique<dcOpTBIT>());
  registrar.Add("TLSE", std::make_unique<dcOpTLSE>());
  registrar.Add("TNXT", std::make_unique<dcOpTNXT>());
  registrar.Add("TST#", std::make_unique<dcOpTST_>());
  registrar.Add("TSUB", std::make_unique<dcOpTSUB>());
  registrar.Add("TRTS", std::make_unique<dcOpTRTS>());
  registrar.Add("SKIP", std::make_unique<dcOpSKIP>());
  registrar.Add("DCod", std::make_unique<dcOpHALT>());
  registrar.Add("DBUG", std::make_unique<dcOpDBUG>());
  registrar.Add("GBIT", std::make_unique<dcOpGBIT>());
  registrar.Add("GBYT", std::make_unique<dcOpGBYT>());
  registrar.Add("GWRD", std::make_unique<dcOpGWRD>());
  registrar.Add("GLNG", std::make_unique<dcOpGLNG>());
  registrar.Add("SEQU", std::make_unique<dcOpSEQU>());
  registrar.Add("SNEQ", std::make_unique<dcOpSNEQ>());
  registrar.Add("SGTE", std::make_unique<dcOpSGTE>());
  registrar.Add("SLTE", std::make_unique<dcOpSLTE>());
  registrar.Add("SBIT", std::make_unique<dcOpSBIT>());
  registrar.Add("SCMP", std::make_unique<dcOpSEQU>());
  registrar.Add("STST", std::make_unique<dcOpSEQU>());
  registrar.Add("MOVE", std::make_unique<dcOpMOVE>());
  registrar.Add("ANDG", std::make_unique<dcOpANDG>());
  registrar.Add("ORRG", std::make_unique<dcOpORRG>());
  registrar.Add("NOTG", std::make_unique<dcOpNOTG>());
  registrar.Add("ADDG", std::make_unique<dcOpADDG>());
  registrar.Add("SUBG", std::make_unique<dcOpSUBG>());
  registrar.Add("MULG", std::make_unique<dcOpMULG>());
  registrar.Add("DIVG", std::make_unique<dcOpDIVG>());
  registrar.Add("INCR", std::make_unique<dcOpINCR>());
  registrar.Add("DECR", std::make_unique<dcOpDECR>());
  registrar.Add("SEEK", std::make_unique<dcOpSEEK>());
}

}  // namespace zx
