#include "linkbench/ui/SettingsWindows.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "linkbench/OptionsSheet.h"
#include "linkbench/Preferences.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SheetPageKeys.h"

namespace zwl::ui {

namespace {
using zw::Q;
using zw::S;
}  // namespace

// ---- preferences ----

class PreferencesDialog::Pages {
 public:
  QTabWidget* tabs = nullptr;
  QLineEdit *packetSize = nullptr, *icmp = nullptr, *tcp = nullptr, *udp = nullptr;
  QLineEdit *recent = nullptr, *whois = nullptr, *portUrl = nullptr;
};

namespace {

// A row of an options page: the label with its access key (its buddy is the edit), the edit and
// the unit after it.
QLineEdit* AddOptionRow(QFormLayout& form, QWidget& page, const QString& label, const std::string& value,
                        const QString& unit) {
  auto* edit = new QLineEdit(Q(value), &page);
  edit->setCursorPosition(0);  // a text longer than the field shows from its start
  auto* name = new QLabel(label, &page);
  name->setBuddy(edit);
  if (unit.isEmpty()) {
    form.addRow(name, edit);
    return edit;
  }
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  auto* after = new QLabel(unit, &page);
  // The units in one column, so that the edits of a page line up.
  after->setMinimumWidth(after->fontMetrics().horizontalAdvance(QObject::tr("milliseconds")));
  row->addWidget(after);
  form.addRow(name, row);
  return edit;
}

}  // namespace

PreferencesDialog::PreferencesDialog(LinkbenchApp& app) : app_(app), pages_(std::make_unique<Pages>()) {
  setWindowTitle(Q(kOptionsSheetCaption));
  auto* layout = new QVBoxLayout(this);
  pages_->tabs = new QTabWidget(this);
  zw::SheetPageKeys(pages_->tabs);
  layout->addWidget(pages_->tabs);

  // General Options.
  const COptionsDefaultServers servers = COptionsDefaultServers::FromPreferences(Prefs());
  auto* general = new QWidget;
  auto* serversForm = new QFormLayout(general);
  pages_->recent = AddOptionRow(*serversForm, *general, tr("&Recent IP addresses kept in lists"), servers.recentCount,
                                tr("(maximum 50)"));
  pages_->whois = AddOptionRow(*serversForm, *general, tr("&Default WHOIS server"), servers.whoisServer, {});
  pages_->portUrl =
      AddOptionRow(*serversForm, *general, tr("Default &port description location:"), servers.portDescUrl, {});
  // The port list's address shows whole where the screen has room for it.
  const int urlWidth = pages_->portUrl->fontMetrics().horizontalAdvance(pages_->portUrl->text()) + 16;
  pages_->portUrl->setMinimumWidth(std::min(urlWidth, 440));
  pages_->tabs->addTab(general, tr("General Options"));

  // Default Parameters.
  const LBOptionsGeneral parameters = LBOptionsGeneral::FromPreferences(Prefs());
  auto* defaults = new QWidget;
  auto* defaultsForm = new QFormLayout(defaults);
  pages_->packetSize = AddOptionRow(*defaultsForm, *defaults, tr("Packet si&ze"), parameters.packetSize, tr("bytes"));
  pages_->icmp = AddOptionRow(*defaultsForm, *defaults, tr("&ICMP timeout"), parameters.icmpTimeout, tr("milliseconds"));
  pages_->tcp = AddOptionRow(*defaultsForm, *defaults, tr("&TCP timeout"), parameters.tcpTimeout, tr("milliseconds"));
  pages_->udp = AddOptionRow(*defaultsForm, *defaults, tr("&UDP timeout"), parameters.udpTimeout, tr("milliseconds"));
  pages_->tabs->addTab(defaults, tr("Default Parameters"));

  // Startup Options: act at once, even when the sheet is then cancelled.
  auto* startup = new QWidget;
  auto* startupForm = new QFormLayout(startup);
  auto* tool = new QComboBox(startup);
  for (const auto item : LBOptionsStartupPage::ToolItems()) tool->addItem(Q(item));
  tool->setCurrentIndex(LBOptionsStartupPage::SelectedItem(Prefs()));
  connect(tool, &QComboBox::currentIndexChanged, this, [](int index) {
    if (index >= 0) LBOptionsStartupPage::OnSelect(Prefs(), index);
  });
  auto* tray = new QCheckBox(tr("&Add ZWLinkbench icon to icon tray"), startup);
  tray->setChecked(Prefs().showTrayIcon != 0);
  connect(tray, &QCheckBox::toggled, this,
          [this](bool checked) { LBOptionsStartupPage::OnTrayBox(Prefs(), checked, &app_); });
  auto* toolLabel = new QLabel(tr("Default &Tool:"), startup);
  toolLabel->setBuddy(tool);
  startupForm->addRow(toolLabel, tool);
  startupForm->addRow(tray);
  pages_->tabs->addTab(startup, tr("Startup Options"));
  pages_->tabs->setCurrentIndex(0);

  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { app_.ShowHelp(kOptionsHelpTopic); });
  layout->addWidget(buttons);
  resize(460, 260);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::accept() {
  LBOptionsGeneral general;
  general.packetSize = S(pages_->packetSize->text());
  general.icmpTimeout = S(pages_->icmp->text());
  general.tcpTimeout = S(pages_->tcp->text());
  general.udpTimeout = S(pages_->udp->text());
  COptionsDefaultServers servers;
  servers.recentCount = S(pages_->recent->text());
  servers.whoisServer = S(pages_->whois->text());
  servers.portDescUrl = S(pages_->portUrl->text());
  // Both pages are checked before either is stored, so a refused field changes nothing. The
  // field the message names is then shown, focused and its text selected for retyping.
  Preferences trial = Prefs();
  QLineEdit* refused = nullptr;
  auto problem = general.Apply(trial);
  if (problem) {
    refused = problem->control == 1043   ? pages_->packetSize
              : problem->control == 1042 ? pages_->icmp
              : problem->control == 1041 ? pages_->tcp
                                         : pages_->udp;
  } else if ((problem = servers.Apply(trial))) {
    refused = pages_->recent;
  }
  if (problem) {
    pages_->tabs->setCurrentWidget(refused->parentWidget());
    app_.Messages().Show(problem->message, "ZWLinkbench", zw::mb::Ok | zw::mb::IconExclamation);
    zw::FocusRefusedField(refused);
    return;
  }
  general.Apply(Prefs());
  servers.Apply(Prefs());
  QDialog::accept();
}

// ---- port descriptions ----

PortDescriptionsWindow::PortDescriptionsWindow(LinkbenchApp& app)
    : QDialog(nullptr), app_(app), model_(PortDescriptionTable()) {
  setWindowTitle(tr("Internet Port Descriptions"));
  setSizeGripEnabled(true);
  auto* layout = new QHBoxLayout(this);
  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({tr("Port"), tr("Short Name"), tr("Description")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->installEventFilter(this);
  layout->addWidget(table_, 1);
  auto* buttons = new QVBoxLayout;
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  auto* add = new QPushButton(tr("&Add..."), this);
  auto* edit = new QPushButton(tr("&Edit..."), this);
  auto* remove = new QPushButton(tr("&Remove"), this);
  auto* download = new QPushButton(tr("&Download..."), this);
  for (QPushButton* b : {ok, cancel, add, edit, remove, download}) buttons->addWidget(b);
  buttons->addStretch(1);
  // What the user types into the list to find an entry, until it is cleared.
  searchText_ = new QLabel(this);
  searchText_->setObjectName("SearchText");
  searchText_->setTextFormat(Qt::PlainText);
  buttons->addWidget(searchText_);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &PortDescriptionsWindow::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add, &QPushButton::clicked, this, [this] { EditEntry(true); });
  connect(edit, &QPushButton::clicked, this, [this] { EditEntry(false); });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (!model_.RemoveSelected()) return;
    Fill();
    model_.SaveChanges(app_.Messages());
  });
  connect(download, &QPushButton::clicked, this, [this] { Download(); });
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_.SortByColumn(column);
    Fill();
  });
  // The commands act on the row highlighted, and on none when the highlight was taken off.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const auto rows = table_->selectionModel()->selectedRows();
    model_.Select(rows.isEmpty() ? -1 : rows.first().row());
  });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    model_.OnSearchTimer();
    searchText_->clear();
  });
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_.OnInitDialog(app_.Messages());
  Fill();
  QApplication::restoreOverrideCursor();
  resize(640, 420);
}

