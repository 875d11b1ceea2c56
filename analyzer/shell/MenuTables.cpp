#include "analyzer/shell/MenuTables.h"

#include <array>
#include <map>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"

namespace zx {
namespace {

// Where the modules' tool-bar buttons go in the tool bar's table.
constexpr int kModuleButtons = -1;

MenuItemDef Item(int id, std::string text, bool grey = false) { return MenuItemDef{id, std::move(text), grey, false, {}}; }
MenuItemDef Sep() { return MenuItemDef{0, {}, false, true, {}}; }
MenuItemDef Popup(std::string text, std::vector<MenuItemDef> items) {
  return MenuItemDef{0, std::move(text), false, false, std::move(items)};
}

constexpr std::array kAccelerators{
    AcceleratorDef{"Ctrl+L", cmd::LoadPackets},      AcceleratorDef{"Ctrl+S", cmd::SaveAllPackets},
    AcceleratorDef{"Ctrl+Q", cmd::Exit},             AcceleratorDef{"Ctrl+Z", cmd::Undo},
    AcceleratorDef{"Ctrl+X", cmd::Cut},              AcceleratorDef{"Ctrl+C", cmd::Copy},
    AcceleratorDef{"Ctrl+V", cmd::Paste},            AcceleratorDef{"Ins", cmd::Add},
    AcceleratorDef{"Del", cmd::Delete},              AcceleratorDef{"Ctrl+B", cmd::ClearAllPackets},
    AcceleratorDef{"Ctrl+H", cmd::HideSelected},     AcceleratorDef{"Ctrl+Shift+H", cmd::HideUnselected},
    AcceleratorDef{"Ctrl+E", cmd::Select},           AcceleratorDef{"Ctrl+A", cmd::SelectAll},
    AcceleratorDef{"Ctrl+D", cmd::SelectNone},       AcceleratorDef{"Ctrl+F", cmd::FindText},
    AcceleratorDef{"F3", cmd::FindNext},             AcceleratorDef{"Ctrl+G", cmd::GoTo},
    AcceleratorDef{"Ctrl+J", cmd::GoToNextSelected}, AcceleratorDef{"Ctrl+Y", cmd::StartCapture},
    AcceleratorDef{"Ctrl+M", cmd::Filters},          AcceleratorDef{"Ctrl+T", cmd::TransmitOne},
    AcceleratorDef{"Ctrl+I", cmd::InitiateSend},     AcceleratorDef{"Ctrl+K", cmd::ScrollDuringCapture},
    AcceleratorDef{"Ctrl+N", cmd::NameTable},
    AcceleratorDef{"Ctrl+R", cmd::ResolveNames},     AcceleratorDef{"Ctrl+Shift+F4", cmd::CloseAllWindows},
    AcceleratorDef{"Ctrl+F12", cmd::PacketViewCommand},
};

constexpr std::array kToolBar{
    ToolButtonDef{400, cmd::LoadPackets},     ToolButtonDef{401, cmd::SaveAllPackets},
    ToolButtonDef{0, 0},                      ToolButtonDef{402, cmd::StartCapture},
    ToolButtonDef{403, cmd::InitiateSend},    ToolButtonDef{0, 0},
    ToolButtonDef{404, cmd::DecodeSelected},  ToolButtonDef{405, cmd::ScrollDuringCapture},
    ToolButtonDef{0, 0},                      ToolButtonDef{406, cmd::FiltersButton},
    ToolButtonDef{407, cmd::MakeFilter},      ToolButtonDef{0, 0},
    ToolButtonDef{kModuleButtons, 0},         ToolButtonDef{418, cmd::NameTable},       ToolButtonDef{419, cmd::InsertIntoNameTable},
    ToolButtonDef{420, cmd::ResolveNames},    ToolButtonDef{0, 0},
};

constexpr std::array kStatusGadgets{
    StatusGadgetDef{cmd::FilterModeGadget, 306},
    StatusGadgetDef{cmd::CaptureModeGadget, 304},
    StatusGadgetDef{cmd::SendModeGadget, 305},
};

const std::map<int, std::string_view>& Hints() {
  static const std::map<int, std::string_view> hints{
      {cmd::LoadPackets, "Loads packets from a file"},
      {cmd::SaveAllPackets, "Saves all packets to a file"},
      {cmd::SaveSelectedPackets, "Saves the selected packets to a file"},
      {cmd::HideMainWindow, "Hides the main window"},
      {cmd::ShowLogWindow, "Shows or hides the log window"},
      {cmd::Send, "Send the current packet capture through electronic mail"},
      {cmd::PageSetup, "Changes the page setup"},
      {cmd::Print, "Prints the current view"},
      {cmd::Exit, "Quits the program"},
      {cmd::ClearAllPackets, "Clears all packets from the buffer"},
      {cmd::HideSelected, "Hides the selected packets"},
      {cmd::HideUnselected, "Hides the packets that are not selected"},
      {cmd::UnhideAll, "Shows all hidden packets"},
      {cmd::Select, "Selects packets by filter"},
      {cmd::SelectRelated, "Selects the packets related to the current one"},
      {cmd::SelectAll, "Selects all items"},
      {cmd::SelectNone, "Unselects all items"},
      {cmd::InvertSelection, "Inverts the selection"},
      {cmd::FindText, "Finds text"},
      {cmd::FindNext, "Finds the next occurrence"},
      {cmd::GoTo, "Goes to a packet"},
      {cmd::GoToNextSelected, "Goes to the next selected packet"},
      {cmd::StartCapture, "Starts or stops capture"},
      {cmd::Filters, "Shows the filters"},
      {cmd::FiltersButton, "Shows the filters"},
      {cmd::MakeFilter, "Makes a filter from the current packet"},
      {cmd::TriggerStop, "Changes the stop trigger"},
      {cmd::TriggerStart, "Changes the start trigger"},
      {cmd::SelectAdapter, "Selects the network adapter"},
      {cmd::NetworkSpeed, "Changes the network speed"},
      {cmd::CaptureBuffer, "Changes the capture buffer"},
      {cmd::InitiateSend, "Starts or stops sending"},
      {cmd::TransmitOne, "Transmits one packet"},
      {cmd::SendSelected, "Sends the selected packets"},
      {cmd::SetSendPacket, "Makes the current packet the send packet"},
      {cmd::EditSendPacket, "Edits the send packet"},
      {cmd::EchoOnCapture, "Sends the send packet when capture starts"},
      {cmd::SendParameters, "Changes the send parameters"},
      {cmd::DisplayOptions, "Changes the display options"},
      {cmd::PhysicalAddress, "Shows physical addresses"},
      {cmd::LogicalAddress, "Shows logical addresses"},
      {cmd::NameEntry, "Shows names from the name table"},
      {cmd::ScrollDuringCapture, "Scrolls the packet list during capture"},
      {cmd::Notifications, "Changes pager and email notification options"},
      {cmd::HtmlOutput, "Changes the HTML output settings"},
      {cmd::NameTable, "Shows the name table"},
      {cmd::InsertIntoNameTable, "Inserts the current addresses into the name table"},
      {cmd::ResolveNames, "Resolves names"},
      {cmd::NameLookupOptions, "Changes options for automatic name resolution"},
      {cmd::PlugIns, "Changes plug-in options"},
      {cmd::ProtocolInfo, "Shows protocol information"},
      {cmd::CustomizeTools, "Customizes the Tools menu"},
      {cmd::Cascade, "Arranges the windows overlapped"},
      {cmd::TileVertically, "Arranges the windows side by side"},
      {cmd::TileHorizontally, "Arranges the windows one above the other"},
      {cmd::ArrangeIcons, "Arranges the minimized windows"},
      {cmd::NextWindow, "Activates the next window"},
      {cmd::PreviousWindow, "Activates the previous window"},
      {cmd::HelpTopics, "Shows the help topics"},
      {cmd::About, "Shows the program's version"},
      {cmd::DecodeSelected, "Decodes the selected packets"},
  };
  return hints;
}

// The commands the modules added, in their order, each with the registration that added it.
struct ModuleEntry {
  int owner;
  std::string popup, text, keys, hint;
  int command, glyph;
  bool separatorBefore;
};

struct ModuleEntries {
  std::vector<ModuleEntry> entries;
  int nextOwner = 1;
  // The shortcut and tool-bar tables with the modules' entries, made again on each change.
  std::vector<AcceleratorDef> accelerators;
  std::vector<ToolButtonDef> toolBar;

