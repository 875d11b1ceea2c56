#include "analyzer/shell/FileTypes.h"

#include "analyzer/base/TextUtil.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "analyzer/base/Edition.h"
#include "platform/AtomicFile.h"

namespace zx {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text of `file`, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteIfDifferent(const std::filesystem::path& file, const std::string& text) {
  if (ReadText(file) == text) return false;
  zw::AtomicWriteOptions options;
  options.mode = 0644;
  options.createFolders = true;
  return zw::WriteFileAtomically(file, text, options);
}


}  // namespace

std::string FileTypeMime(const Edition& edition, std::string_view kind) {
  return "application/x-" + Lower(edition.productTitle) + "-" + std::string(kind);
}

std::string DesktopExecArgument(std::string_view argument) {
  bool quote = argument.empty();
  for (char c : argument) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`=").find(c) != std::string_view::npos) quote = true;
  }
  // Exec rules: inside quotes, '"', '`', '$' and '\' take a backslash; '%' is always doubled.
  std::string exec;
  for (char c : argument) {
    if (c == '%') {
      exec += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec = '"' + exec + '"';
  // String rules of the file itself: a backslash is written twice, control characters escaped.
  std::string out;
  for (char c : exec) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

FileTypeFiles MakeFileTypeFiles(const Edition& edition, const std::filesystem::path& exe,
                                const std::filesystem::path& dataHome) {
  const std::string title(edition.productTitle);
  const std::string packets = FileTypeMime(edition, "packets");
  FileTypeFiles f;
  f.desktopFile = dataHome / "applications" / (Lower(title) + ".desktop");
  f.mimePackage = dataHome / "mime" / "packages" / (Lower(title) + ".xml");

  f.desktopText = "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=" + title + "\n"
                  "Exec=" + DesktopExecArgument(exe.string()) + " %f\n"
                  "MimeType=" + packets + ";\n"
                  "NoDisplay=true\n"
                  "Terminal=false\n";

  struct Kind {
    std::string mime, comment, extension;
  };
  const Kind kinds[] = {
      {packets, title + " Packet File", std::string(edition.packetExtension)},
      {FileTypeMime(edition, "filters"), title + " Filters", ".flt"},
      {FileTypeMime(edition, "names"), title + " Names", ".nam"},
  };
  f.mimeXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const Kind& k : kinds) {
    f.mimeXml += "  <mime-type type=\"" + MarkupEscape(k.mime) + "\">\n";
    f.mimeXml += "    <comment>" + MarkupEscape(k.comment) + "</comment>\n";
    f.mimeXml += "    <glob pattern=\"*" + MarkupEscape(k.extension) + "\"/>\n";
    f.mimeXml += "  </mime-type>\n";
  }
  f.mimeXml += "</mime-info>\n";
  return f;
}

bool WriteFileTypes(const FileTypeFiles& f) {
  const bool desktop = WriteIfDifferent(f.desktopFile, f.desktopText);
  const bool mime = WriteIfDifferent(f.mimePackage, f.mimeXml);
  return desktop || mime;
}

bool RemoveFileTypes(const FileTypeFiles& f) {
  std::error_code ec;
  const bool desktop = std::filesystem::remove(f.desktopFile, ec);
  const bool mime = std::filesystem::remove(f.mimePackage, ec);
  return desktop || mime;
}

}  // namespace zx
