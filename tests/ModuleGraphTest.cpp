// The module graph: every include line of non-test code must follow the graph that
// docs/architecture.md draws in its "modules" block, and that graph must be free of cycles.
//
// A line of the block reads "module -> dependency, dependency ...". A module is a folder of the
// repository; "*" stands for any one folder name, and a dependency may use it for the same name
// ("plugins/*/ui -> plugins/*"). A dependency may also be a single header (it is then a leaf: a
// module may include that header and nothing else of its folder). A module may include its own
// files and anything reachable from it along the arrows. Files in tests/, benchmarks/, testing/
// and fuzz/ folders are test code and are not checked; a folder of code that no line names
// fails the test, so a new module has to be drawn before it is used.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = ZW_SOURCE_ROOT;

struct Rule {
  std::string pattern;            // "analyzer/capture", "plugins/*/ui"
  std::vector<std::string> deps;  // as written
};

std::string Trim(std::string s) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// The rules of the first ```modules block of the architecture page.
std::vector<Rule> ReadRules(std::string& error) {
  std::ifstream in(kRoot / "docs" / "architecture.md");
  if (!in) {
    error = "docs/architecture.md cannot be read";
    return {};
  }
  std::vector<Rule> rules;
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (!inBlock) {
      inBlock = Trim(line) == "```modules";
      continue;
    }
    if (Trim(line) == "```") break;
    line = Trim(line);
    if (line.empty()) continue;
    const auto arrow = line.find("->");
    if (arrow == std::string::npos) {
      error = "a line of the modules block has no arrow: " + line;
      return {};
    }
    Rule rule{Trim(line.substr(0, arrow)), {}};
    std::stringstream deps(line.substr(arrow + 2));
    std::string dep;
    while (std::getline(deps, dep, ',')) {
      dep = Trim(dep);
      if (!dep.empty() && dep != "(nothing)") rule.deps.push_back(dep);
    }
    rules.push_back(rule);
  }
  if (rules.empty()) error = "docs/architecture.md has no ```modules block";
  return rules;
}

// How well `pattern` matches the folder `dir`: -1 not at all; otherwise more for more literal
// path components. `star` receives what "*" stood for.
int Match(const std::string& pattern, const std::string& dir, std::string& star) {
  std::vector<std::string> p, d;
  std::stringstream ps(pattern), ds(dir);
  for (std::string s; std::getline(ps, s, '/');) p.push_back(s);
  for (std::string s; std::getline(ds, s, '/');) d.push_back(s);
  if (d.size() < p.size()) return -1;
  int score = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == "*") {
      star = d[i];
    } else if (p[i] == d[i]) {
      score += 2;
    } else {
      return -1;
    }
  }
  // A module holds its folder and the folders below it that are not modules of their own; an
  // exact match beats a shorter one, a literal component beats a "*".
  return score * 100 + static_cast<int>(p.size());
}

struct Graph {
  std::vector<Rule> rules;

  // The module (pattern with "*" filled in) that holds `dir`, or "" for none.
  std::string ModuleOf(const std::string& dir, std::string* star = nullptr) const {
    int best = -1;
    std::string module, bestStar;
    for (const Rule& rule : rules) {
      std::string s;
      const int score = Match(rule.pattern, dir, s);
      if (score > best) {
        best = score;
        bestStar = s;
        module = rule.pattern;
      }
    }
    if (best < 0) return "";
    if (star) *star = bestStar;
    std::string name = module;
    if (const auto at = name.find('*'); at != std::string::npos) name.replace(at, 1, bestStar);
    return name;
  }

  const Rule* RuleOf(const std::string& module) const {
    std::string unused;
    const Rule* found = nullptr;
    int best = -1;
    for (const Rule& rule : rules) {
      const int score = Match(rule.pattern, module, unused);
      std::stringstream ps(rule.pattern), ms(module);
      const auto parts = [](std::stringstream& s) {
        int n = 0;
        for (std::string x; std::getline(s, x, '/');) ++n;
        return n;
      };
      if (score > best && parts(ps) == parts(ms)) {
        best = score;
        found = &rule;
      }
    }
    return found;
  }

  // The direct dependencies of a concrete module, with "*" filled in.
  std::vector<std::string> DepsOf(const std::string& module) const {
    const Rule* rule = RuleOf(module);
    if (!rule) return {};
    std::string star;
    Match(rule->pattern, module, star);
    std::vector<std::string> deps;
    for (std::string dep : rule->deps) {
      if (const auto at = dep.find('*'); at != std::string::npos) dep.replace(at, 1, star);
      deps.push_back(dep);
    }
    return deps;
  }

