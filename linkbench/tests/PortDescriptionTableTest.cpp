// The port description table: iana.txt, merging a downloaded list, look-ups while the start-up load
// runs, and the logic of the "Internet Port Descriptions" window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "linkbench/PortDescriptionsModel.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zwl {
namespace {

std::vector<std::string> Describe(const CPortDescriptionTable& table) {
  std::vector<std::string> out;
  for (const auto* r : table.Records())
    out.push_back(std::to_string(r->port) + "|" + std::string(r->ProtocolText()) + "|" + r->shortName + "|" +
                  r->description);
  return out;
}

TEST(LinkbenchPortTable, LoadReadsFieldsByTheirLimitsAndProtocolsInAnyCase) {
  const std::string longName(40, 'n');
  const std::string longDesc(200, 'd');
  std::istringstream file("21\tftp\tFile Transfer\tTCP\r\n"
                          "53\tdomain\tDomain Name\tBoth\r\n"
                          "69\ttftp\tTrivial FTP\tUdp\r\n"
                          "\r\n"
                          "7\techo\tEcho\tsomething\n"  // LF only; an unknown protocol is TCP
                          "8\t" + longName + "\t" + longDesc + "\tUDP\r\n"
                          "9\tshort\r\n"  // fewer fields
                          "99999999999999999999\tbig\tBig\tTCP");
  CPortDescriptionTable table;
  EXPECT_EQ(table.Load(file), 7);
  const auto rows = Describe(table);
  EXPECT_EQ(rows[0], "21|TCP|ftp|File Transfer");
  EXPECT_EQ(rows[1], "53|BOTH|domain|Domain Name");
  EXPECT_EQ(rows[2], "69|UDP|tftp|Trivial FTP");
  EXPECT_EQ(rows[3], "7|TCP|echo|Echo");
  EXPECT_EQ(table.At(4)->shortName, std::string(31, 'n'));
  EXPECT_EQ(table.At(4)->description.size(), 127u);  // and the line itself was cut at 259 characters
  EXPECT_EQ(rows[5], "9|TCP|short|");
  EXPECT_EQ(table.At(6)->port, 0x7FFFFFFF);  // no overflow; "99999999999999999999" is cut to 15 digits first
  EXPECT_FALSE(table.Changed());
}

TEST(LinkbenchPortTable, SaveThenLoadGivesTheSameTable) {
  zw::test::TestFolder folder;
  CPortDescriptionTable table;
  table.AddRecord(21, kProtocolTcp, "ftp", "File Transfer [Control]");
  table.AddRecord(53, kProtocolBoth, "domain", "Domain Name Server");
  table.AddRecord(161, kProtocolUdp, "snmp", "SNMP");
  table.AddRecord(70000, kProtocolTcp, "wide", "only the low 16 bits count");
  const auto file = folder / "iana.txt";
  ASSERT_TRUE(table.SaveFile(file));
  EXPECT_EQ(zw::test::ReadFile(file).substr(0, 39), "21\tftp\tFile Transfer [Control]\tTCP\r\n53\t");
  CPortDescriptionTable again;
  ASSERT_TRUE(again.LoadFile(file));
  EXPECT_EQ(Describe(again), Describe(table));
  EXPECT_EQ(again.Find(4464, kProtocolTcp)->port, 70000);
}

TEST(LinkbenchPortTable, MissingFileLoadsNothingAndAFailedSaveKeepsTheOldFile) {
  zw::test::TestFolder folder;
  CPortDescriptionTable table;
  const auto file = folder / "sub" / "iana.txt";
  ASSERT_TRUE(table.LoadFile(file));
  EXPECT_FALSE(std::filesystem::exists(file));  // never an empty file that a later start trusts
  EXPECT_EQ(table.Count(), 0);

  zw::test::WriteFile(folder / "iana.txt", "21\tftp\tFTP\tTCP\r\n");
  table.AddRecord(23, kProtocolTcp, "telnet", "Telnet");
  // A save into a folder that does not exist as a folder fails and reports it.
  zw::test::WriteFile(folder / "blocker", "");
  std::string error;
  EXPECT_FALSE(table.SaveFile(folder / "blocker" / "iana.txt", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(zw::test::ReadFile(folder / "iana.txt"), "21\tftp\tFTP\tTCP\r\n");
}

// The services file's lines (TABs, aliases, comments) give clean records whose saved lines keep
// four fields, so that a restart reads every record back as it was, BOTH included.
TEST(LinkbenchPortTable, ServicesImportSavesFourFieldsAndReadsBackTheSame) {
  CPortDescriptionTable table;
  EXPECT_EQ(table.ImportPortNumbers("tcpmux\t\t1/tcp\t\t\t\t# TCP port service multiplexer\n"
                                    "discard\t\t9/tcp\t\tsink null\n"
                                    "discard\t\t9/udp\t\tsink null\n"
                                    "smtp\t\t25/tcp\t\tmail\n"
                                    "submissions\t465/tcp\t\tssmtp smtps urd # Submission over TLS [RFC8314]\n",
                                    PortListForm::Services),
            5);
  const auto rows = Describe(table);
  ASSERT_EQ(rows.size(), 4u);
  // The comment is the description, the aliases are not; a line without a comment is described
  // by its name.
  EXPECT_EQ(rows[0], "1|TCP|tcpmux|TCP port service multiplexer");
  EXPECT_EQ(rows[1], "9|BOTH|discard|discard");
  EXPECT_EQ(rows[2], "25|TCP|smtp|smtp");
  EXPECT_EQ(rows[3], "465|TCP|submissions|Submission over TLS [RFC8314]");
  // The registry form keeps its description, without a trailing comment or TABs.
  CPortDescriptionTable registry;
  registry.ImportPortNumbers("echo\t7/tcp\tEcho\t\tservice # note\n");
  EXPECT_EQ(Describe(registry)[0], "7|TCP|echo|Echo  service");
  // Edits cannot put a TAB or a line end into the file either.
  table.Update(*table.Find(25, kProtocolTcp), 25, kProtocolTcp, "smtp\t", "Mail\r\nrelay\tX");
  // Nor a description longer than a line may be: it is cut to its field's limit.
  table.AddRecord(8080, kProtocolTcp, std::string(40, 's'), std::string(300, 'd'));
  EXPECT_EQ(table.Find(8080, kProtocolTcp)->description.size(), kDescriptionLimit);

  zw::test::TestFolder folder;
  ASSERT_TRUE(table.SaveFile(folder / "iana.txt"));
  const std::string text = zw::test::ReadFile(folder / "iana.txt");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
  CPortDescriptionTable again;
  const PortFileRead read = again.ReadFile(folder / "iana.txt");
  again.FinishLoading();
  EXPECT_EQ(read.state, PortFileRead::State::Loaded);
  EXPECT_EQ(Describe(again), Describe(table));
  EXPECT_EQ(again.Find(9, kProtocolUdp)->protocol, kProtocolBoth);
  EXPECT_EQ(again.Find(25, kProtocolTcp)->description, "Mail  relay X");
}

TEST(LinkbenchPortTable, ReadTellsEmptyAndDamagedFiles) {
  zw::test::TestFolder folder;
  const struct {
    const char* text;
    PortFileRead::State state;
  } cases[] = {
      {"21\tftp\tFTP\tTCP\r\n53\tdomain\t\tBOTH\r\n", PortFileRead::State::Loaded},
      {"", PortFileRead::State::Empty},
      {"\r\n\r\n", PortFileRead::State::Empty},
      {"1\ttcpmux\t\t\t\t# TCP port service multiplexer\tTCP\r\n", PortFileRead::State::Damaged},
      {"21\tftp\tFTP\tTCP\r\nxx\tftp\tFTP\tTCP\r\n", PortFileRead::State::Damaged},
      {"21\tftp\tFTP\tSCTP\r\n", PortFileRead::State::Damaged},
  };
  for (const auto& c : cases) {
    zw::test::WriteFile(folder / "iana.txt", c.text);
    CPortDescriptionTable table;
    table.BeginLoading();
    EXPECT_EQ(table.ReadFile(folder / "iana.txt").state, c.state) << c.text;
    table.FinishLoading();
  }
}

// A full disk: the change is shown with the file and the reason, the old file stays whole, the
// change is kept and goes into the file with the next save once there is room.
TEST(LinkbenchPortTable, FailedSaveOfAChangeIsShownAndKeepsTheOldFile) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs privilege";
  const auto file = disk / "iana.txt";
  zw::test::WriteFile(file, "21\tftp\tFTP\tTCP\r\n");
  CPortDescriptionTable table;
  ASSERT_TRUE(table.LoadFile(file));
  CPortDescriptionsModel model(table, file);
  zw::RecordingMessageSink messages;
  model.OnInitDialog(messages);
  disk.Fill();
  model.Add(23, kProtocolTcp, "telnet", std::string(100, 'T'));
  EXPECT_FALSE(model.SaveChanges(messages));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_NE(messages.shown()[0].text.find(file.string()), std::string::npos) << messages.shown()[0].text;
  EXPECT_NE(messages.shown()[0].text.find("No space left on device"), std::string::npos) << messages.shown()[0].text;
  EXPECT_EQ(zw::test::ReadFile(file), "21\tftp\tFTP\tTCP\r\n");
  EXPECT_TRUE(table.Changed());
  disk.Free();
  EXPECT_TRUE(model.SaveChanges(messages));
  EXPECT_EQ(messages.shown().size(), 1u);
  EXPECT_NE(zw::test::ReadFile(file).find("23\ttelnet\t"), std::string::npos);
  EXPECT_FALSE(table.Changed());
}

TEST(LinkbenchPortTable, ImportMergesTcpAndUdpAndSkipsWhatIsNoPortLine) {
  CPortDescriptionTable table;
  const int merged = table.ImportPortNumbers(
      "# comment 1/tcp ignored\n"
      "echo            7/tcp    Echo\n"
      "echo            7/udp    Echo\n"
      "ftp 21/tcp File Transfer\n"          // a single blank between name and number
      "ftp\t21/tcp\tSecond FTP line\n"       // a second tcp line adds a second record
      "nothing here\n"
      "zero 0/tcp Reserved\n"
      "wrap 65536/tcp Low bits zero\n"
      "sctp 9/sctp Not tcp or udp\n"
      "Udp 10/UDP Upper case letters\n"
      "noseparator/tcp\n"
      "\t22/tcp\tno name\n"                   // empty name: the description is the short name
      "ssh 22/tcp\n"                         // the line ends at the protocol: empty description
      "x  abc/tcp letters as port\n");
  EXPECT_EQ(merged, 6);
  const auto rows = Describe(table);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "7|BOTH|echo|Echo");
  EXPECT_EQ(rows[1], "21|TCP|ftp|File Transfer");
  EXPECT_EQ(rows[2], "21|TCP|ftp|Second FTP line");
  EXPECT_EQ(rows[3], "22|TCP|no name|no name");
  EXPECT_EQ(rows[4], "22|TCP|ssh|");  // finds no UDP or BOTH record for 22: a second TCP record
}

TEST(LinkbenchPortTable, ImportOfTheSystemServicesFileAgreesWithIt) {
  std::ifstream services("/etc/services");
  if (!services) GTEST_SKIP() << "no /etc/services here";
  CPortDescriptionTable table;
  EXPECT_GT(table.ImportPortNumbers(services), 100);
  const auto* ssh = table.Find(22, kProtocolTcp);
  ASSERT_NE(ssh, nullptr);
  EXPECT_EQ(ssh->shortName, "ssh");
  const auto* domain = table.Find(53, kProtocolUdp);
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->protocol, kProtocolBoth);
}

