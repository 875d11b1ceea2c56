// Build step of Tracewise: writes the vendor file OUI.TXT (one vendor per line, sorted by OUI,
// six-character names) from the IEEE registry listing that Debian's ieee-data package installs.
//
//   tw_oui_convert <ieee oui.txt> <OUI.TXT>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "expert/model/Format.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tw_oui_convert <ieee oui.txt> <OUI.TXT>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "tw_oui_convert: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string out = tw::ConvertIeeeOuiListing(text);
  if (out.empty()) {
    std::cerr << "tw_oui_convert: no assignments found in " << argv[1] << "\n";
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file.flush()) {
    std::cerr << "tw_oui_convert: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
