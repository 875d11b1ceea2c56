// What the program and the plug-ins export, read from their dynamic symbol tables: the host
// exports the eleven callbacks and no function of its own besides them; every plug-in library
// exports exactly one function, PlugInMain.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "analyzer/pluginhost/PlugInInterface.h"
#include "platform/ByteView.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

struct DynamicSymbol {
  std::string name;
  unsigned char type;     // STT_*
  unsigned char binding;  // STB_*
};

// The defined, non-local symbols of an ELF64 file's dynamic symbol table. Fails the test (and
// gives what was read so far) when the file is not a well-formed ELF64 file.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zw::ByteView elf(bytes.data(), bytes.size());
  std::vector<DynamicSymbol> symbols;

  Elf64_Ehdr header{};
  if (!elf.TryCopy(0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
    ADD_FAILURE() << file << " is not an ELF64 file";
    return symbols;
  }
  auto section = [&](std::size_t index, Elf64_Shdr& out) {
    return index < header.e_shnum && elf.TryCopy(header.e_shoff + index * sizeof(Elf64_Shdr), sizeof out, &out);
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynsym{};
    Elf64_Shdr strings{};
    if (!section(i, dynsym)) {
      ADD_FAILURE() << file << ": section header " << i << " lies outside the file";
      return symbols;
    }
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    if (!section(dynsym.sh_link, strings) || dynsym.sh_entsize != sizeof(Elf64_Sym)) {
      ADD_FAILURE() << file << ": bad dynamic symbol table";
      return symbols;
    }
    zw::ByteView names = elf.Sub(strings.sh_offset, strings.sh_size);
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= dynsym.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      if (!elf.TryCopy(dynsym.sh_offset + at, sizeof symbol, &symbol)) {
        ADD_FAILURE() << file << ": symbol outside the file";
        return symbols;
      }
      unsigned char binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
      std::string_view rest = names.Sub(symbol.st_name).AsChars();
      symbols.push_back({std::string(rest.substr(0, rest.find('\0'))),
                         static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info)), binding});
    }
  }
  return symbols;
}

std::set<std::string> DefinedFunctions(const std::vector<DynamicSymbol>& symbols) {
  std::set<std::string> out;
  for (const DynamicSymbol& s : symbols) {
    if (s.type == STT_FUNC || s.type == STT_GNU_IFUNC) out.insert(s.name);
  }
  return out;
}

TEST(ProgramExports, TheElevenCallbacksAndNoFunctionOfItsOwnBesides) {
  std::set<std::string> functions = DefinedFunctions(DefinedDynamicSymbols("/proc/self/exe"));
  std::set<std::string> callbacks(kHostCallbackNames.begin(), kHostCallbackNames.end());
  for (const std::string& name : callbacks) EXPECT_EQ(functions.count(name), 1u) << name << " is not exported";

  // Anything else the linker put in the table must be there only to keep one copy of a function
  // that a shared library of the process also defines (library template code the test framework
  // shares with the program); a function of the program's own has no other definition.
  // A sanitizer runtime linked into the program (clang links it statically) exports its own
  // functions and the library functions it intercepts (each beside its "__interceptor_" name).
  const auto runtime = [&functions](const std::string& name) {
    for (const char* prefix : {"__sanitizer_", "__interceptor_", "__asan_", "__lsan_", "__ubsan_", "__tsan_", "__sancov_"}) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return functions.count("__interceptor_" + name) != 0;
  };
  for (const std::string& name : functions) {
    if (callbacks.count(name) != 0 || runtime(name)) continue;
    EXPECT_NE(dlsym(RTLD_NEXT, name.c_str()), nullptr) << "the program exports its own function " << name;
  }
  EXPECT_EQ(functions.count("main"), 0u);
  EXPECT_EQ(functions.count(kPlugInMainName), 0u);
}

// The plug-in libraries the build made: the program's PLUGINS folder and the test plug-ins.
std::vector<fs::path> BuiltPlugIns() {
  std::vector<fs::path> folders;
#ifdef ZW_PLUGINS_DIR
  folders.emplace_back(ZW_PLUGINS_DIR);
#else
  // The program folder beside the test executables' folder.
  folders.push_back(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "PLUGINS");
#endif
#ifdef ZW_TEST_PLUGIN_DIR
  folders.emplace_back(ZW_TEST_PLUGIN_DIR);
#endif
  std::vector<fs::path> libraries;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".so") libraries.push_back(entry.path());
    }
  }
  std::sort(libraries.begin(), libraries.end());
  return libraries;
}

TEST(PlugInExports, EveryPlugInLibraryExportsOnlyPlugInMain) {
  std::vector<fs::path> libraries = BuiltPlugIns();
  if (libraries.empty()) GTEST_SKIP() << "no plug-in libraries built";
  for (const fs::path& library : libraries) {
    SCOPED_TRACE(library.string());
    std::vector<DynamicSymbol> symbols = DefinedDynamicSymbols(library);
    std::set<std::string> functions = DefinedFunctions(symbols);
    // The test library built without an entry point is the one that must export nothing.
    if (library.filename() == "zxtest_noentry.so") {
      EXPECT_EQ(functions.count(kPlugInMainName), 0u);
    } else {
      EXPECT_EQ(functions, std::set<std::string>{kPlugInMainName});
    }
    // No data either: a plug-in's globals are its own.
    for (const DynamicSymbol& s : symbols) {
      if (s.type == STT_OBJECT || s.type == STT_TLS) ADD_FAILURE() << "exports data " << s.name;
    }
  }
}

}  // namespace
}  // namespace zx
