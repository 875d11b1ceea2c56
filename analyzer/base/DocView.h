#pragma once
// The analyzer's small document/view layer. A document holds data (the capture buffer, the
// filters, the name table, a statistic); views show it and hear its notices. A template pairs a
// document kind with the factory of its windows; the document manager owns every open document
// and tells the application when a view was made, so the Qt layer can wrap it in a child window.
//
// No Qt here: a view is the logic half of a window (its model); the Qt half is made by the
// template's view factory and owned by the window system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

class CommandTarget;
class TDocTemplate;
class TView;

class TDocument {
 public:
  explicit TDocument(TDocTemplate* tpl = nullptr);
  virtual ~TDocument();  // deletes the views still attached
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  virtual bool Open(int mode, const std::filesystem::path& path);
  virtual bool Close();
  virtual bool Commit(bool force);
  // True when every view agrees (and the document's own state allows) to close.
  virtual bool CanClose();
  virtual bool IsDirty();
  virtual bool IsOpen();
  void SetDirty(bool dirty);

  const std::filesystem::path& GetDocPath() const { return path_; }
  void SetDocPath(std::filesystem::path path);
  // The file name of the path, or the template's description when there is no path.
  std::string GetTitle() const;
  TDocTemplate* GetTemplate() const { return template_; }
  const std::vector<TView*>& Views() const { return views_; }

  // Calls VnNotify on every view attached when the call starts, in attachment order; a view
  // detached meanwhile is skipped.
  void NotifyViews(std::int32_t code, std::intptr_t param);

 private:
  friend class TView;
  void AttachView(TView* view);
  void DetachView(TView* view);

  TDocTemplate* template_;
  std::filesystem::path path_;
  std::vector<TView*> views_;
  bool dirty_ = false;
  bool deleting_ = false;
};

class TView {
 public:
  explicit TView(TDocument& doc);  // attaches to doc
  virtual ~TView();                // detaches
  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;

  TDocument& GetDocument() const { return doc_; }
  virtual std::string_view GetViewName() const = 0;
  virtual void VnNotify(std::int32_t /*code*/, std::intptr_t /*param*/) {}
  // Default: whatever the document says.
  virtual bool CanClose();
  virtual bool SetDocTitle(std::string_view /*title*/) { return false; }
  // The child window's control id (2100 capture window, 24000 filters ...); 0 when none.
  virtual int ControlId() const { return 0; }
  // The settings section holding the window's placement; null when it keeps none.
  virtual const char* GetPlacementName() const { return nullptr; }
  virtual int IconId() const { return 1001; }
  // The view's command table; null when it answers no commands.
  virtual CommandTarget* Commands() { return nullptr; }

 private:
  TDocument& doc_;
};

// Template flags (ours; only the hidden bit is read).
inline constexpr std::uint32_t kTplHidden = 0x00000100;

struct TDocTemplateInfo {
  std::string description;
  std::string filter;
  std::string defaultExt;
  std::uint32_t flags = 0;
};

class TDocTemplate {
 public:
  using DocFactory = std::function<std::unique_ptr<TDocument>(TDocTemplate&)>;
  // Makes the view (and, in the program, its window); may return null when no window is made.
  using ViewFactory = std::function<TView*(TDocument&)>;

  TDocTemplate(TDocTemplateInfo info, DocFactory doc, ViewFactory view);
  const TDocTemplateInfo& Info() const { return info_; }
  bool IsHidden() const { return (info_.flags & kTplHidden) != 0; }
  void SetViewFactory(ViewFactory view) { view_ = std::move(view); }
  std::unique_ptr<TDocument> MakeDocument() { return doc_ ? doc_(*this) : nullptr; }
  TView* MakeView(TDocument& doc) { return view_ ? view_(doc) : nullptr; }

 private:
  TDocTemplateInfo info_;
  DocFactory doc_;
  ViewFactory view_;
};

class TDocManager {
 public:
  TDocManager() = default;
  ~TDocManager();
  TDocManager(const TDocManager&) = delete;
  TDocManager& operator=(const TDocManager&) = delete;

  void AddTemplate(TDocTemplate& tpl);
  const std::vector<TDocTemplate*>& Templates() const { return templates_; }
  // Makes a document of `tpl`, opens it when a path is given (a refused open deletes it and
  // answers null), and makes its first view.
  TDocument* CreateDoc(TDocTemplate& tpl, const std::filesystem::path& path);
  // The first template that is not hidden, without a path.
  TDocument* CreateAnyDoc();
  // Makes a view through the template and fires the view-created hook.
  TView* CreateView(TDocTemplate& tpl, TDocument& doc);
  void SetViewCreatedHook(std::function<void(TView&)> hook) { viewCreated_ = std::move(hook); }
  // The document of the last view made or activated; null when none.
  TDocument* GetCurrentDoc() const { return current_; }
  void SetCurrentDoc(TDocument* doc) { current_ = doc; }
  const std::vector<std::unique_ptr<TDocument>>& Documents() const { return docs_; }
  // Closes and deletes one document (its views go with it).
  void DeleteDoc(TDocument& doc);
  // Closes and deletes every document, newest first.
  void DeleteAll();

 private:
  std::vector<TDocTemplate*> templates_;
  std::vector<std::unique_ptr<TDocument>> docs_;
  std::function<void(TView&)> viewCreated_;
  TDocument* current_ = nullptr;
};

}  // namespace zx
