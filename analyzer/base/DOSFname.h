#pragma once
// DOSFname: a file path kept together with its four parts, drive ("C:"), directory (with its
// trailing separator), name and extension (with its dot), so that one part can be replaced and
// the path rebuilt. After every operation the path equals drive + directory + name + extension.
//
// Paths from settings and defaults may carry backslashes, so both "/" and "\" separate folders.
// A drive is only a leading letter and colon ("C:"); Linux paths have none. The extension is
// the file name's last dot and what follows it, except that the dots opening a file name do not
// start one: ".bashrc" and ".." are names without extension, ".bashrc.bak" has the extension
// ".bak". Parts are kept whole, however long.

#include <string>
#include <string_view>

namespace zx {

class DOSFname {
 public:
  // All five strings empty.
  DOSFname() = default;
  // Sets the path and splits it.
  explicit DOSFname(std::string_view text) { Assign(text); }
  static DOSFname DOSFnameFromString(const std::string& text) { return DOSFname(text); }

  // Sets the path and splits it.
  void Assign(std::string_view text);

  // Replace one part as given (a directory brings its own trailing separator, an extension its
  // own dot) and rebuild the path.
  void SetDrive(std::string_view drive);
  void SetDir(std::string_view dir);
  void SetName(std::string_view name);
  void SetExt(std::string_view ext);

  // Strips every double quote at both ends of the path, splits it into its parts and rebuilds
  // the path from them. An empty path empties the parts too.
  void Split();

  const std::string& path() const { return path_; }
  const std::string& drive() const { return drive_; }
  const std::string& dir() const { return dir_; }
  const std::string& name() const { return name_; }
  const std::string& ext() const { return ext_; }

 private:
  void Rebuild();

  std::string path_;
  std::string drive_;
  std::string dir_;
  std::string name_;
  std::string ext_;
};

}  // namespace zx
