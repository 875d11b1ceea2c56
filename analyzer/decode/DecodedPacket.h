#pragma once
// The decode text of one packet: the chain of decoders from an entry decoder, then the
// edition's dump decoder for what remains, then a note when the captured part is shorter than
// the packet. Rich text (optionally wrapped in the fixed prologue/epilogue) or plain text.
//
// Bytes short: with the sliced or padded-own-frame bit, length less slice length. For an 802.3
// frame (Ethernet edition) held short without either bit, the frame's length field plus the
// 14-byte header and the 4-byte frame check sequence, less the bytes held; shown when above 0.
//
// A decoder named by the index whose script cannot be read gives
// "***** no decode: NAME *****\r\n". The bounds of DecodeState.h stop a runaway decode with
// "***** decode stopped: ... *****" and a line end.
#include <array>
#include <string>
#include <string_view>

#include "analyzer/capture/Packet.h"
#include "analyzer/decode/DecodeState.h"

namespace zx {

class Decode;

class DecodedPacket {
 public:
  DecodedPacket() = default;
  // `packet` is positioned at its start; its read position is left where the decode stopped.
  DecodedPacket(Packet& packet, std::string_view entryDecoder, bool rtf, bool header);
  // Decodes another packet in place of the one held, reusing the text's storage: a window
  // that keeps one DecodedPacket allocates nothing per packet once it has seen the longest.
  void Redo(Packet& packet, std::string_view entryDecoder, bool rtf, bool header);
  const std::string& Text() const { return text_; }
  const std::string& Summary() const { return summary_; }

 private:
  std::string text_;
  std::string summary_;
};

// Runs the chain from decoder `name`, appending its text.
void RunDecoderChain(std::string_view name, Packet& packet, std::string& out);
// Runs one decoder (a stream opened at it), appending its text.
void RunDecoder(Decode& decode, Packet& packet, std::string& out);
// The line objects the decoder runs read lines into that the script does not keep, one per
// nesting level. Such a line leaves its fields there, and a decoder's end line read there shows
// them in the trace (a line that sets only the mnemonic).
std::array<dcData, kMaxDecodeNesting>& ScratchLines();
// Empties them (ResetDecodeEngineForTests).
void ClearScratchLines();
std::string_view GetRtfHeader();
std::string_view GetRtfTrailer();

// For the plug-in host: the plain decode text of `packet` (rewound first) from the edition's
// main decoder, without prologue, never asking the user anything (no decoder chooser, no
// message box). False, with `text` empty, while another decode is running.
bool DecodePacketTextForPlugin(Packet& packet, std::string& text);

}  // namespace zx
