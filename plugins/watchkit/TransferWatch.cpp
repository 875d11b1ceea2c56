#include "plugins/watchkit/TransferWatch.h"

#include <algorithm>

namespace zxp {

int TransferKind(std::string_view payload) {
  if (payload.size() <= 4) return 0;
  const std::string_view verb = payload.substr(0, 4);
  if (verb == "RETR") return 1;
  if (verb == "STOR") return 2;
  if (verb == "STOU") return 3;
  if (verb == "APPE") return 4;
  return 0;
}

std::string TransferFileName(std::string_view payload, std::size_t limit) {
  const std::string_view name = payload.substr(std::min<std::size_t>(4, payload.size()));
  return CleanName(name.substr(0, name.find('\r')), limit);
}

std::string ShownCommandText(std::string_view payload) {
  // The characters are those of the Windows code page: 0xCA, the blank's stand-in, is "Ê".
  std::string text;
  for (char c : payload.substr(std::min<std::size_t>(4, payload.size()))) {
    if (text.size() >= zx::kPlugInTextSize - 1) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n') {
      text.push_back(' ');
    } else if (byte == ' ') {
      text.push_back(static_cast<char>(0xCA));
    } else if ((byte >= 0x21 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xD9)) {
      text.push_back(c);
    } else {
      text.push_back('-');
    }
  }
  return CodePageText(text);
}

TransferWatch::TransferWatch(const TransferDescription& description)
    : WatchPlugIn(description.watch), description_(description) {}

std::optional<SessionPayload> TransferWatch::Payload(const zx::PacketRecord* record) {
  if (record == nullptr) return std::nullopt;
  const int which = ProtocolIndex(record->protocol, description_.ids);
  if (which < 0) return std::nullopt;
  return FindPayload(*record, which < 2 ? IpFraming::kEthernet : IpFraming::kSnap,
                     which % 2 == 0 ? Transport::kTcp : Transport::kUdp);
}

std::int32_t TransferWatch::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr ||
      ProtocolIndex(params->record->protocol, description_.ids) < 0) {
    return zx::kPlugInNotHandled;
  }
  const std::optional<SessionPayload> payload = Payload(params->record);
  if (!payload) return zx::kPlugInHandled;
  const std::string_view bytes = payload->bytes;
  if (bytes.size() > description_.countAbove) {
    if (StartsWith(bytes, description_.initiatedCode)) counters.Increment(0);
    if (StartsWith(bytes, "226")) counters.Increment(1);
    if (StartsWith(bytes, "426")) counters.Increment(2);
  }
  const int kind = TransferKind(bytes);
  if (kind != 0 && description_.reportsTransfers) {
    const std::uint8_t* ip = params->record->Bytes() + payload->ipHeader;
    Report(params->actions,
           "FTP: " + TransferFileName(bytes, 1023) + " transfered by " + IpName(ip + 12) +
               (kind == 1 ? " from " : " to ") + IpName(ip + 16),
           "FTP Plugin");
  }
  return zx::kPlugInHandled;
}

std::int32_t TransferWatch::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr) return zx::kPlugInNotHandled;
  const std::optional<SessionPayload> payload = Payload(params->record);
  if (!payload || TransferKind(payload->bytes) == 0) return zx::kPlugInNotHandled;
  const std::string text = description_.showsFileName ? TransferFileName(payload->bytes, zx::kPlugInTextSize - 1)
                                                      : ShownCommandText(payload->bytes);
  PutPacketText(params->text, text);
  return text.empty() ? zx::kPlugInNotHandled : zx::kPlugInHandled;
}

std::int32_t TransferWatch::TransferAnswer(const zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  const std::optional<SessionPayload> payload = Payload(params->record);
  return payload && TransferKind(payload->bytes) != 0 ? zx::kPlugInHandled : zx::kPlugInNotHandled;
}

std::int32_t TransferWatch::OnApply(zx::PlugInApplyParams* params) { return TransferAnswer(params); }
std::int32_t TransferWatch::OnSelect(zx::PlugInApplyParams* params) { return TransferAnswer(params); }

}  // namespace zxp
