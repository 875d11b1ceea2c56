#pragma once
// Test support: tshark's values of chosen fields for every frame of a trace, the independent
// reading the cross-check tests compare ours with.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zw::test {

// Runs `tshark <options> -r <trace> -T fields` for `fields` and gives, frame 1 first, each
// field's first occurrence by name (empty when the frame has none). Nothing when tshark cannot
// be started.
inline std::vector<std::map<std::string, std::string>> TsharkFieldRows(const std::string& options,
                                                                       const std::filesystem::path& trace,
                                                                       const std::vector<std::string>& fields) {
  std::string command = "tshark " + options + " -r '" + trace.string() +
                        "' -T fields -E separator=/t -E occurrence=f -E quote=n";
  for (const std::string& f : fields) command += " -e " + f;
  command += " 2>/dev/null";
  std::vector<std::map<std::string, std::string>> rows;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    std::map<std::string, std::string> row;
    std::size_t start = 0;
    for (const std::string& f : fields) {
      const std::size_t tab = line.find('\t', start);
      row[f] = start <= line.size() ? line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)
                                    : std::string();
      start = tab == std::string::npos ? line.size() + 1 : tab + 1;
    }
    rows.push_back(std::move(row));
    line.clear();
  }
  pclose(pipe);
  return rows;
}

}  // namespace zw::test
