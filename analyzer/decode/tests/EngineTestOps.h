#pragma once
// Operations of the engine tests, under lowercase mnemonics that no shipped set uses:
//   xbyt  label, then one packet byte in hex placed by the data byte
//   xnxt  names the decoder in the label as the next one
//   xsub  runs the chain of the decoder in the label inside this one
//   xlop  runs the rest of the current decoder again (a loop pass)
//   xsum  sets the summary text to the label
//   xreg  g[gIndex] = val
//   xqut  appends "Q" when the decoder choice may be offered
//   xbrk  a line break
//   xrst  back to the current decoder's first line (a loop without end)
#include <memory>
#include <string>

#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/dcOp.h"

namespace zx::testing {

struct OpByte : dcOp {
  void execute(dcData& line, Packet& packet, std::string& out) const override {
    EmitLabel(line, out);
    EmitDataPrefix(line, out);
    const int b = packet.ReadByte();
    if (b >= 0) AppendHex(out, static_cast<std::uint32_t>(b), 2);
  }
};
struct OpNext : dcOp {
  void execute(dcData& line, Packet&, std::string&) const override { DecodeState().nextDecoder = line.label; }
};
struct OpSub : dcOp {
  void execute(dcData& line, Packet& packet, std::string& out) const override {
    const std::string name = line.label;
    RunDecoderChain(name, packet, out);
    DecodeState().nextDecoder.clear();
  }
};
struct OpLoop : dcOp {
  void execute(dcData&, Packet& packet, std::string& out) const override {
    Decode* d = DecodeState().currentDecoder;
    if (!d) return;
    const std::uint32_t pos = d->Tell();
    RunDecoder(*d, packet, out);
    d->Seek(pos);
  }
};
struct OpSummary : dcOp {
  void execute(dcData& line, Packet&, std::string&) const override { DecodeState().summaryText = line.label; }
};
struct OpReg : dcOp {
  void execute(dcData& line, Packet&, std::string&) const override { DecodeState().g[line.gIndex & 31] = line.val; }
};
struct OpQuery : dcOp {
  void execute(dcData&, Packet&, std::string& out) const override {
    if (GetQueryUnknownTypes()) out.push_back('Q');
  }
};
struct OpBreak : dcOp {
  void execute(dcData& line, Packet&, std::string& out) const override { EmitLineBreak(line, out); }
};

struct OpRestart : dcOp {
  void execute(dcData&, Packet&, std::string&) const override {
    if (Decode* d = DecodeState().currentDecoder) d->Rewind();
  }
};

// The mnemonics the engine tests add (lower case: no script operation uses them).
inline constexpr const char* kEngineTestMnemonics[] = {"xbyt", "xnxt", "xsub", "xlop", "xsum",
                                                       "xreg", "xqut", "xbrk", "xrst"};

inline void RegisterEngineTestOps() {
  OperationRegistrar& r = OperationRegistry();
  r.Add("xbyt", std::make_unique<OpByte>());
  r.Add("xnxt", std::make_unique<OpNext>());
  r.Add("xsub", std::make_unique<OpSub>());
  r.Add("xlop", std::make_unique<OpLoop>());
  r.Add("xsum", std::make_unique<OpSummary>());
  r.Add("xreg", std::make_unique<OpReg>());
  r.Add("xqut", std::make_unique<OpQuery>());
  r.Add("xbrk", std::make_unique<OpBreak>());
  r.Add("xrst", std::make_unique<OpRestart>());
}

}  // namespace zx::testing
