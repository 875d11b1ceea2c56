#include "analyzer/stats/ui/DetailStatsView.h"

#include "analyzer/base/NumberFormat.h"
#include "analyzer/capture/CaptureDoc.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/QtText.h"

namespace zx {

using zw::Q;

TDetailStatsView::TDetailStatsView(zxCapDoc& doc, const MediaSpec& subject, QWidget* parent,
                                   const StatsWindowHost& host)
    : LayoutDialog(parent, 1007),
      stats_(std::make_unique<TDetailStats>(doc, subject, [&doc] { return doc.GetCaptureDuration(); })) {
  setWindowTitle(Q(stats_->Caption()));
  resize(700, 420);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* panel = new QWidget(this);
  auto* grid = new QVBoxLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  auto group = [&](const char* title, std::initializer_list<std::pair<const char*, int>> rows, const char* unit = nullptr) {
    auto* box = new QGroupBox(title, panel);
    auto* g = new QGridLayout(box);
    int r = 0;
    for (const auto& [label, field] : rows) {
      if (*label) g->addWidget(new QLabel(label, box), r, 0);
      fields_[field] = new QLabel("0", box);
      fields_[field]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      fields_[field]->setMinimumWidth(80);
      g->addWidget(fields_[field], r, 1);
      if (unit) g->addWidget(new QLabel(unit, box), r, 2);
      ++r;
    }
    grid->addWidget(box);
  };
  group("Packets", {{"", 0}});
  group("Sizes", {{"Min.", 1}, {"Avg.", 2}, {"Max.", 3}});
  // The ring edition has no error counters: its panel has no "Errors" group.
  if (stats_->CountsErrors()) group("Errors", {{"CRC", 4}, {"Frame", 5}, {"Size", 6}});
  group("Load", {{"", 7}}, "Kbits/s");
  grid->addStretch(1);
  layout->addWidget(panel);
  auto* lists = new QVBoxLayout;
  views_.push_back(new TStatView(std::make_unique<TNodeStatsViewModel>(stats_->NodeDoc(), kDualView, true), this, host));
  if (stats_->ProtoDoc() != nullptr) {
    views_.push_back(new TStatView(std::make_unique<TProtoStatsViewModel>(*stats_->ProtoDoc(), true), this, host));
  }
  for (TStatView* view : views_) lists->addWidget(view, 1);
  layout->addLayout(lists, 1);
  connect(&timer_, &QTimer::timeout, this, [this] { UpdateDisplay(); });
  timer_.start(1000);
  UpdateDisplay();
}

TDetailStatsView::~TDetailStatsView() {
  // The embedded windows view the private documents: they go before the documents do. They are
  // held by name: TStatView has no meta-object of its own, so a search of the children by type
  // would match every child widget.
  timer_.stop();
  for (TStatView* view : views_) delete view;
}

void TDetailStatsView::UpdateDisplay() {
  const DetailPanel p = stats_->Panel();
  const std::uint32_t values[] = {p.packets, p.minimum, p.average, p.maximum, p.crcErrors, p.frameErrors, p.sizeErrors};
  for (int i = 0; i < 7; ++i) {
    if (fields_[i] != nullptr) fields_[i]->setText(Q(FormatNumberUInt(values[i])));
  }
  fields_[7]->setText(Q(FormatNumberDouble(p.loadKbits, 3)));
}
}  // namespace zx
