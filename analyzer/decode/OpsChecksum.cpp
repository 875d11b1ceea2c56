#include "analyzer/decode/OpsChecksum.h"

#include <memory>

#include "platform/Checksums.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/OperationSets.h"
#include "analyzer/base/Edition.h"

namespace zx {

void dcOpCKSM::execute(dcData& line, Packet& packet, std::string& out) const {
  const zw::ChecksumMedia media =
      CurrentEdition().medium == Medium::TokenRing ? zw::ChecksumMedia::TokenRing : zw::ChecksumMedia::Ethernet;
  const PacketRecord& record = packet.Record();
  const std::uint16_t length = record.length;
  const std::uint16_t slice = record.sliceLength;
  const zw::ByteView frame = packet.Frame();
  std::uint16_t stored = 0;
  std::uint16_t correct = 0;
  bool checked = false;
  switch (line.val) {
    case 1:
      checked = slice == 0 && zw::CalcDdpChecksum(media, frame, length, stored, correct);
      break;
    case 2:
      checked = zw::CalcIpHeaderChecksum(media, frame, slice != 0 ? slice : length, stored, correct);
      break;
    case 3: {
      int protocol = 0;
      checked = slice == 0 && zw::CalcIpPayloadChecksum(media, frame, length, stored, correct, protocol);
      break;
    }
    default:
      break;
  }
  if (!checked || stored == 0 || stored == correct) return;
  if (line.val == 3 && (record.flags2 & PacketRecord::kFlag2ChecksumNotReady) != 0) {
    // Captured before the sending host's adapter made the sum: the stored one is not a verdict.
    EmitLabelPrefix(line, out);
    out.append(kChecksumOffloaded);
    DecodeState().outputColumn += static_cast<std::int32_t>(kChecksumOffloaded.size());
    return;
  }
  EmitLabel(line, out);
  out.append("0x");
  AppendHex(out, correct, 4);
}

void RegisterChecksumOperation(OperationRegistrar& registrar) {
  registrar.Add("CKSM", std::make_unique<dcOpCKSM>());
}

}  // namespace zx
