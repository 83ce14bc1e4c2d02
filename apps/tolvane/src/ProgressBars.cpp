#include "ProgressBars.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kStepUnits = 200;
// How long a new progress window may take to reach the screen.
constexpr auto kDrawnWithin = std::chrono::seconds(2);

wxWindow* dialogParent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// Whether the window system has mapped a window, and whether it was drawn
// since.
struct DrawWatch {
  bool mapped = false;
  bool drawn = false;
};

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<DrawWatch*>(data)->mapped = true;
  return FALSE;
}

gboolean onDrawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* watch = static_cast<DrawWatch*>(data);
  if (watch->mapped) watch->drawn = true;
  return FALSE;
}

// Lets a window that was just shown reach the screen drawn whole. The work
// that follows a progress window's Show blocks the event loop until its first
// update, and a window manager maps the window only after Show returns: the
// window would show its frame alone until then (for as long as a large
// picture takes to start decoding). Only window events are handled here, as
// the dialog's own updates do. Gives up after kDrawnWithin (a window manager
// that never maps it).
void waitUntilDrawn(wxWindow* window) {
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!widget || !loop) return;
  DrawWatch watch;
  const gulong mapId = g_signal_connect(widget, "map-event", G_CALLBACK(onMapped), &watch);
  const gulong drawId = g_signal_connect_after(widget, "draw", G_CALLBACK(onDrawn), &watch);
  const auto end = std::chrono::steady_clock::now() + kDrawnWithin;
  while (!watch.drawn && std::chrono::steady_clock::now() < end) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (watch.mapped && !watch.drawn) window->Update();
    if (!watch.drawn) wxMilliSleep(2);
  }
  g_signal_handler_disconnect(widget, drawId);
  g_signal_handler_disconnect(widget, mapId);
  if (!watch.drawn) spdlog::warn("A progress window was not drawn within {} s", kDrawnWithin.count());
}

wxGenericProgressDialog* makeDialog(const std::wstring& title, const std::wstring& message, int maximum,
                                    bool modal, bool canAbort) {
  int style = wxPD_AUTO_HIDE;
  if (modal) style |= wxPD_APP_MODAL;
  if (canAbort) style |= wxPD_CAN_ABORT;
  // The dialog refuses a zero range.
  auto* dialog = new wxGenericProgressDialog(title, message, std::max(maximum, 1), dialogParent(), style);
  dialog->CentreOnParent();
  dialog->Show();
  waitUntilDrawn(dialog);
  return dialog;
}

// Deleted at once, as a dialog made on the stack would be: a dialog made
// outside any event loop runs on a temporary loop of its own and must be gone
// before another loop becomes the active one (a deferred Destroy would leave
// that to whichever loop next goes idle). Never called from the dialog's own
// event handlers.
void destroyDialog(wxGenericProgressDialog*& dialog) {
  if (!dialog) return;
  dialog->Hide();
  delete dialog;
  dialog = nullptr;
}

bool updateDialog(wxGenericProgressDialog* dialog, int position, const std::wstring& message) {
  const int value = std::clamp(position, 0, dialog->GetRange());
  return dialog->Update(value, message.empty() ? wxString() : wxString(message));
}

}  // namespace

int mapProgress(int position, int minimum, int maximum, int low, int high) {
  if (maximum == minimum) return low;
  return static_cast<int>(low + static_cast<double>(high - low) * (position - minimum) / (maximum - minimum));
}

// ---- CPopupProgressBar -------------------------------------------------------

CPopupProgressBar::CPopupProgressBar(const std::wstring& title) : title_(title) {}

CPopupProgressBar::~CPopupProgressBar() { Hide(); }

bool CPopupProgressBar::Update(int position) {
  if (!dialog_) return false;
  position_ = position;
  if (messagePending_) {
    messagePending_ = false;
    return updateDialog(dialog_, position, message_);
  }
  return updateDialog(dialog_, position, std::wstring());
}

void CPopupProgressBar::Finish() { Hide(); }

void CPopupProgressBar::Show() {
  if (dialog_) Hide();
  dialog_ = makeDialog(title_, message_, maximum_, modal_, canAbort_);
  messagePending_ = false;
}

void CPopupProgressBar::Hide() { destroyDialog(dialog_); }

void CPopupProgressBar::SetMessage(const std::wstring& message) {
  message_ = message;
  messagePending_ = true;
}

bool CPopupProgressBar::IsShown() const { return dialog_ && dialog_->IsShown(); }

void CPopupProgressBar::SetRange(int min, int max, const std::wstring& message) {
  minimum_ = min;
  maximum_ = max;
  message_ = message;
  position_ = min;
  multi_ = false;
  steps_ = 0;
  nextStep_ = -1;
  messagePending_ = false;
}

void CPopupProgressBar::StartMulti(int steps, const std::wstring& message) {
  multi_ = true;
  steps_ = steps;
  nextStep_ = 0;
  minimum_ = 0;
  maximum_ = steps * kStepUnits;
  position_ = 0;
  message_ = message;
  messagePending_ = false;
}