TEST(LinkbenchPortTable, FindMatchesLowBitsAndBoth) {
  CPortDescriptionTable table;
  table.AddRecord(21, kProtocolTcp, "ftp", "FTP");
  table.AddRecord(53, kProtocolBoth, "domain", "DNS");
  table.AddRecord(53, kProtocolUdp, "later", "never found first");
  EXPECT_EQ(table.Find(65557, kProtocolTcp)->shortName, "ftp");
  EXPECT_EQ(table.Find(21, kProtocolUdp), nullptr);
  EXPECT_EQ(table.Find(53, kProtocolUdp)->shortName, "domain");
  // Editing a port keeps the look-up right.
  CPortDescription* ftp = table.Find(21, kProtocolTcp);
  table.Update(*ftp, 2121, kProtocolTcp, "ftp-alt", "FTP");
  EXPECT_EQ(table.Find(21, kProtocolTcp), nullptr);
  EXPECT_EQ(table.Find(2121, kProtocolTcp), ftp);
  EXPECT_TRUE(table.Changed());
  EXPECT_TRUE(table.Remove(ftp));
  EXPECT_EQ(table.Find(2121, kProtocolTcp), nullptr);
  EXPECT_FALSE(table.Remove(ftp));  // no longer there (and not touched)
}

TEST(LinkbenchPortTable, ReadersWaitWhileTheStartupLoadFillsTheTable) {
  std::string text;
  for (int port = 1; port <= 20000; ++port) text += std::to_string(port) + "\tname\tdescription\tTCP\r\n";
  text += "23\ttelnet\tTelnet\tTCP\r\n";
  CPortDescriptionTable table;
  table.BeginLoading();
  std::thread loader([&] {
    std::istringstream in(text);
    table.Load(in);
  });
  // Looked up at once, as a scanner opened from the command line does: the answer is the loaded
  // table's, never a half-filled one's.
  EXPECT_EQ(table.Count(), 20001);
  EXPECT_EQ(table.Find(23, kProtocolTcp)->shortName, "name");
  loader.join();
  EXPECT_FALSE(table.IsLoading());
}

