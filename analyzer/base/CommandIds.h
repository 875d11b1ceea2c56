#pragma once
// The analyzer's command ids: every menu item, accelerator, tool-bar button and status-bar gadget
// sends one of these numbers through the command routing (Commands.h). The numbers are stored in
// settings (the workspace's window list maps to some of them) and shared by every window, so they
// live in one place and never change.

namespace zx::cmd {

// File.
inline constexpr int LoadPackets = 1000;
inline constexpr int SaveAllPackets = 1002;
inline constexpr int SaveSelectedPackets = 1003;
inline constexpr int HideMainWindow = 1005;
inline constexpr int ShowLogWindow = 1006;
inline constexpr int Send = 1007;
inline constexpr int PageSetup = 24338;
inline constexpr int Print = 24337;
inline constexpr int RecentFileFirst = 2200;  // the recent-files pop-up: 2200 + index
inline constexpr int RecentFileLast = 2209;
inline constexpr int Exit = 24310;

// Edit (the platform's standard edit ids and the packet list's own).
inline constexpr int Undo = 24321;
inline constexpr int Cut = 24322;
inline constexpr int Copy = 24323;
inline constexpr int Paste = 24324;
inline constexpr int Delete = 24325;
inline constexpr int Add = 24327;  // Ins: list windows add an entry
inline constexpr int ClearAllPackets = 1100;
inline constexpr int HideSelected = 1101;
inline constexpr int HideUnselected = 1102;
inline constexpr int UnhideAll = 1103;
inline constexpr int Select = 1104;
inline constexpr int SelectRelated = 1105;
inline constexpr int SelectAll = 1106;
inline constexpr int SelectNone = 1107;
inline constexpr int InvertSelection = 1108;
inline constexpr int FindText = 24351;
inline constexpr int FindNext = 24353;
inline constexpr int GoTo = 1109;
inline constexpr int GoToNextSelected = 1110;

// Capture.
inline constexpr int StartCapture = 1200;
inline constexpr int Filters = 1202;
inline constexpr int FiltersButton = 1203;  // the tool-bar button; handled as Filters
inline constexpr int MakeFilter = 1204;
inline constexpr int TriggerStop = 1205;
inline constexpr int TriggerStart = 1206;
inline constexpr int SelectAdapter = 1207;
inline constexpr int NetworkSpeed = 1208;
inline constexpr int CaptureBuffer = 1209;

// Send.
inline constexpr int InitiateSend = 1301;
inline constexpr int SendSelected = 1302;
inline constexpr int TransmitOne = 1303;
inline constexpr int SetSendPacket = 1304;
inline constexpr int EditSendPacket = 1305;
inline constexpr int EchoOnCapture = 1306;
inline constexpr int SendParameters = 1308;

// Options.
inline constexpr int DisplayOptions = 1400;
inline constexpr int PhysicalAddress = 1051;
inline constexpr int LogicalAddress = 1052;
inline constexpr int NameEntry = 1053;
inline constexpr int ColorSource = 1054;  // 1054 … 1060: Display/ColorFormat 0 … 6
inline constexpr int ColorDestination = 1055;
inline constexpr int ColorProtocol = 1056;
inline constexpr int ColorFilter = 1057;
inline constexpr int ColorTriggerError = 1058;
inline constexpr int ColorIndependent = 1059;
inline constexpr int NoColor = 1060;
inline constexpr int TimeAbsolute = 1068;  // 1068 … 1070: Display/TimeStampFormat 0 … 2
inline constexpr int TimeSession = 1069;
inline constexpr int TimeRelative = 1070;
inline constexpr int Milliseconds = 1071;  // 1071, 1072: Display/TimeStampPrecision 0, 1
inline constexpr int Microseconds = 1072;
inline constexpr int DecodeRaw = 1073;
inline constexpr int DecodeEbcdic = 1074;
inline constexpr int DecodeOffsets = 1075;
inline constexpr int QueryUnknownTypes = 1076;
inline constexpr int ScrollDuringCapture = 1401;
inline constexpr int Notifications = 1402;

// Statistics.
inline constexpr int StatsSource = 1500;
inline constexpr int StatsDestination = 1501;
inline constexpr int StatsDual = 1502;
inline constexpr int StatsProtocol = 1503;
inline constexpr int StatsNetwork = 1504;
inline constexpr int StatsError = 1505;
inline constexpr int StatsSize = 1506;
inline constexpr int StatsSummary = 1507;
inline constexpr int StatsHistory = 1508;
inline constexpr int HtmlOutput = 1510;

// Special.
inline constexpr int NameTable = 1082;
inline constexpr int InsertIntoNameTable = 1083;
inline constexpr int ResolveNames = 1089;
inline constexpr int MakeThreads = 1086;
inline constexpr int NameLookupOptions = 1604;
inline constexpr int PlugIns = 1605;
inline constexpr int ApplyPlugInFirst = 1700;  // the Apply Plug-In pop-up: 1700 + index
inline constexpr int ApplyPlugInLast = 1719;
inline constexpr int ProtocolInfo = 1608;

// Tools.
inline constexpr int CustomizeTools = 1801;
inline constexpr int UserToolFirst = 1802;  // one per tool position 0 … 15
inline constexpr int UserToolLast = 1817;

// Window.
inline constexpr int Cascade = 24361;
inline constexpr int TileVertically = 24362;
inline constexpr int TileHorizontally = 24363;
inline constexpr int ArrangeIcons = 24364;
inline constexpr int NextWindow = 1901;
inline constexpr int PreviousWindow = 1902;
inline constexpr int CloseAllWindows = 1903;  // Ctrl+Shift+F4

// Help.
inline constexpr int HelpTopics = 24381;
inline constexpr int About = 24389;
inline constexpr int ProductNews = 2001;
inline constexpr int TechnicalSupport = 2002;
inline constexpr int ProfessionalServices = 2003;
inline constexpr int HomePage = 2004;

// Without a menu item.
inline constexpr int DecodeSelected = 10003;     // tool-bar button: decodes the selected packets
inline constexpr int CaptureWindowToTop = 10004;  // posted when the workspace is restored
inline constexpr int PacketViewCommand = 6367;    // Ctrl+F12 in the single-packet decode window

// Status-bar gadgets (their enablers give the tooltips).
inline constexpr int CaptureModeGadget = 10000;
inline constexpr int SendModeGadget = 10001;
inline constexpr int FilterModeGadget = 10002;

// The frame's decorations: a command with a decoration's id shows or hides it.
inline constexpr int StatusBarToggle = 32040;
inline constexpr int ToolBarToggle = 32041;

}  // namespace zx::cmd
