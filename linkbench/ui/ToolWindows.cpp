// The ten tool windows: each fills the generic ToolWindow with its controls and connects them to
// its test. Parameters move from the controls into the test at Start (GUI thread); the run then
// writes only to the models the window paints.

#include <algorithm>
#include <array>
#include <atomic>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "linkbench/DialogFields.h"
#include "linkbench/NameLookupTests.h"
#include "linkbench/PingTests.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ScanTests.h"
#include "linkbench/TextQueryTests.h"
#include "linkbench/ThroughputTest.h"
#include "linkbench/TraceRouteTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/ToolWindow.h"
#include "platform/ui/QtText.h"

namespace zwl::ui {

namespace {

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }
using zw::Q;

// A number from an edit, within low..high; `fallback` when the text is not one.
long Number(const QLineEdit* edit, long low, long high, long fallback) {
  const auto value = ParseRangedInteger(edit->text().toStdString(), low, high);
  return value ? *value : fallback;
}

// The combo's text at Start: into the recent list and to the top of the combo.
std::string TakeComboText(QComboBox* combo, RecentList& recent, ToolWindow& window, const std::string& stored) {
  const std::string text = Trimmed(combo->currentText());
  Prefs().AddRecentItem(stored.empty() ? text : stored, recent);
  ComboBox model;
  for (int i = 0; i < combo->count(); ++i) model.entries.push_back(combo->itemText(i).toStdString());
  window.Logic().AddToRecentCombo(model, stored.empty() ? text : stored);
  QSignalBlocker block(combo);
  combo->clear();
  for (const auto& entry : model.entries) combo->addItem(Q(entry));
  combo->setCurrentIndex(0);
  combo->setEditText(Q(text));
  return text;
}

bool HasText(const QComboBox* combo) { return !combo->currentText().trimmed().isEmpty(); }

// The controls both scanners share: scan type, time-outs, the include-time-outs box, the result
// list and the progress bar; and the form entries that go with them.
struct ScanControls {
  std::function<int()> scanType;
  QLineEdit* tcp = nullptr;
  QLineEdit* udp = nullptr;
  QProgressBar* progress = nullptr;
};

ScanControls AddScanControls(ToolWindow& w, CScanTestBase& test, ListView& list, const QString& firstColumn,
                             const QString& secondColumn) {
  ScanControls c;
  auto* row = new QHBoxLayout;
  auto* tcpType = new QRadioButton("TCP", &w);
  auto* udpType = new QRadioButton("UDP", &w);
  auto* both = new QRadioButton(QObject::tr("Both"), &w);
  tcpType->setChecked(true);
  for (QRadioButton* b : {tcpType, udpType, both}) row->addWidget(b);
  w.Form()->addRow(QObject::tr("Scan type:"), row);
  c.scanType = [udpType, both] { return udpType->isChecked() ? kScanUdp : both->isChecked() ? kScanBoth : kScanTcp; };
  c.tcp = w.AddEdit(QObject::tr("TCP timeout (msec):"), QString::number(test.tcpTimeout), true);
  c.udp = w.AddEdit(QObject::tr("UDP timeout (msec):"), QString::number(test.udpTimeout), true);
  auto* include = new QCheckBox(QObject::tr("&Include ports returning no ICMP/UDP packets after timeout (UDP)"), &w);
  include->setChecked(test.includeTimeouts.load() != 0);
  QObject::connect(include, &QCheckBox::toggled, &w, [&test](bool on) { test.includeTimeouts = on ? 1 : 0; });
  w.Form()->addRow(include);
  w.AddList({firstColumn, secondColumn, QObject::tr("TCP - Connected (msec)"), QObject::tr("UDP - Replied/Timeout (msec)")},
            list);
  c.progress = w.AddProgress();
  return c;
}

// The scan type and time-outs into the test at Start; the progress bar; the run on the list.
template <typename Test>
void ScanFormEntries(ToolForm& form, ToolWindow& w, Test& test, ListView& list, const ScanControls& c,
                     std::function<void()> readOwn) {
  form.test = [&test] { return &test; };
  form.readParameters = [&test, c, readOwn = std::move(readOwn)] {
    readOwn();
    test.scanType = c.scanType();
    test.tcpTimeout = static_cast<std::uint16_t>(Number(c.tcp, 10, 60000, 500));
    test.udpTimeout = static_cast<std::uint16_t>(Number(c.udp, 10, 60000, 2000));
  };
  form.clearResults = [&list, progress = c.progress] {
    list.Clear();
    progress->setValue(0);
  };
  form.onProgress = [&test, progress = c.progress] { progress->setValue(test.Progress()); };
  form.run = [&w, &test, &list] {
    list.Clear();
    test.ClearResults();
    // The bar leaves the last run's position at once, also for a run that fails or is cancelled
    // before its first progress.
    w.PostCommand(kCmdProgress);
    return test.Run(&w.Logic(), &w.StatusModel(), &list);
  };
}

// A form over the tool's parts: the parts kept alive with the window, the test they hold.
template <typename Parts>
ToolForm FormOver(const std::shared_ptr<Parts>& parts) {
  ToolForm form;
  form.keep = parts;
  form.test = [p = parts.get()] { return &p->test; };
  return form;
}

// The same for a tool whose result is one text: cleared, then filled by the run.
template <typename Parts>
ToolForm TextResultFormOver(ToolWindow& w, const std::shared_ptr<Parts>& parts) {
  ToolForm form = FormOver(parts);
  form.clearResults = [p = parts.get()] { p->result.SetText(""); };
  form.run = [&w, p = parts.get()] {
    p->result.SetText("");
    p->test.ClearResults();
    return p->test.Run(&w.Logic(), &w.StatusModel(), &p->result);
  };
  return form;
}

// The "&Resolve IP addresses" box: shows the test's resolve flag and sets it at once when clicked,
// also during a run (naming then stops or goes on).
QCheckBox* AddResolveBox(ToolWindow& w, CToolTest& test) {
  auto* resolve = new QCheckBox(QObject::tr("&Resolve IP addresses"), &w);
  resolve->setChecked(test.ResolveFlag());
  QObject::connect(resolve, &QCheckBox::toggled, &w, [&test](bool on) { test.SetResolveFlag(on); });
  w.Form()->addRow(resolve);
  return resolve;
}

void BuildPing(ToolWindow& w) {
  struct Parts {
    CPingTest test;
    ListView list;
    // The times read "< 1" for 0 only once a ping's figures were shown (command 50006); a new
    // window and a run's start show 0, as the cleared edits do.
    std::atomic<bool> figuresShown{false};
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* host = w.AddCombo(QObject::tr("Host:"), Prefs().addresses);
  QLineEdit* count = w.AddEdit(QObject::tr("Count:"), "10", true);
  QLineEdit* interval = w.AddEdit(QObject::tr("Interval (msec):"), "1000", true);
  QLineEdit* timeout = w.AddEdit(QObject::tr("Timeout (msec):"), QString::number(parts->test.timeout), true);
  QLineEdit* size = w.AddEdit(QObject::tr("Packet size:"), QString::number(parts->test.size), true);
  w.AddList({QObject::tr("Number"), QObject::tr("Reply Time (msec) - Status")}, parts->list);
  auto* figures = new QHBoxLayout;
  std::array<QLabel*, 6> values{};
  const char* names[] = {"Sent:", "Received:", "Lost:", "Min:", "Max:", "Avg:"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    figures->addWidget(new QLabel(QObject::tr(names[i]), &w));
    values[i] = new QLabel(&w);
    values[i]->setMinimumWidth(40);
    figures->addWidget(values[i]);
  }
  figures->addStretch(1);
  w.Extra()->addLayout(figures);
  ToolForm form = FormOver(parts);
  form.startAllowed = [host] { return HasText(host); };
  form.readParameters = [&w, p = parts.get(), host, count, interval, timeout, size] {
    p->test.address = TakeComboText(host, Prefs().addresses, w, {});
    // Out-of-range values are refused at the edit; a run can always be cancelled.
    p->test.count = static_cast<std::uint32_t>(Number(count, 0, 100000, 10));
    p->test.interval = static_cast<std::uint32_t>(Number(interval, 0, 3600000, 1000));
    p->test.timeout = static_cast<std::uint32_t>(Number(timeout, 10, 60000, 1000));
    p->test.size = static_cast<std::uint16_t>(Number(size, 1, 65507, 64));
  };
  form.clearResults = [p = parts.get()] {
    p->figuresShown = false;
    p->list.Clear();
  };
  form.run = [&w, p = parts.get()] {
    p->figuresShown = false;
    p->list.Clear();
    p->test.ClearResults();
    return p->test.Run(&w.Logic(), &w.StatusModel(), &p->list);
  };
  form.onProgress = [p = parts.get()] { p->figuresShown = true; };
  form.refresh = [p = parts.get(), values] {
    const std::uint32_t counts[] = {p->test.Sent(), p->test.Received(), p->test.Lost(),
                                    p->test.Minimum(), p->test.Maximum(), p->test.Average()};
    const bool shown = p->figuresShown;
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i]->setText(Q(i >= 3 && shown ? ReplyTimeText(counts[i]) : std::to_string(counts[i])));
  };
  w.SetForm(std::move(form));
}

void BuildPingScan(ToolWindow& w) {
  struct Parts {
    CPingScanTest test;
    CAddressResolver resolver;
    ListView list;
    ~Parts() { resolver.Shutdown(); }
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* start = w.AddCombo(QObject::tr("Start address:"), Prefs().addresses);
  QComboBox* end = w.AddCombo(QObject::tr("End address:"), Prefs().addresses);
  QLineEdit* timeout = w.AddEdit(QObject::tr("Timeout (msec):"), QString::number(parts->test.timeout), true);
  QLineEdit* size = w.AddEdit(QObject::tr("Packet size:"), QString::number(parts->test.size), true);
  QCheckBox* resolve = AddResolveBox(w, parts->test);
  w.AddList({QObject::tr("IP Address"), QObject::tr("Reply Time (msec) - Status"), QObject::tr("Resolved Name")},
            parts->list);
  ConfigurePingScanResolver(parts->test, parts->resolver, &parts->list);
  ToolForm form = FormOver(parts);
  form.startAllowed = [start, end] { return HasText(start) && HasText(end); };
  form.readParameters = [&w, p = parts.get(), start, end, timeout, size, resolve] {
    p->test.startAddress = TakeComboText(start, Prefs().addresses, w, {});
    p->test.endAddress = TakeComboText(end, Prefs().addresses, w, {});
    p->test.timeout = static_cast<std::uint32_t>(Number(timeout, 10, 60000, 1000));
    p->test.size = static_cast<std::uint16_t>(Number(size, 1, 65507, 64));
    p->test.SetResolveFlag(resolve->isChecked());
  };
  form.onProgress = [p = parts.get()] { p->test.OnProgress(); };
  form.run = [&w, p = parts.get()] {
    return RunPingScanWithResolver(p->test, p->resolver, &w.Logic(), &w.StatusModel(), &p->list,
                                   [&w] { return w.Logic().Closing(); });
  };
  w.SetForm(std::move(form));
}

void BuildTraceRoute(ToolWindow& w) {
  struct Parts {
    CTraceRouteTest test;
    ListView list;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* host = w.AddCombo(QObject::tr("Host:"), Prefs().addresses);
  QLineEdit* hops = w.AddEdit(QObject::tr("Maximum hops:"), "32", true);
  QLineEdit* timeout = w.AddEdit(QObject::tr("Timeout (msec):"), QString::number(parts->test.timeout), true);
  QLineEdit* size = w.AddEdit(QObject::tr("Packet size:"), QString::number(parts->test.size), true);
  QCheckBox* resolve = AddResolveBox(w, parts->test);
  w.AddList({QObject::tr("IP Address"), QObject::tr("Resolved Name"), QObject::tr("Hops"), QObject::tr("Response (msec)")},
            parts->list);
  ToolForm form = FormOver(parts);
  form.startAllowed = [host] { return HasText(host); };
  form.readParameters = [&w, p = parts.get(), host, hops, timeout, size, resolve] {
    p->test.address = TakeComboText(host, Prefs().addresses, w, {});
    p->test.maximumHops = static_cast<std::uint16_t>(Number(hops, 1, 255, 32));
    p->test.timeout = static_cast<std::uint32_t>(Number(timeout, 10, 60000, 1000));
    p->test.size = static_cast<std::uint16_t>(Number(size, 1, 65507, 64));
    p->test.SetResolveFlag(resolve->isChecked());
  };
  form.run = [&w, p = parts.get()] {
    p->list.Clear();
    p->test.ClearResults();
    return p->test.Run(&w.Logic(), &w.StatusModel(), &p->list);
  };
  w.SetForm(std::move(form));
}

void BuildNameLookup(ToolWindow& w) {
  struct Parts {
    CNameLookupTest test;
    TextField result;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* query = w.AddCombo(QObject::tr("Host name or address:"), Prefs().addresses);
  w.AddTextResult(parts->result);
  ToolForm form = TextResultFormOver(w, parts);
  form.startAllowed = [query] { return HasText(query); };
  form.readParameters = [&w, p = parts.get(), query] { p->test.query = TakeComboText(query, Prefs().addresses, w, {}); };
  form.run = [&w, p = parts.get()] { return p->test.Run(&w.Logic(), &w.StatusModel(), &p->result); };
  w.SetForm(std::move(form));
}

void BuildNameScan(ToolWindow& w) {
  struct Parts {
    CNameScanTest test;
    ListView list;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* start = w.AddCombo(QObject::tr("Start address:"), Prefs().addresses);
  QComboBox* end = w.AddCombo(QObject::tr("End address:"), Prefs().addresses);
  w.AddList({QObject::tr("IP Address"), QObject::tr("Resolved Name")}, parts->list);
  ToolForm form = FormOver(parts);
  form.startAllowed = [start, end] { return HasText(start) && HasText(end); };
  form.readParameters = [&w, p = parts.get(), start, end] {
    p->test.startAddress = TakeComboText(start, Prefs().addresses, w, {});
    p->test.endAddress = TakeComboText(end, Prefs().addresses, w, {});
  };
  form.run = [&w, p = parts.get()] {
    p->list.Clear();
    p->test.ClearResults();
    return p->test.Run(&w.Logic(), &w.StatusModel(), &p->list);
  };
  w.SetForm(std::move(form));
}

void BuildPortScan(ToolWindow& w) {
  struct Parts {
    CPortScanTest test;
    ListView list;
  };
  auto parts = std::make_shared<Parts>();
  parts->test.SetPortTable(&PortDescriptionTable());
  QComboBox* host = w.AddCombo(QObject::tr("Host:"), Prefs().addresses);
  QLineEdit* first = w.AddEdit(QObject::tr("Starting port:"), "1", true);
  QLineEdit* last = w.AddEdit(QObject::tr("Ending port:"), "200", true);
  const ScanControls controls = AddScanControls(w, parts->test, parts->list, QObject::tr("Port"), QObject::tr("Short Name"));
  ToolForm form;
  form.keep = parts;
  form.startAllowed = [host] { return HasText(host); };
  ScanFormEntries(form, w, parts->test, parts->list, controls, [&w, p = parts.get(), host, first, last] {
    p->test.host = TakeComboText(host, Prefs().addresses, w, {});
    // Ports beyond 65535 are refused by the run, never cut to 16 bits.
    p->test.startPort = Number(first, 0, 1000000, 0);
    p->test.endPort = Number(last, 0, 1000000, 0);
  });
  w.SetForm(std::move(form));
}

void BuildServiceScan(ToolWindow& w, LinkbenchApp& app) {
  struct Parts {
    CServiceScanTest test;
    ListView list;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* start = w.AddCombo(QObject::tr("Start address:"), Prefs().addresses);
  QComboBox* end = w.AddCombo(QObject::tr("End address:"), Prefs().addresses);
  auto* portRow = new QHBoxLayout;
  auto* port = new QLineEdit("23", &w);
  port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port));
  auto* choose = new QPushButton(QObject::tr("C&hoose Port..."), &w);
  portRow->addWidget(port);
  // The port's spin arrows step it within 1 to 32767 (a port typed beyond that stays as typed).
  auto* spin = new QWidget(&w);
  spin->setObjectName("PortSpin");
  auto* arrows = new QVBoxLayout(spin);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  for (const int step : {1, -1}) {
    auto* arrow = new QToolButton(spin);
    arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setFixedSize(16, 11);
    arrows->addWidget(arrow);
    QObject::connect(arrow, &QToolButton::clicked, port, [port, step] {
      port->setText(QString::number(std::clamp(port->text().toInt() + step, 1, 32767)));
    });
  }
  portRow->addWidget(spin);
  portRow->addWidget(choose);
  w.Form()->addRow(QObject::tr("Port:"), portRow);
  auto* description = new QLineEdit(&w);
  description->setReadOnly(true);
  w.Form()->addRow(QObject::tr("Description:"), description);
  const auto describe = [port, description] {
    const CPortDescription* entry = PortDescriptionTable().Find(port->text().toInt(), kProtocolTcp);
    description->setText(entry ? Q(entry->description) : QObject::tr("Unknown - Check your port descriptions table"));
  };
  QObject::connect(port, &QLineEdit::textChanged, &w, describe);
  QObject::connect(choose, &QPushButton::clicked, &w, [&w, &app] { app.ShowPortDescriptions(&w.Logic()); });
  describe();
  const ScanControls controls =
      AddScanControls(w, parts->test, parts->list, QObject::tr("IP Address"), QObject::tr("Resolved Name"));
  ToolForm form;
  form.keep = parts;
  form.startAllowed = [start, end] { return HasText(start) && HasText(end); };
  ScanFormEntries(form, w, parts->test, parts->list, controls, [&w, p = parts.get(), start, end, port] {
    p->test.startAddress = TakeComboText(start, Prefs().addresses, w, {});
    p->test.endAddress = TakeComboText(end, Prefs().addresses, w, {});
    p->test.port = Number(port, 0, 1000000, 0);
  });
  form.onChoice = [&app, port, description] {
    if (const CPortDescription* chosen = app.ChosenPortDescription()) {
      port->setText(QString::number(chosen->Port16()));
      description->setText(Q(chosen->description));
    }
  };
  w.SetForm(std::move(form));
}

// The Timeout field of Finger and Who Is: the connect's time-out. The answer that follows has
// bounds of its own, which the field's tip names.
QLineEdit* AddConnectTimeout(ToolWindow& w, std::uint16_t value) {
  QLineEdit* edit = w.AddEdit(QObject::tr("Connect timeout (msec):"), QString::number(value), true);
  edit->setToolTip(QObject::tr("How long the connection to the server may take. Its answer may then pause "
                               "for up to %1 seconds, and take up to %2 seconds in all.")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(kReplyIdleLimit).count())
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(kReplyTimeLimit).count()));
  return edit;
}

void BuildFinger(ToolWindow& w) {
  struct Parts {
    CFingerTest test;
    TextField result;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* email = w.AddCombo(QObject::tr("E-mail ID:"), Prefs().emailAddresses);
  QLineEdit* timeout = AddConnectTimeout(w, parts->test.timeout);
  auto* longResponse = new QCheckBox(QObject::tr("&Request Long Response"), &w);
  QObject::connect(longResponse, &QCheckBox::toggled, &w,
                   [p = parts.get()](bool on) { p->test.longResponse = on ? 1 : 0; });
  w.Form()->addRow(longResponse);
  w.AddTextResult(parts->result);
  ToolForm form = TextResultFormOver(w, parts);
  form.startAllowed = [email] { return HasText(email); };
  form.readParameters = [&w, p = parts.get(), email, timeout] {
    p->test.emailId = TakeComboText(email, Prefs().emailAddresses, w, {});
    p->test.timeout = static_cast<std::uint16_t>(Number(timeout, 10, 60000, 500));
  };
  w.SetForm(std::move(form));
}

void BuildWhois(ToolWindow& w) {
  struct Parts {
    CWhoisTest test;
    TextField result;
  };
  auto parts = std::make_shared<Parts>();
  QComboBox* query = w.AddCombo(QObject::tr("Query:"), Prefs().queryAddresses);
  QLineEdit* server = w.AddEdit(QObject::tr("Server:"), Q(parts->test.server), false);
  QLineEdit* timeout = AddConnectTimeout(w, parts->test.timeout);
  w.AddTextResult(parts->result);
  ToolForm form = TextResultFormOver(w, parts);
  form.startAllowed = [query] { return HasText(query); };
  form.readParameters = [&w, p = parts.get(), query, server, timeout] {
    p->test.query = TakeComboText(query, Prefs().queryAddresses, w, {});
    p->test.server = Trimmed(server->text());
    p->test.timeout = static_cast<std::uint16_t>(Number(timeout, 10, 60000, 500));
  };
  w.SetForm(std::move(form));
}

void BuildThroughput(ToolWindow& w) {
  struct Parts {
    CThroughputTest test;
    ListView list;
    TextField count, size, time, speed;
    ThroughputDisplay Figures() { return {&count, &size, &time, &speed}; }
  };
  auto parts = std::make_shared<Parts>();
  auto* modes = new QHBoxLayout;
  auto* http = new QRadioButton(QObject::tr("Test an HTTP/&Web server"), &w);
  auto* ftp = new QRadioButton(QObject::tr("Test an &FTP server"), &w);
  modes->addWidget(http);
  modes->addWidget(ftp);
  w.Form()->addRow(modes);
  // HTTP URLs are kept under "FtpAddresses", FTP URLs under "WebAddresses".
  QComboBox* url = w.AddCombo(QObject::tr("URL:"), Prefs().ftpAddresses);
  QLineEdit* user = w.AddEdit(QObject::tr("User:"), Q(parts->test.user), false);
  QLineEdit* password = w.AddEdit(QObject::tr("Password:"), Q(parts->test.password), false);
  password->setEchoMode(QLineEdit::Password);
  const auto refill = [url, user, password, http] {
    const bool web = http->isChecked();
    user->setEnabled(!web);
    password->setEnabled(!web);
    url->clear();
    for (const auto& entry : web ? Prefs().ftpAddresses : Prefs().webAddresses) url->addItem(Q(entry));
    url->setCurrentIndex(url->count() ? 0 : -1);
  };
  QObject::connect(http, &QRadioButton::toggled, &w, refill);
  http->setChecked(true);
  QTableWidget* table = w.AddList(
      {QObject::tr("File/Dir Name"), QObject::tr("Time (msec)"), QObject::tr("Size (KBytes)")}, parts->list);
  table->setColumnWidth(0, 280);
  w.AddFigure(QObject::tr("Count:"), parts->count);
  w.AddFigure(QObject::tr("Total Size:"), parts->size);
  w.AddFigure(QObject::tr("Total Time:"), parts->time);
  w.AddFigure(QObject::tr("Speed:"), parts->speed);
  for (TextField* f : {&parts->count, &parts->size, &parts->time, &parts->speed})
    f->SetChangeCallback([&w] { w.ScheduleRefresh(); });
  const auto rowUrl = [p = parts.get(), url, password](int row) {
    if (row < 0) return;
    url->setEditText(Q(p->test.RowUrl(p->list.Text(row, 0))));
    password->setText(Q(p->test.password));  // the password stays out of the combo
  };
  QObject::connect(table, &QTableWidget::cellClicked, &w, [rowUrl](int row, int) { rowUrl(row); });
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &w, [&w, rowUrl](int row, int) {
    rowUrl(row);
    w.Logic().StartOrCancel();
  });
  ToolForm form = FormOver(parts);
  form.startAllowed = [url] { return HasText(url); };
  form.readParameters = [&w, p = parts.get(), url, user, password, ftp] {
    const std::string text = Trimmed(url->currentText());
    TakeComboText(url, ftp->isChecked() ? Prefs().webAddresses : Prefs().ftpAddresses, w, UrlWithoutPassword(text));
    url->setEditText(Q(UrlWithoutPassword(text)));
    p->test.url = text;
    p->test.user = Trimmed(user->text());
    p->test.password = password->text().toStdString();
    const ThroughputUrl parsed = ParseThroughputUrl(text);
    if (parsed.hasUser) p->test.user = parsed.user;
    if (parsed.hasPassword) {
      // The URL is kept without it: the password field keeps it for the next run.
      p->test.password = parsed.password;
      password->setText(Q(parsed.password));
    }
  };
  form.clearResults = [p = parts.get()] { ClearThroughputFigures(&p->list, p->Figures()); };
  // The run clears the list and the figures itself before it starts.
  form.run = [&w, p = parts.get()] { return p->test.Run(&w.Logic(), &w.StatusModel(), &p->list, p->Figures()); };
  w.SetForm(std::move(form));
}

}  // namespace

ToolWindow* CreateToolWindow(LinkbenchApp& app, int tool) {
  if (!FindTool(tool)) return nullptr;
  auto* window = new ToolWindow(app, tool);
  switch (tool) {
    case 1: BuildPing(*window); break;
    case 2: BuildPingScan(*window); break;
    case 3: BuildTraceRoute(*window); break;
    case 4: BuildNameLookup(*window); break;
    case 5: BuildNameScan(*window); break;
    case 6: BuildPortScan(*window); break;
    case 7: BuildServiceScan(*window, app); break;
    case 8: BuildFinger(*window); break;
    case 9: BuildWhois(*window); break;
    case 10: BuildThroughput(*window); break;
    default: break;
  }
  return window;
}

}  // namespace zwl::ui
