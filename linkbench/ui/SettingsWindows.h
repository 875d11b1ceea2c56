#pragma once
// The "ZWLinkbench Preferences" sheet and the "Internet Port Descriptions" window: Qt paintings of
// the options sheet logic and of CPortDescriptionsModel.

#include <QDialog>

#include <memory>

#include "linkbench/PortDescriptionsModel.h"
#include "linkbench/ToolViews.h"

class QTableWidget;
class QLabel;
class QTimer;

namespace zwl::ui {

class LinkbenchApp;

class PreferencesDialog final : public QDialog {
 public:
  explicit PreferencesDialog(LinkbenchApp& app);
  ~PreferencesDialog() override;
  void accept() override;

 private:
  LinkbenchApp& app_;
  class Pages;
  std::unique_ptr<Pages> pages_;
};

class PortDescriptionsWindow final : public QDialog {
 public:
  explicit PortDescriptionsWindow(LinkbenchApp& app);
  ~PortDescriptionsWindow() override;
  void SetRequester(CommandTarget* requester) { model_.SetRequester(requester); }
  const CPortDescription* Chosen() const { return model_.Chosen(); }
  CPortDescriptionsModel& Model() { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void accept() override;

 private:
  void Fill();
  void ShowSelection();
  void EditEntry(bool adding);
  void Download();

  LinkbenchApp& app_;
  CPortDescriptionsModel model_;
  QTableWidget* table_ = nullptr;
  QTimer* searchTimer_ = nullptr;
  QLabel* searchText_ = nullptr;  // the typed search text
};

}  // namespace zwl::ui
