// The choice of reader by extension (see CaptureFileLoad.h).

#include "analyzer/capture/CaptureFileLoad.h"

#include <cstring>

#include "analyzer/capture/LanalyzerFile.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/SnifferFile.h"
#include "platform/MessageBox.h"

namespace zx {

std::string FormatMessage(std::string_view text, std::string_view value) {
  std::string out(text);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string LowerExtension(const std::filesystem::path& path) { return Lower(path.extension().string()); }

}  // namespace

bool IsSnifferTracePath(const Edition& edition, const std::filesystem::path& path) {
  return LowerExtension(path) == Lower(std::string(edition.snifferExtension));
}

bool LoadPacketFile(CaptureLoadTarget& target, BoundedReader& in, const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  bool taken = false;
  if (ext == PacketFileExtension(target.GetEdition())) {
    const std::optional<std::uint8_t> version = in.ReadU8At(0);
    if (version && (*version == 5 || *version == 6)) {
      taken = ReadPktV5(target, in);
    } else if (version && *version == 7) {
      taken = ReadPktV7(target, in);
    } else {
      // The old files came from the Ethernet product: the message names it in both editions.
      target.ShowMessage(FormatMessage(kMsgCannotLoad, EthernetEdition().productTitle),
                         zw::mb::Ok | zw::mb::IconStop);
    }
  } else if (IsSnifferTracePath(target.GetEdition(), path)) {
    // Each edition reads the Sniffer traces of its own medium: ".ENC" or ".TRC".
    taken = ReadSnifferFile(target, in);
  } else if (ext == ".tr1") {
    taken = ReadLanalyzerFile(target, in);
  } else {
    target.ShowMessage(FormatMessage(kMsgNotRecognized, path.string()), zw::mb::Ok | zw::mb::IconStop);
  }
  target.NotifyPacketsAdded();
  // The plug-ins hear of a file only when it was loaded; a refused one brought them nothing.
  if (taken) target.BroadcastFileLoaded();
  return taken;
}

std::string OpenErrorMessage(const BoundedReader& reader, const std::filesystem::path& path) {
  std::string text = FormatMessage(kMsgErrorOpening, path.string());
  if (reader.NotARegularFile()) {
    text += "\r\n\r\n" + std::string(kMsgNotRegularFile);
  } else if (reader.OpenError() != 0) {
    text += "\r\n\r\n" + std::string(std::strerror(reader.OpenError())) + ".";
  }
  return text;
}

bool LoadPacketFile(CaptureLoadTarget& target, const std::filesystem::path& path) {
  BoundedReader in(path);
  if (!in.IsOpen()) {
    target.ShowMessage(OpenErrorMessage(in, path), zw::mb::Ok | zw::mb::IconStop);
    return false;
  }
  return LoadPacketFile(target, in, path);
}

}  // namespace zx
