// The program's file dialogs per edition, the filter conversion for the dialog toolkit, and the
// shared folder.

#include "analyzer/base/FileDialogSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Edition.h"

namespace zx {
namespace {

TEST(FileDialogSpecTest, TheProgramsFileDialogsOfBothEditions) {
  constexpr std::uint32_t kSavePackets = kOfnExplorer | kOfnHideReadOnly | kOfnNoChangeDir | kOfnOverwritePrompt;
  struct Case {
    FileChoice choice;
    bool tokenRing;
    bool save;
    std::string title;
    std::uint32_t flags;
    std::string filter;
    std::string defExt;
  };
  const Case cases[] = {
      {FileChoice::OpenPacketOrTrace, false, false, "", kOpenFlags,
       "All readable files (*.pkt;*.enc;*.tr1)|*.pkt;*.enc;*.tr1|CableVane Packet File (*.pkt)|*.pkt|"
       "Sniffer Trace (*.enc)|*.enc|LANalyzer Trace (*.tr1)|*.tr1|",
       ""},
      {FileChoice::OpenPacketOrTrace, true, false, "", kOpenFlags,
       "All readable files (*.zqc;*.trc;*.tr1)|*.zqc;*.trc;*.tr1|RingVane Packet File (*.zqc)|*.zqc|"
       "Sniffer Trace (*.trc)|*.trc|LANalyzer Trace (*.tr1)|*.tr1|",
       ""},
      {FileChoice::SaveCapturedPackets, false, true, "Save Captured Packets", kSavePackets,
       "CableVane Packet File (*.pkt)|*.pkt|", "pkt"},
      {FileChoice::SaveCapturedPackets, true, true, "Save Captured Packets", kSavePackets,
       "RingVane Packet File (*.zqc)|*.zqc|", "zqc"},
      {FileChoice::SavePacketsOrTrace, false, true, "Save Captured Packets", kSavePackets,
       "CableVane Packet File (*.pkt)|*.pkt|Sniffer Trace (*.enc)|*.enc|", "pkt"},
      {FileChoice::SavePacketsOrTrace, true, true, "Save Captured Packets", kSavePackets,
       "RingVane Packet File (*.zqc)|*.zqc|Sniffer Trace (*.trc)|*.trc|", "zqc"},
      {FileChoice::LoadFilters, false, false, "", kOpenFlags, "CableVane Filters (*.flt)|*.flt|", ""},
      {FileChoice::LoadFilters, true, false, "", kOpenFlags, "RingVane Filters (*.flt)|*.flt|", ""},
      {FileChoice::SaveFilters, false, true, "", kSaveFlags, "CableVane Filters (*.flt)|*.flt|", "flt"},
      {FileChoice::OpenNames, false, false, "", kOpenFlags, "CableVane Names (*.nam)|*.nam|", ""},
      {FileChoice::SaveNames, true, true, "", kSaveFlags, "RingVane Names (*.nam)|*.nam|", "nam"},
      {FileChoice::ExportStats, false, true, "", kSaveFlags,
       "Text (Tab delimited) (*.txt)|*.txt|CSV (Comma delimited) (*.csv)|*.csv|", "txt"},
      {FileChoice::ExportStats, true, true, "", kSaveFlags,
       "Text (Tab delimited) (*.txt)|*.txt|CSV (Comma delimited) (*.csv)|*.csv|", "txt"},
      {FileChoice::ChooseProgram, false, false, "", kOpenFlags, "Executable|*|All Files (*.*)|*.*|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const FileDialogSpec spec = GetFileDialogSpec(c.choice, c.tokenRing ? TokenRingEdition() : EthernetEdition());
    EXPECT_EQ(spec.save, c.save);
    EXPECT_EQ(spec.title, c.title);
    EXPECT_EQ(spec.data.flags, c.flags);
    EXPECT_EQ(spec.data.filter, c.filter);
    EXPECT_EQ(spec.data.defExt, c.defExt);
    EXPECT_EQ(spec.data.filterIndex, 1);
  }
}

TEST(FileDialogSpecTest, FiltersBecomeToolkitFiltersInBothCases) {
  struct Case {
    FileChoice choice;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {FileChoice::OpenPacketOrTrace,
       {"All readable files (*.pkt;*.enc;*.tr1) (*.pkt *.enc *.tr1 *.PKT *.ENC *.TR1)",
        "CableVane Packet File (*.pkt) (*.pkt *.PKT)", "Sniffer Trace (*.enc) (*.enc *.ENC)",
        "LANalyzer Trace (*.tr1) (*.tr1 *.TR1)"}},
      {FileChoice::ExportStats,
       {"Text (Tab delimited) (*.txt) (*.txt *.TXT)", "CSV (Comma delimited) (*.csv) (*.csv *.CSV)"}},
      {FileChoice::ChooseProgram, {"Executable (*)", "All Files (*.*) (*)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtNameFilters(MakeFileDialogData(c.choice, EthernetEdition()).filter), c.expected);
  }
  // A filter text without its final "|" still gives its pairs; a lone description none.
  EXPECT_EQ(QtNameFilters("A (*.a)|*.a"), (std::vector<std::string>{"A (*.a) (*.a *.A)"}));
  EXPECT_TRUE(QtNameFilters("Lonely").empty());
  EXPECT_TRUE(QtNameFilters("").empty());
}

TEST(FileDialogSpecTest, UpperCaseNamesAndNamesWithoutExtensionAreListed) {
  const std::vector<NameFilter> open = ParseNameFilters(MakeFileDialogData(FileChoice::OpenPacketOrTrace, EthernetEdition()).filter);
  ASSERT_EQ(open.size(), 4u);
  struct Case {
    const char* name;
    bool listed;
  };
  for (const Case& c : {Case{"TRACE.ENC", true}, Case{"trace.enc", true}, Case{"CAP1.PKT", true}, Case{"x.tr1", true},
                        Case{"notes.txt", false}, Case{"pkt", false}, Case{"a.pkt.bak", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameFilterMatches(open[0], c.name), c.listed);
  }
  const std::vector<NameFilter> programs = ParseNameFilters(MakeFileDialogData(FileChoice::ChooseProgram, EthernetEdition()).filter);
  // Programs need no extension (the dialog keeps the executable ones under the first type).
  EXPECT_TRUE(NameFilterMatches(programs[0], "tcpdump"));
  EXPECT_TRUE(NameFilterMatches(programs[1], "tcpdump"));
}

TEST(FileDialogSpecTest, StartFolderPrefersTheCallersFolder) {
  LastFileFolder().clear();
  FileDialogData data;
  EXPECT_EQ(StartFolder(data), "");
  LastFileFolder() = FolderOfPath("/data/trace1.pkt");
  EXPECT_EQ(LastFileFolder(), "/data/");
  EXPECT_EQ(StartFolder(data), "/data/");
  data.initialDir = "/home/u/filters";
  EXPECT_EQ(StartFolder(data), "/home/u/filters");
  EXPECT_EQ(FolderOfPath("relative.pkt"), "");
  EXPECT_EQ(FolderOfPath("/top.pkt"), "/");
  LastFileFolder().clear();
}

}  // namespace
}  // namespace zx