TEST(LinkbenchPortTable, FillListViewWritesOneRowPerRecord) {
  CPortDescriptionTable table;
  table.AddRecord(70000, kProtocolTcp, "wide", "Wide");
  table.AddRecord(22, kProtocolTcp, "ssh", "Secure Shell");
  ListView list;
  list.AppendRow({"first"});
  EXPECT_EQ(table.FillListView(list, 1), 3);
  EXPECT_EQ(list.Text(1, 0), "4464");
  EXPECT_EQ(list.Text(2, 2), "Secure Shell");
  EXPECT_EQ(list.ItemData(2), reinterpret_cast<std::uintptr_t>(table.At(1)));
}

class LinkbenchPortWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    table.AddRecord(21, kProtocolTcp, "ftp", "File Transfer");
    table.AddRecord(7, kProtocolBoth, "echo", "Echo");
    table.AddRecord(20, kProtocolTcp, "ftp-data", "FTP data");
    table.AddRecord(23, kProtocolTcp, "telnet", "Telnet");
    table.AddRecord(7, kProtocolUdp, "Echo2", "second echo");
    model.OnInitDialog(messages);
  }
  CPortDescriptionTable table;
  CPortDescriptionsModel model{table};
  zw::RecordingMessageSink messages;
};

TEST_F(LinkbenchPortWindow, SortingIsStableAndIgnoresCase) {
  model.SortByColumn(0);
  std::vector<int> ports;
  for (auto* r : model.Rows()) ports.push_back(r->port);
  EXPECT_EQ(ports, (std::vector<int>{7, 7, 20, 21, 23}));
  model.SortByColumn(0);  // twice: still ascending
  EXPECT_EQ(model.Rows()[0]->port, 7);
  model.SortByColumn(1);
  std::vector<std::string> names;
  for (auto* r : model.Rows()) names.push_back(r->shortName);
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "Echo2", "ftp", "ftp-data", "telnet"}));
}

