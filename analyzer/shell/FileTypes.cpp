#include "analyzer/shell/FileTypes.h"

#include "analyzer/base/TextUtil.h"

#include <cctype>
#include <system_error>

#include "analyzer/base/Edition.h"
#include "platform/DesktopFiles.h"

namespace zx {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string FileTypeMime(const Edition& edition, std::string_view kind) {
  return "application/x-" + Lower(edition.productTitle) + "-" + std::string(kind);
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
    f.mimeXml += "  <mime-type type=\"" + zw::XmlEscaped(k.mime) + "\">\n";
    f.mimeXml += "    <comment>" + zw::XmlEscaped(k.comment) + "</comment>\n";
    f.mimeXml += "    <glob pattern=\"*" + zw::XmlEscaped(k.extension) + "\"/>\n";
    f.mimeXml += "  </mime-type>\n";
  }
  f.mimeXml += "</mime-info>\n";
  return f;
}

bool WriteFileTypes(const FileTypeFiles& f) {
  const bool desktop = zw::WriteFileIfDifferent(f.desktopFile, f.desktopText);
  const bool mime = zw::WriteFileIfDifferent(f.mimePackage, f.mimeXml);
  return desktop || mime;
}

bool RemoveFileTypes(const FileTypeFiles& f) {
  std::error_code ec;
  const bool desktop = std::filesystem::remove(f.desktopFile, ec);
  const bool mime = std::filesystem::remove(f.mimePackage, ec);
  return desktop || mime;
}

}  // namespace zx
