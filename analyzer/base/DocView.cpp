#include "analyzer/base/DocView.h"

#include <algorithm>
#include <utility>

namespace zx {

TDocument::TDocument(TDocTemplate* tpl) : template_(tpl) {}

TDocument::~TDocument() {
  deleting_ = true;
  // Views normally belong to their windows; the ones still attached go with the document.
  while (!views_.empty()) {
    TView* view = views_.back();
    views_.pop_back();
    delete view;
  }
}

bool TDocument::Open(int /*mode*/, const std::filesystem::path& path) {
  if (!path.empty()) path_ = path;
  return true;
}

bool TDocument::Close() { return true; }
bool TDocument::Commit(bool /*force*/) {
  dirty_ = false;
  return true;
}

bool TDocument::CanClose() { return true; }

bool TDocument::IsDirty() { return dirty_; }
bool TDocument::IsOpen() { return true; }
void TDocument::SetDirty(bool dirty) { dirty_ = dirty; }
void TDocument::SetDocPath(std::filesystem::path path) { path_ = std::move(path); }

std::string TDocument::GetTitle() const {
  if (!path_.empty()) return path_.filename().string();
  return template_ != nullptr ? template_->Info().description : std::string();
}

void TDocument::NotifyViews(std::int32_t code, std::intptr_t param) {
  const std::vector<TView*> snapshot = views_;
  for (TView* view : snapshot) {
    if (std::find(views_.begin(), views_.end(), view) != views_.end()) view->VnNotify(code, param);
  }
}

void TDocument::AttachView(TView* view) { views_.push_back(view); }

void TDocument::DetachView(TView* view) {
  if (deleting_) return;
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it != views_.end()) views_.erase(it);
}

TView::TView(TDocument& doc) : doc_(doc) { doc_.AttachView(this); }
TView::~TView() { doc_.DetachView(this); }
bool TView::CanClose() { return doc_.CanClose(); }

TDocTemplate::TDocTemplate(TDocTemplateInfo info, DocFactory doc, ViewFactory view)
    : info_(std::move(info)), doc_(std::move(doc)), view_(std::move(view)) {}

TDocManager::~TDocManager() { DeleteAll(); }

void TDocManager::AddTemplate(TDocTemplate& tpl) {
  if (std::find(templates_.begin(), templates_.end(), &tpl) == templates_.end()) templates_.push_back(&tpl);
}

TDocument* TDocManager::CreateDoc(TDocTemplate& tpl, const std::filesystem::path& path) {
  std::unique_ptr<TDocument> doc = tpl.MakeDocument();
  if (!doc) return nullptr;
  if (!path.empty() && !doc->Open(0, path)) return nullptr;
  TDocument* raw = doc.get();
  docs_.push_back(std::move(doc));
  current_ = raw;
  CreateView(tpl, *raw);
  return raw;
}

TDocument* TDocManager::CreateAnyDoc() {
  for (TDocTemplate* tpl : templates_) {
    if (!tpl->IsHidden()) return CreateDoc(*tpl, {});
  }
  return nullptr;
}

TView* TDocManager::CreateView(TDocTemplate& tpl, TDocument& doc) {
  TView* view = tpl.MakeView(doc);
  if (view != nullptr) {
    current_ = &doc;
    if (viewCreated_) viewCreated_(*view);
  }
  return view;
}

void TDocManager::DeleteDoc(TDocument& doc) {
  auto it = std::find_if(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == &doc; });
  if (it == docs_.end()) return;
  std::unique_ptr<TDocument> owned = std::move(*it);
  docs_.erase(it);
  if (current_ == owned.get()) current_ = docs_.empty() ? nullptr : docs_.back().get();
  owned->Close();
}

void TDocManager::DeleteAll() {
  while (!docs_.empty()) DeleteDoc(*docs_.back());
}

}  // namespace zx