  // Every module and header reachable from `module` (not `module` itself unless on a cycle).
  std::set<std::string> Reachable(const std::string& module) const {
    std::set<std::string> seen;
    std::vector<std::string> work = DepsOf(module);
    while (!work.empty()) {
      const std::string next = work.back();
      work.pop_back();
      if (!seen.insert(next).second) continue;
      if (next.ends_with(".h")) continue;  // a header is a leaf
      for (const std::string& dep : DepsOf(next)) work.push_back(dep);
    }
    return seen;
  }
};

bool IsTestPath(const fs::path& relative) {
  static const std::set<std::string> kTestFolders = {"tests", "benchmarks", "testing", "fuzz"};
  for (const auto& part : relative) {
    if (kTestFolders.count(part.string())) return true;
  }
  return false;
}

bool IsBuildOutput(const fs::path& relative) {
  const std::string first = relative.begin()->string();
  return first.starts_with("build") || first.starts_with(".");
}

struct Include {
  std::string file;
  int line;
  std::string target;  // as written: "analyzer/capture/Packet.h"
};

// The file named by a line `#include "..."` (blanks allowed around the "#"), or nothing.
std::optional<std::string> QuotedInclude(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  const std::size_t end = line.find('"', i + 1);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(i + 1, end - i - 1);
}

std::vector<Include> SourceIncludes() {
  std::vector<Include> includes;
  for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), kRoot);
    if (it->is_directory() && (IsBuildOutput(relative) || IsTestPath(relative))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(it->path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      if (const std::optional<std::string> target = QuotedInclude(text)) {
        includes.push_back({relative.string(), number, *target});
      }
    }
  }
  return includes;
}

TEST(ModuleGraph, TheDrawnGraphHasNoCycles) {
  std::string error;
  Graph graph{ReadRules(error)};
  ASSERT_TRUE(error.empty()) << error;
  for (const Rule& rule : graph.rules) {
    if (rule.pattern.find('*') != std::string::npos) continue;
    EXPECT_FALSE(graph.Reachable(rule.pattern).count(rule.pattern)) << rule.pattern << " reaches itself";
  }
}

TEST(ModuleGraph, EveryIncludeFollowsTheDrawnGraph) {
  std::string error;
  Graph graph{ReadRules(error)};
  ASSERT_TRUE(error.empty()) << error;
  std::map<std::string, std::set<std::string>> reachable;
  for (const Include& inc : SourceIncludes()) {
    const std::string fromDir = fs::path(inc.file).parent_path().string();
    const std::string from = graph.ModuleOf(fromDir);
    ASSERT_FALSE(from.empty()) << inc.file << " lies in no module of docs/architecture.md";
    // Only includes of the repository's own folders are module dependencies.
    const fs::path target(inc.target);
    if (!target.has_parent_path() || !fs::is_directory(kRoot / *target.begin())) continue;
    const std::string to = graph.ModuleOf(target.parent_path().string());
    if (to == from) continue;
    if (!reachable.count(from)) reachable[from] = graph.Reachable(from);
    const auto& allowed = reachable[from];
    EXPECT_TRUE(allowed.count(to) || allowed.count(inc.target))
        << inc.file << ":" << inc.line << " includes " << inc.target << ": " << from << " may not depend on "
        << (to.empty() ? "(no module)" : to);
  }
}

// The checks above must be able to fail: a small graph and a few paths.
TEST(ModuleGraph, MatchingAndReachabilityOnASmallGraph) {
  Graph g{{{"platform", {}},
           {"analyzer/base", {"platform"}},
           {"analyzer/capture", {"analyzer/base"}},
           {"plugins/framework", {"analyzer/pluginhost/PlugInInterface.h"}},
           {"plugins/*", {"plugins/framework"}},
           {"plugins/*/ui", {"plugins/*"}}}};
  EXPECT_EQ(g.ModuleOf("analyzer/capture"), "analyzer/capture");
  EXPECT_EQ(g.ModuleOf("analyzer/capture/ui"), "analyzer/capture");  // no module of its own here
  EXPECT_EQ(g.ModuleOf("plugins/framework"), "plugins/framework");
  EXPECT_EQ(g.ModuleOf("plugins/cksm"), "plugins/cksm");
  EXPECT_EQ(g.ModuleOf("plugins/cksm/ui"), "plugins/cksm/ui");
  EXPECT_EQ(g.ModuleOf("expert"), "");
  const auto fromCapture = g.Reachable("analyzer/capture");
  EXPECT_TRUE(fromCapture.count("platform"));
  EXPECT_FALSE(g.Reachable("analyzer/base").count("analyzer/capture"));
  const auto fromUi = g.Reachable("plugins/cksm/ui");
  EXPECT_TRUE(fromUi.count("plugins/cksm"));
  EXPECT_FALSE(fromUi.count("plugins/icmp"));
  EXPECT_TRUE(fromUi.count("analyzer/pluginhost/PlugInInterface.h"));
  EXPECT_FALSE(fromUi.count("analyzer/pluginhost"));
}

}  // namespace
