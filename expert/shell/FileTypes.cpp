#include "expert/shell/FileTypes.h"

#include "platform/DesktopFiles.h"

namespace tw {

TracewiseFileTypes MakeTracewiseFileTypes(const std::filesystem::path& exe, const std::filesystem::path& dataHome) {
  TracewiseFileTypes f;
  f.desktopFile = dataHome / "applications" / "tracewise.desktop";
  f.mimePackage = dataHome / "mime" / "packages" / "tracewise.xml";
  f.desktopText = "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=Tracewise\n"
                  "Comment=Expert analysis of LAN trace files\n"
                  "Exec=" + zw::DesktopExecArgument(exe.string()) + " %f\n"
                  "MimeType=" + std::string(kTraceMime) + ";application/x-cablevane-packets;application/x-ringvane-packets;\n"
                  "Categories=Network;Monitor;\n"
                  "Terminal=false\n";
  // Extensions other programs use for other things (.cap, .pkt, .dat) are left to them: such
  // traces open through File > Open.
  static constexpr const char* kGlobs[] = {"*.enc", "*.trc", "*.tr1", "*.eth", "*.trn", "*.enf", "*.trf",
                                           "*.ftp", "*.dgc", "*.s04", "*.t04", "*.an1", "*.bfr"};
  f.mimeXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"" + zw::XmlEscaped(kTraceMime) + "\">\n"
              "    <comment>LAN trace file</comment>\n";
  for (const char* glob : kGlobs) f.mimeXml += "    <glob pattern=\"" + zw::XmlEscaped(glob) + "\"/>\n";
  f.mimeXml += "  </mime-type>\n</mime-info>\n";
  return f;
}

bool WriteTracewiseFileTypes(const TracewiseFileTypes& f) {
  const bool desktop = zw::WriteFileIfDifferent(f.desktopFile, f.desktopText);
  const bool mime = zw::WriteFileIfDifferent(f.mimePackage, f.mimeXml);
  return desktop || mime;
}

}  // namespace tw