  void Rebuild() {
    accelerators.assign(kAccelerators.begin(), kAccelerators.end());
    for (const ModuleEntry& entry : entries) {
      if (!entry.keys.empty()) accelerators.push_back({entry.keys, entry.command});
    }
    toolBar.clear();
    for (const ToolButtonDef& button : kToolBar) {
      if (button.glyph != kModuleButtons) {
        toolBar.push_back(button);
        continue;
      }
      bool any = false;
      for (const ModuleEntry& entry : entries) {
        if (entry.glyph == 0) continue;
        toolBar.push_back({entry.glyph, entry.command});
        any = true;
      }
      if (any) toolBar.push_back({0, 0});
    }
  }
};

ModuleEntries& Modules() {
  static ModuleEntries modules = [] {
    ModuleEntries m;
    m.Rebuild();
    return m;
  }();
  return modules;
}

void CollectIds(const std::vector<MenuItemDef>& menu, std::vector<int>& out) {
  for (const MenuItemDef& item : menu) {
    if (!item.popup.empty()) CollectIds(item.popup, out);
    else if (item.id > 0) out.push_back(item.id);
  }
}

}  // namespace

std::vector<MenuItemDef> MainMenu(const Edition& edition) {
  const std::string title(edition.productTitle);
  const std::string maker(edition.maker);
  std::vector<MenuItemDef> menu{
      Popup("&File", {Item(cmd::LoadPackets, "&Load Packets...\tCtrl+L"), Sep(),
                      Item(cmd::SaveAllPackets, "&Save All Packets...\tCtrl+S"),
                      Item(cmd::SaveSelectedPackets, "Save S&elected Packets..."), Sep(),
                      Item(cmd::HideMainWindow, "&Hide Main Window"), Item(cmd::ShowLogWindow, "Show L&og Window"),
                      Sep(), Item(cmd::PageSetup, "Page Set&up..."), Item(cmd::Print, "&Print..."), Sep(),
                      Item(cmd::Send, "Sen&d...", true), Sep(),
                      Popup("Recent &Files", {Item(cmd::RecentFileFirst, "(None)", true)}), Sep(),
                      Item(cmd::Exit, "E&xit")}),
      Popup("&Edit",
            {Item(cmd::Undo, "&Undo\tCtrl+Z", true), Sep(), Item(cmd::Cut, "Cu&t\tCtrl+X", true),
             Item(cmd::Copy, "&Copy\tCtrl+C", true), Item(cmd::Paste, "&Paste\tCtrl+V", true), Sep(),
             Item(cmd::Delete, "&Delete\tDel", true), Item(cmd::ClearAllPackets, "C&lear All Packets\tCtrl+B"),
             Item(cmd::HideSelected, "&Hide Selected\tCtrl+H"),
             Item(cmd::HideUnselected, "Hid&e Unselected\tCtrl+Shift+H"), Item(cmd::UnhideAll, "Unhide All"), Sep(),
             Item(cmd::Select, "&Select...\tCtrl+E", true), Item(cmd::SelectRelated, "Select &Related Packets", true),
             Item(cmd::SelectAll, "Select &All\tCtrl+A", true), Item(cmd::SelectNone, "Select &None\tCtrl+D", true),
             Item(cmd::InvertSelection, "&Invert Selection", true), Sep(),
             Item(cmd::FindText, "&Find Text...\tCtrl+F", true), Item(cmd::FindNext, "Find Ne&xt\tF3", true), Sep(),
             Item(cmd::GoTo, "&Go To...\tCtrl+G", true),
             Item(cmd::GoToNextSelected, "G&o To Next Selected\tCtrl+J", true)}),
      Popup("&Capture", {Item(cmd::StartCapture, "Start &Capture\tCtrl+Y"), Sep(), Item(cmd::Filters, "&Filters\tCtrl+M"),
                         Item(cmd::MakeFilter, "&Make Filter..."), Sep(), Item(cmd::TriggerStart, "&Trigger Start..."),
                         Item(cmd::TriggerStop, "T&rigger Sto&p..."), Sep(),
                         Item(cmd::SelectAdapter, "Select &Adapter..."), Item(cmd::CaptureBuffer, "Capture &Buffer..."),
                         Item(cmd::NetworkSpeed, "&Network Speed...")}),
      Popup("Se&nd", {Item(cmd::InitiateSend, "Initiate &Send\tCtrl+I"), Item(cmd::TransmitOne, "&Transmit One\tCtrl+T"),
                      Item(cmd::SendSelected, "Se&nd Selected"), Sep(), Item(cmd::SetSendPacket, "Set Send &Packet"),
                      Item(cmd::EditSendPacket, "&Edit Send Packet..."), Item(cmd::EchoOnCapture, "E&cho on Capture"),
                      Item(cmd::SendParameters, "Send Para&meters...")}),
      Popup("&Options",
            {Item(cmd::DisplayOptions, "&Display..."), Sep(),
             Popup("Node Display &Format", {Item(cmd::NameEntry, "&Name Entry"), Sep(),
                                            Item(cmd::LogicalAddress, "&Logical Address"),
                                            Item(cmd::PhysicalAddress, "&Physical Address")}),
             Popup("Packet &Color", {Item(cmd::ColorSource, "&Source"), Item(cmd::ColorDestination, "&Destination"),
                                     Item(cmd::ColorProtocol, "&Protocol"), Item(cmd::ColorFilter, "&Filter"),
                                     Item(cmd::ColorTriggerError, "&Trigger && Error"),
                                     Item(cmd::ColorIndependent, "&Independent"), Sep(),
                                     Item(cmd::NoColor, "&No Color")}),
             Popup("Packet &Time-Stamp", {Item(cmd::TimeAbsolute, "&Absolute"), Item(cmd::TimeSession, "&Session"),
                                          Item(cmd::TimeRelative, "&Relative"), Sep(),
                                          Item(cmd::Milliseconds, "Mi&lliseconds"),
                                          Item(cmd::Microseconds, "Mi&croseconds")}),
             Popup("Packet D&ecoder", {Item(cmd::DecodeRaw, "Show as &Raw Data"),
                                       Item(cmd::DecodeEbcdic, "Show ASCII as &EBCDIC"),
                                       Item(cmd::DecodeOffsets, "Show Data &Offsets"),
                                       Item(cmd::QueryUnknownTypes, "&Query Unknown Types")}),
             Sep(), Item(cmd::ScrollDuringCapture, "&Scroll During Capture\tCtrl+K"), Sep(),
             Item(cmd::Notifications, "&Notifications...", true)}),
      Popup("&Statistics", {Sep(), Item(cmd::HtmlOutput, "HTML Output...")}),
      Popup("S&pecial", {Item(cmd::NameTable, "&Name Table\tCtrl+N"),
                         Item(cmd::InsertIntoNameTable, "&Insert Into Name Table...", true),
                         Item(cmd::ResolveNames, "&Resolve Names\tCtrl+R"),
                         Item(cmd::NameLookupOptions, "Name &Lookup Options..."), Sep(),
                         Item(cmd::PlugIns, "&Plug-Ins..."),
                         Popup("&Apply Plug-In", {Item(cmd::ApplyPlugInFirst, "(None)", true)}), Sep(),
                         Item(cmd::ProtocolInfo, "Pr&otocol Info...", true), Sep(),
                         Item(cmd::MakeThreads, "Make &Threads", true)}),
      Popup("&Tools", {Item(cmd::CustomizeTools, "&Customize...")}),
      Popup("&Window", {Item(cmd::Cascade, "&Cascade"), Item(cmd::TileVertically, "Tile &Vertically"),
                        Item(cmd::TileHorizontally, "Tile &Horizontally"), Item(cmd::ArrangeIcons, "Arrange &Icons"),
                        Sep(), Item(cmd::NextWindow, "&Next\tCtrl+Tab"),
                        Item(cmd::PreviousWindow, "&Previous\tCtrl+Shift+Tab")}),
      Popup("&Help", {Item(cmd::HelpTopics, "&Help Topics\tF1"), Sep(), Item(cmd::About, "&About " + title),
                      Popup(maker + " on the &Web",
                            {Item(cmd::ProductNews, "Product &News"), Item(cmd::TechnicalSupport, "Technical &Support"),
                             Item(cmd::ProfessionalServices, "&Professional Services"), Sep(),
                             Item(cmd::HomePage, maker + " &Home Page")})}),
  };
  // The modules' commands come first in their pop-ups, in the order they were added.
  for (MenuItemDef& top : menu) {
    std::vector<MenuItemDef> added;
    for (const ModuleEntry& entry : Modules().entries) {
      if (entry.popup != top.text) continue;
      if (entry.separatorBefore && !added.empty()) added.push_back(Sep());
      added.push_back(Item(entry.command, entry.text));
    }
    top.popup.insert(top.popup.begin(), added.begin(), added.end());
  }
  return menu;
}

Registration AddMenuEntries(std::span<const MenuEntryDef> entries) {
  ModuleEntries& modules = Modules();
  const int owner = modules.nextOwner++;
  for (const MenuEntryDef& def : entries) {
    modules.entries.push_back({owner, std::string(def.popup), std::string(def.text), std::string(def.keys),
                               std::string(def.hint), def.command, def.glyph, def.separatorBefore});
  }
  modules.Rebuild();
  Registration registration;
  registration.OnUndo([owner] {
    ModuleEntries& m = Modules();
    std::erase_if(m.entries, [owner](const ModuleEntry& entry) { return entry.owner == owner; });
    m.Rebuild();
  });
  return registration;
}

std::span<const AcceleratorDef> MainAccelerators() { return Modules().accelerators; }
std::span<const ToolButtonDef> ToolBarButtons() { return Modules().toolBar; }
std::span<const StatusGadgetDef> StatusGadgets() { return kStatusGadgets; }

std::optional<std::string> CommandHint(int id) {
  for (const ModuleEntry& entry : Modules().entries) {
    if (entry.command == id && !entry.hint.empty()) return entry.hint;
  }
  auto it = Hints().find(id);
  if (it == Hints().end()) return std::nullopt;
  return std::string(it->second);
}

std::string PlainMenuText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\t') break;
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

std::vector<int> MenuCommandIds(const std::vector<MenuItemDef>& menu) {
  std::vector<int> ids;
  CollectIds(menu, ids);
  return ids;
}

}  // namespace zx