TEST_F(LinkbenchPortWindow, TypeAheadSearchWrapsFromTheTopVisibleRow) {
  using Key = CPortDescriptionsModel::Key;
  model.SetTopVisibleRow(3);
  EXPECT_EQ(model.OnKeyDown(Key::Character, 'F'), CPortDescriptionsModel::KeyAction::Consumed);
  EXPECT_EQ(model.OnKeyDown(Key::Character, 't'), CPortDescriptionsModel::KeyAction::Consumed);
  EXPECT_EQ(model.TypedText(), "ft");
  EXPECT_EQ(model.Selected(), 0);  // from row 3 on: telnet, Echo2, then wraps to ftp
  EXPECT_TRUE(model.SearchTimerArmed());
  model.OnKeyDown(Key::Backspace);
  model.OnKeyDown(Key::Backspace);
  EXPECT_FALSE(model.SearchTimerArmed());
  model.OnKeyDown(Key::Character, '2');
  model.OnKeyDown(Key::Character, '3');
  EXPECT_EQ(model.Rows()[static_cast<std::size_t>(model.Selected())]->shortName, "telnet");
  model.OnKeyDown(Key::Character, '!');  // appends nothing
  EXPECT_EQ(model.TypedText(), "23");
  model.OnSearchTimer();
  EXPECT_EQ(model.TypedText(), "");
  EXPECT_EQ(model.OnKeyDown(Key::Enter), CPortDescriptionsModel::KeyAction::Ok);
  EXPECT_EQ(model.OnKeyDown(Key::Navigation), CPortDescriptionsModel::KeyAction::Default);
  model.OnKeyDown(Key::Character, 'A', true);
  EXPECT_EQ(model.TypedText(), "A");
}

