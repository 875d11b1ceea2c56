#pragma once
// What the programs need to tell the desktop about their file types: a desktop entry's Exec
// argument, XML character data for a shared-mime-info package, and writing such a file only
// when its content changed (so that a start with nothing changed touches nothing).

#include <filesystem>
#include <string>
#include <string_view>

namespace zw {

// One argument of a desktop entry's Exec line, quoted when it holds a blank or any character
// the desktop entry format reserves, with the escapes of both the Exec rules and the file's
// string rules; "%" is doubled.
std::string DesktopExecArgument(std::string_view argument);

// `& < > " '` as character references, so that the text stays text inside HTML or XML, in
// element content and in quoted attribute values alike.
std::string XmlEscaped(std::string_view text);

// Writes `text` to `file` atomically (mode 0644, folders made) unless the file already holds
// exactly that; true when it wrote.
bool WriteFileIfDifferent(const std::filesystem::path& file, const std::string& text);

}  // namespace zw