namespace {

// Hands out the sub-bar of the next step. Asked outside multi-step mode or
// after the last step, it logs and gives a bar over the end of the range, so
// callers never receive nothing.
template <class Self>
std::shared_ptr<tvProgressBar> nextStepBar(Self* self, bool multi, int steps, int& nextStep, int endOfRange,
                                           const char* who) {
  if (multi && nextStep >= 0 && nextStep < steps) {
    const int low = nextStep * kStepUnits;
    ++nextStep;
    return std::make_shared<tvSubProgressBar>(self, low, low + kStepUnits - 1);
  }
  spdlog::error("{}: no step left to hand out", who);
  return std::make_shared<tvSubProgressBar>(self, endOfRange, endOfRange);
}

}  // namespace

std::shared_ptr<tvProgressBar> CPopupProgressBar::GetNextProgress() {
  return nextStepBar(this, multi_, steps_, nextStep_, maximum_, "CPopupProgressBar::GetNextProgress");
}

std::shared_ptr<tvProgressBar> makePopupProgressBar(const std::wstring& title) {
  return std::make_shared<CPopupProgressBar>(title);
}

// ---- tvSubProgressBar --------------------------------------------------------

tvSubProgressBar::tvSubProgressBar(tvProgressBar* parent, int low, int high)
    : low_(low), high_(high), parent_(parent) {}

bool tvSubProgressBar::Update(int position) {
  return parent_->Update(mapProgress(position, minimum_, maximum_, low_, high_));
}

void tvSubProgressBar::Finish() { parent_->Update(high_); }

void tvSubProgressBar::Show() { parent_->Show(); }

void tvSubProgressBar::SetMessage(const std::wstring& message) { parent_->SetMessage(message); }

bool tvSubProgressBar::IsShown() const { return parent_->IsShown(); }

void tvSubProgressBar::SetRange(int min, int max, const std::wstring& message) {
  minimum_ = min;
  maximum_ = max;
  multi_ = false;
  steps_ = 0;
  nextStep_ = -1;
  SetMessage(message);
}

void tvSubProgressBar::StartMulti(int steps, const std::wstring& message) {
  multi_ = true;
  steps_ = steps;
  nextStep_ = 0;
  minimum_ = 0;
  maximum_ = steps * kStepUnits;
  SetMessage(message);
}

std::shared_ptr<tvProgressBar> tvSubProgressBar::GetNextProgress() {
  return nextStepBar(this, multi_, steps_, nextStep_, maximum_, "tvSubProgressBar::GetNextProgress");
}

// ---- CompositeBar and ChildBar --------------------------------------------------

namespace tv::gui {

CompositeBar::CompositeBar(const std::wstring& title, int parts)
    : parts_(parts), maximum_(parts * kStepUnits), title_(title) {}

CompositeBar::~CompositeBar() { Hide(); }

void CompositeBar::SetRange(int min, int max, const std::wstring& message) {
  minimum_ = min;
  maximum_ = max;
  if (!message.empty()) message_ = message;
}

bool CompositeBar::Update(int position) {
  if (!dialog_) {
    cancelled_ = true;
    return false;
  }
  position_ = position;
  bool answer;
  if (message_.empty()) {
    answer = updateDialog(dialog_, position, std::wstring());
  } else {
    updateDialog(dialog_, position, message_);
    answer = updateDialog(dialog_, position, std::wstring());
    if (dialog_->IsShown()) dialog_->Refresh();
    message_.clear();
  }
  if (!answer) cancelled_ = true;
  return answer;
}

void CompositeBar::Show() {
  destroyDialog(dialog_);
  dialog_ = makeDialog(title_, message_, maximum_, modal_, canAbort_);
  message_.clear();
  cancelled_ = false;
}

void CompositeBar::Hide() { destroyDialog(dialog_); }

bool CompositeBar::IsShown() const { return dialog_ && dialog_->IsShown() && !cancelled_; }

std::shared_ptr<ProgressBarInt> CompositeBar::GetChild(int index, const std::wstring& label) {
  auto child = std::make_shared<ChildBar>(shared_from_this(), index * kStepUnits, index * kStepUnits + kStepUnits);
  if (!label.empty()) child->SetFixedMessage(label);
  return child;
}

ChildBar::ChildBar(std::shared_ptr<CompositeBar> parent, int low, int high)
    : parent_(std::move(parent)), low_(low), high_(high) {}

void ChildBar::SetRange(int min, int max, const std::wstring& message) {
  minimum_ = min;
  maximum_ = max;
  if (!message.empty() && !fixedMessage_) parent_->SetMessage(message);
}

bool ChildBar::Update(int position) { return parent_->Update(mapProgress(position, minimum_, maximum_, low_, high_)); }

void ChildBar::Finish() { parent_->Update(high_); }

void ChildBar::SetMessage(const std::wstring& message) {
  if (!fixedMessage_) parent_->SetMessage(message);
}

void ChildBar::SetFixedMessage(const std::wstring& message) {
  parent_->SetMessage(message);
  fixedMessage_ = true;
}

}  // namespace tv::gui

std::shared_ptr<tv::gui::CompositeBar> makeCompositeBar(const std::wstring& title, int parts) {
  return std::make_shared<tv::gui::CompositeBar>(title, parts);
}
