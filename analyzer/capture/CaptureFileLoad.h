#pragma once
// Loading a capture file of any kind the analyzer reads: LoadPacketFile picks the reader by the
// file's extension (the edition's packet file, a Sniffer or a LANalyzer trace), and the
// messages of a file that cannot be opened or read.

#include <filesystem>
#include <string>
#include <string_view>

#include "analyzer/capture/BoundedReader.h"
#include "analyzer/capture/CaptureLoadTarget.h"

namespace zx {

// The messages of a file that cannot be opened or is of no kind read here ("\r\n" breaks the
// line; %s stands for a path).
inline constexpr std::string_view kMsgErrorOpening = "Error opening file \"%s\".";
// Said after kMsgErrorOpening when the name is a FIFO, a device or a folder.
inline constexpr std::string_view kMsgNotRegularFile = "It is not a regular file: only regular files can be opened as traces.";
// The message for a file that did not open: kMsgErrorOpening and why (not a regular file, not
// found, no permission...).
std::string OpenErrorMessage(const BoundedReader& reader, const std::filesystem::path& path);
inline constexpr std::string_view kMsgNotRecognized = "The file \"%s\" is not a type recognized.";
// %s stands for the Ethernet edition's product title (in both editions).
inline constexpr std::string_view kMsgCannotLoad =
    "This file cannot be loaded.\r\n\r\nIt may have been created by an earlier\r\nversion of %s for MacOS.";

// `text` with its first "%s" replaced by `value`.
std::string FormatMessage(std::string_view text, std::string_view value);

// Whether `path` names a Sniffer trace of the edition (".ENC" or ".TRC", case ignored): the
// readers and the save command choose the Sniffer format by it.
bool IsSnifferTracePath(const Edition& edition, const std::filesystem::path& path);

// Reads the file at `path`, choosing the reader by its extension (case ignored): the edition's
// packet-file extension (version 5, 6 or 7), ".enc" (Sniffer) or ".tr1" (LANalyzer). A file
// that cannot be opened gives "Error opening file ..." and nothing else happens; otherwise the
// views are notified afterwards, whatever was loaded, and the plug-ins (message 11) when the
// file was taken. True when the file was taken.
bool LoadPacketFile(CaptureLoadTarget& target, const std::filesystem::path& path);
// The same over an open reader; `path` names the file in messages and gives the extension.
bool LoadPacketFile(CaptureLoadTarget& target, BoundedReader& in, const std::filesystem::path& path);

}  // namespace zx
