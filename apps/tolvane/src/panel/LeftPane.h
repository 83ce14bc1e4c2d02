#pragma once
// The workflow side panel: load and setup buttons, the part and job setup
// values as links that run their commands, and the toolpath list with its
// calculate and clear buttons. It keeps no job data: UpdateSetupSummary and
// UpdateToolpathList rewrite it from the document after every command.

#include <wx/scrolwin.h>

#include <functional>
#include <memory>
#include <string>

class CJob;
class json_value;
class CMachineOp;
class CTolvaneDoc;
class cam_setup;
class wxBoxSizer;
class wxButton;
class wxGridSizer;
class wxHyperlinkCtrl;
class wxListCtrl;
class wxListEvent;
class wxMouseEvent;
class wxStaticText;

class LeftPane : public wxScrolledWindow {
  wxDECLARE_DYNAMIC_CLASS(LeftPane);
  wxDECLARE_EVENT_TABLE();

public:
  LeftPane() { Init(); }
  LeftPane(wxWindow* parent, wxWindowID id = 10000, const wxString& caption = "Left Pane",
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(300, 500),
           long style = wxTAB_TRAVERSAL);
  ~LeftPane() override;
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
              long style);

  void UpdateSetupSummary(CTolvaneDoc* doc);
  void UpdateToolpathList(CTolvaneDoc* doc);
  void MoveToolpath(int dragRow, int dropRow);

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  wxListCtrl* GetToolpathList() const { return toolpathList_; }
  wxButton* GetCalculateButton() const { return calculateButton_; }
  wxButton* GetClearButton() const { return clearButton_; }
  wxHyperlinkCtrl* GetLink(int id) const;

  // Where the panel's actions go: the platform's RunCommand unless replaced
  // (tests record the names instead).
  using CommandRunner = std::function<void(const std::string& name, const json_value& args)>;
  static void SetCommandRunner(CommandRunner runner);

  // The drag steps, public so the list's mouse handling can be driven alone.
  void BeginDrag(int row);
  // The drop with the target row already found.
  void DropOn(int target);

  void OnToolpathActivated(wxListEvent& event);
  void OnToolpathChecked(wxListEvent& event);
  void OnToolpathRightClick(wxListEvent& event);

private:
  void Init();
  void CreateControls();
  void OnSize(wxSizeEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnSetupButton(wxCommandEvent& event);
  void OnHelpButton(wxCommandEvent& event);
  void OnGeometryLink(wxCommandEvent& event);
  void OnBeginDrag(wxListEvent& event);
  void OnDragMotion(wxMouseEvent& event);
  void OnDragEnd(wxMouseEvent& event);
  void SetDragCursor(int cursor);

  wxBoxSizer* mainSizer_ = nullptr;
  wxButton* loadButton_ = nullptr;
  wxButton* setupButton_ = nullptr;
  wxButton* helpButton_ = nullptr;
  wxGridSizer* partSetupSizer_ = nullptr;
  wxHyperlinkCtrl* geometryLink_ = nullptr;
  wxHyperlinkCtrl* materialLink_ = nullptr;
  wxHyperlinkCtrl* stockLink_ = nullptr;
  wxHyperlinkCtrl* programZeroLink_ = nullptr;
  wxHyperlinkCtrl* maxDepthLink_ = nullptr;
  wxHyperlinkCtrl* regionsLink_ = nullptr;
  wxStaticText* supportsLabel_ = nullptr;
  wxHyperlinkCtrl* supportsLink_ = nullptr;
  wxGridSizer* jobSetupSizer_ = nullptr;
  wxStaticText* jobTypeLabel_ = nullptr;
  wxHyperlinkCtrl* jobTypeLink_ = nullptr;
  wxHyperlinkCtrl* toleranceLink_ = nullptr;
  wxStaticText* areaLabel_ = nullptr;
  wxHyperlinkCtrl* areaLink_ = nullptr;
  wxStaticText* marginLabel_ = nullptr;
  wxHyperlinkCtrl* marginLink_ = nullptr;
  wxListCtrl* toolpathList_ = nullptr;
  wxButton* calculateButton_ = nullptr;
  wxButton* clearButton_ = nullptr;
  int dragRow_ = -1;
  int dragCursor_ = -1;
};

// Row lookups over every setup's operations, rows numbered from 0.
std::shared_ptr<CMachineOp> findOperationForRow(CTolvaneDoc* doc, int row);
int findIndexInSetup(CTolvaneDoc* doc, int row);
std::shared_ptr<cam_setup> findSetupForRow(CTolvaneDoc* doc, int row);
// The row a drop at pos (list coordinates) inserts before; -1 on no row.
int getDropTargetRow(wxListCtrl* list, const wxPoint& pos, int dragRow);
// The Program Zero link's text: " (SW Corner, Top Z)" from the job's zero
// modes; for a quick flip job the zero its programs are written for, one line
// per side in setup order where the sides differ.
std::string getProgramZeroDescription(const std::shared_ptr<CJob>& job);
// The link's tip: each quick flip side named with its zero ("Top Setup: (Center
// XY, Top Z)"), one per line; empty for other jobs.
std::string getProgramZeroSides(const std::shared_ptr<CJob>& job);
// "{:0.4f} mm" or the inch value with " in", always with a decimal point.
std::string lengthText(double mm, bool displayMM);