PortDescriptionsWindow::~PortDescriptionsWindow() = default;

void PortDescriptionsWindow::Fill() {
  const auto& rows = model_.Rows();
  // The rows change under the highlight: the model's selection is shown again once they are in.
  const QSignalBlocker block(table_);
  table_->setUpdatesEnabled(false);
  table_->clearContents();
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    table_->setItem(r, 0, new QTableWidgetItem(QString::number(rows[r]->Port16())));
    table_->setItem(r, 1, new QTableWidgetItem(Q(rows[r]->shortName)));
    table_->setItem(r, 2, new QTableWidgetItem(Q(rows[r]->description)));
  }
  table_->setUpdatesEnabled(true);
  ShowSelection();
}

void PortDescriptionsWindow::ShowSelection() {
  const int row = model_.Selected();
  if (row < 0 || row >= table_->rowCount()) return;
  QSignalBlocker block(table_);
  table_->selectRow(row);
  table_->scrollToItem(table_->item(row, 0));
}

bool PortDescriptionsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    using K = CPortDescriptionsModel::Key;
    K kind = K::Other;
    char ch = 0;
    switch (key->key()) {
      case Qt::Key_Backspace: kind = K::Backspace; break;
      case Qt::Key_Delete: kind = K::Delete; break;
      case Qt::Key_Return:
      case Qt::Key_Enter: kind = K::Enter; break;
      case Qt::Key_Escape: kind = K::Escape; break;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: kind = K::Navigation; break;
      default: {
        const QString text = key->text();
        if (text.size() == 1 && text[0].unicode() < 128 &&
            (text[0].isLetterOrNumber() || text[0] == ' ' || text[0] == '-')) {
          kind = K::Character;
          ch = static_cast<char>(text[0].unicode());
        }
      }
    }
    const int top = table_->rowAt(0);
    model_.SetTopVisibleRow(top < 0 ? 0 : top);
    const auto action = model_.OnKeyDown(kind, ch, key->modifiers() & Qt::ShiftModifier);
    if (action == CPortDescriptionsModel::KeyAction::Consumed) {
      searchText_->setText(Q(model_.TypedText()));
      if (model_.SearchTimerArmed()) searchTimer_->start(2000);
      else searchTimer_->stop();
    }
    if (action == CPortDescriptionsModel::KeyAction::Ok) {
      accept();
      return true;
    }
    if (action == CPortDescriptionsModel::KeyAction::Cancel) {
      reject();
      return true;
    }
    if (action == CPortDescriptionsModel::KeyAction::Consumed) {
      ShowSelection();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PortDescriptionsWindow::accept() {
  model_.OnOk();
  QDialog::accept();
}

void PortDescriptionsWindow::EditEntry(bool adding) {
  const CPortDescription* current =
      !adding && model_.Selected() >= 0 ? model_.Rows()[static_cast<std::size_t>(model_.Selected())] : nullptr;
  if (!adding && !current) return;
  QDialog dialog(this);
  dialog.setWindowTitle(adding ? tr("Add Port") : tr("Edit Port"));
  auto* form = new QFormLayout(&dialog);
  auto* port = new QLineEdit(current ? QString::number(current->Port16()) : QString(), &dialog);
  auto* shortName = new QLineEdit(current ? Q(current->shortName) : QString(), &dialog);
  auto* description = new QLineEdit(current ? Q(current->description) : QString(), &dialog);
  port->setObjectName("Port");
  shortName->setObjectName("ShortDescription");
  description->setObjectName("LongDescription");
  auto* tcp = new QRadioButton(tr("&TCP"), &dialog);
  auto* udp = new QRadioButton(tr("&UDP"), &dialog);
  auto* both = new QRadioButton(tr("&Both"), &dialog);
  const int protocol = current ? current->protocol : kProtocolTcp;
  (protocol == kProtocolUdp ? udp : protocol == kProtocolBoth ? both : tcp)->setChecked(true);
  auto* protocols = new QHBoxLayout;
  for (QRadioButton* b : {tcp, udp, both}) protocols->addWidget(b);
  form->addRow(tr("Port:"), port);
  form->addRow(tr("Short name:"), shortName);
  form->addRow(tr("Description:"), description);
  form->addRow(tr("Protocol:"), protocols);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  PortEntry entry;
  int number = 0;
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    entry.portText = S(port->text());
    entry.shortDescription = S(shortName->text());
    entry.longDescription = S(description->text());
    entry.protocol = udp->isChecked() ? kProtocolUdp : both->isChecked() ? kProtocolBoth : kProtocolTcp;
    if (const auto problem = ValidatePortEntry(entry, &number)) {
      app_.Messages().Show(problem->message, "ZWLinkbench", zw::mb::Ok | zw::mb::IconExclamation);
      // The field the message names takes the focus, its text selected for retyping.
      zw::FocusRefusedField(problem->control == 1018 ? port : problem->control == 1019 ? shortName : description);
      return;
    }
    dialog.accept();
  });
  // The user starts at the short description; the port text is selected.
  port->selectAll();
  shortName->setFocus(Qt::OtherFocusReason);
  if (dialog.exec() != QDialog::Accepted) return;
  if (adding) model_.Add(number, entry.protocol, entry.shortDescription, entry.longDescription);
  else model_.EditSelected(number, entry.protocol, entry.shortDescription, entry.longDescription);
  Fill();
  model_.SaveChanges(app_.Messages());
}

void PortDescriptionsWindow::Download() {
  if (!CPortDescriptionsModel::ConfirmDownload(app_.Messages())) return;
  PortListDownloader downloader(Prefs().portDescServer);
  QProgressDialog progress(tr("Downloading port descriptions..."), tr("Cancel"), 0, 100, this);
  progress.setWindowModality(Qt::WindowModal);
  while (!downloader.Done()) {
    progress.setValue(downloader.Percent() % 101);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (progress.wasCanceled()) downloader.Cancel();
  }
  progress.close();
  if (!model_.ApplyDownload(downloader.Wait(), app_.Messages())) return;
  Fill();
  model_.SaveChanges(app_.Messages());
}

}  // namespace zwl::ui