TEST_F(LinkbenchPortWindow, AddEditRemoveAndTheChosenPort) {
  struct Requester : CommandTarget {
    std::vector<int> posted;
    void PostCommand(int command) override { posted.push_back(command); }
  } scanner;
  CPortDescription* added = model.Add(8080, kProtocolTcp, "http-alt", "HTTP Alternate");
  EXPECT_EQ(model.Rows()[0], added);
  EXPECT_EQ(model.Selected(), 0);
  EXPECT_EQ(table.At(table.Count() - 1), added);
  EXPECT_TRUE(table.Changed());

  ASSERT_TRUE(model.EditSelected(8081, kProtocolUdp, "alt", "Alt"));
  EXPECT_EQ(table.Find(8081, kProtocolUdp), added);

  model.SetRequester(&scanner);
  model.OnOk();
  EXPECT_EQ(model.Chosen(), added);
  EXPECT_EQ(scanner.posted, (std::vector<int>{kCmdServiceScanChoice}));
  model.OnOk();  // the requester was forgotten
  EXPECT_EQ(scanner.posted.size(), 1u);

  ASSERT_TRUE(model.RemoveSelected());
  EXPECT_EQ(model.Chosen(), nullptr);
  EXPECT_EQ(table.Find(8081, kProtocolUdp), nullptr);
  EXPECT_FALSE(model.EditSelected(1, 0, "x", "y"));  // nothing selected
  EXPECT_FALSE(model.RemoveSelected());
}

TEST(LinkbenchPortTable, AddEditPortDialogChecks) {
  struct Case {
    PortEntry entry;
    int control;  // 0: accepted
    std::string message;
  };
  const Case cases[] = {
      {{"80", "http", "World Wide Web", 0}, 0, ""},
      {{"0", "x", "y", 0}, 1018, "Please enter an integer between 1 and 65535."},
      {{"65536", "x", "y", 0}, 1018, "Please enter an integer between 1 and 65535."},
      {{"8o", "x", "y", 0}, 1018, "Please enter an integer between 1 and 65535."},
      {{"80", "", "y", 0}, 1019, "Please enter a short description."},
      {{"80", "x", "", 0}, 1020, "Please enter a long description."},
  };
  for (const auto& c : cases) {
    int port = 0;
    const auto problem = ValidatePortEntry(c.entry, &port);
    if (c.control == 0) {
      EXPECT_FALSE(problem);
      EXPECT_EQ(port, 80);
    } else {
      ASSERT_TRUE(problem) << c.entry.portText;
      EXPECT_EQ(problem->control, c.control);
      EXPECT_EQ(problem->message, c.message);
    }
  }
}

TEST(LinkbenchPortTable, WindowOnAnEmptyTableSaysSo) {
  CPortDescriptionTable table;
  CPortDescriptionsModel model(table);
  zw::RecordingMessageSink messages;
  model.OnInitDialog(messages);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "Unable to find and load port descriptions");
  EXPECT_EQ(messages.shown()[0].caption, "Setup Error");
}

TEST_F(LinkbenchPortWindow, ADownloadThatYieldsNothingKeepsTheUsersTable) {
  messages.Clear();
  PortListDownloadResult page;
  page.status = PortListDownloadResult::Status::Ok;
  page.data = "<html><body>Moved</body></html>\n";
  EXPECT_FALSE(model.ApplyDownload(page, messages));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, "An error occurred while processing port descriptions!");
  EXPECT_EQ(messages.shown()[0].caption, "ZWLinkbench");
  EXPECT_EQ(table.Count(), 5);
  EXPECT_FALSE(table.Changed());

  PortListDownloadResult failed;
  failed.status = PortListDownloadResult::Status::OpenFailed;
  failed.message = "Operation aborted: Failed (error code: 7) to open URL http://127.0.0.1:1/";
  EXPECT_FALSE(model.ApplyDownload(failed, messages));
  EXPECT_EQ(messages.shown().back().text, failed.message);
  EXPECT_EQ(table.Count(), 5);

  PortListDownloadResult list;
  list.status = PortListDownloadResult::Status::Ok;
  list.data = "http 80/tcp World Wide Web\nhttp 80/udp World Wide Web\n";
  EXPECT_TRUE(model.ApplyDownload(list, messages));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Find(80, kProtocolUdp)->protocol, kProtocolBoth);
  EXPECT_TRUE(table.Changed());
  EXPECT_EQ(model.RowCount(), 1);
}

TEST(LinkbenchPortTable, DownloadQuestion) {
  zw::RecordingMessageSink messages;
  messages.Answer(zw::idb::No);
  EXPECT_FALSE(CPortDescriptionsModel::ConfirmDownload(messages));
  EXPECT_EQ(messages.shown()[0].text,
            "This will download the latest port descriptions from the World Wide Web. This operation may take a "
            "while.  Do you wish to continue?");
  EXPECT_EQ(messages.shown()[0].flags, zw::mb::YesNo | zw::mb::IconQuestion);
  EXPECT_TRUE(CPortDescriptionsModel::ConfirmDownload(messages));
}

}  // namespace
}  // namespace zwl
