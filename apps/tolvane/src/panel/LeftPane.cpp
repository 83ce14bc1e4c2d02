/*
 * Builds the side panel, fills it from the document and turns clicks into named commands. The
 * links and most buttons end in runCommand, which hands a name and optional JSON arguments to a
 * replaceable runner or to the platform; checking a row and dragging one change the operation or
 * its setup directly. List rows are numbered across all setups, so handlers map a row back to its
 * operation, setup or index by walking the job again through forEachRow. A drag keeps its source
 * row in dragRow_ from the list's begin-drag event to the drop, and a rebuild of the list cancels
 * it. A static initializer at the end registers the panel with the main window's hooks.
 */
#include "panel/LeftPane.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "MainFrameHooks.h"
#include "camlib/MachineOp.h"
#include "camlib/Material.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/json.h"

namespace {
// Window ids of the panel's controls. GetLink finds a link by these values, so a caller that
// passes a number depends on them staying as they are.
enum {
  ID_LOAD = 10001,
  ID_SETUP = 10002,
  ID_HELP = 10003,
  ID_AREA = 10004,
  ID_GEOMETRY = 10005,
  ID_MATERIAL = 10006,
  ID_STOCK = 10007,
  ID_PROGRAM_ZERO = 10008,
  ID_MAX_DEPTH = 10009,
  ID_JOB_TYPE = 10010,
  ID_TOLERANCE = 10011,
  ID_MARGIN = 10012,
  ID_REGIONS = 10013,
  ID_SUPPORTS = 10014,
  ID_CALCULATE = 10016,
  ID_CLEAR = 10017,
  ID_LIST = 10018,
};

// One runner shared by every LeftPane, held in a function static so that it exists on first use.
// It starts empty, which runCommand takes to mean the platform.
LeftPane::CommandRunner& commandRunner() {
  static LeftPane::CommandRunner runner;
  return runner;
}

void runCommand(const char* name, const json_value& args = json_value()) {
  if (commandRunner())
    commandRunner()(name, args);
  else
    getPlatform()->RunCommand(name, args);
}

// Commands that act on one operation get it by UUID under this key, not by list row, since row
// numbers shift when operations are moved or deleted.
json_value uuidArgs(const std::string& uuid) {
  json_value args = json_value::MakeObject();
  args["UUID"].SetString(uuid);
  return args;
}

void bindCommandLink(wxHyperlinkCtrl* link, const char* command) {
  // The handler does not call Skip, so the event counts as handled and wxWidgets does not go on to
  // open the link's empty address in a browser. The command pointer is kept by the lambda, so it
  // must outlive the link; the callers pass string literals.
  link->Bind(wxEVT_HYPERLINK, [command](wxHyperlinkEvent&) { runCommand(command); });
}

// Headings in bold: the default GUI font, two points larger.
wxFont headingFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  return font;
}

std::string countText(int count) {
  // A count of 3 gives "3 Defined"; zero gives "Edit", so the link still has text to click.
  if (count > 0) return fmt::format("{} ", count) + _("Defined").utf8_string();
  return _("Edit").utf8_string();
}

// Every operation of every setup, in row order.
template <class F>
void forEachRow(CTolvaneDoc* doc, F f) {
  // Calls f(row, setup, op, index) until f returns true. The row runs on across setups while the
  // index restarts in each: with setups of 2 and 3 operations, row 3 is index 1 of the second
  // setup. Without a document or job f is not called, so the lookups built on this keep their "not
  // found" value.
  if (!doc || !doc->GetJob()) return;
  int row = 0;
  for (const auto& setup : doc->GetJob()->GetSetups()) {
    int index = 0;
    for (const auto& op : setup->GetOperations()) {
      if (f(row, setup, op, index)) return;
      ++row;
      ++index;
    }
  }
}
}  // namespace

std::string lengthText(double mm, bool displayMM) {
  // A length of 12.7 gives "12.7000 mm", or 12.7 / 25.4 = "0.5000 in".
  std::string text = fmt::format("{:0.4f} {}", displayMM ? mm : mm / 25.4, displayMM ? "mm" : "in");
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

namespace {

// " (SW Corner, Top Z)" for modes per axis (0 low side, 1 high side, 2 centre),
// "Edit" when any axis has no name.
std::string zeroModesText(int x, int y, int z) {
  // Modes count low, high, centre, but the table runs low, centre, high, so modes 1 and 2 swap
  // places; any other value gives -1 and ends as "Edit". The first table index is X and the second
  // Y: x = 1, y = 2, z = 1 looks up names[2][1] and gives " (Center Right, Top Z)".
  auto column = [](int mode) { return mode == 0 ? 0 : mode == 2 ? 1 : mode == 1 ? 2 : -1; };
  static const char* const names[3][3] = {{"SW Corner", "Center Left", "NW Corner"},
                                          {"Center Front", "Center XY", "Center Back"},
                                          {"SE Corner", "Center Right", "NE Corner"}};
  const int cx = column(x), cy = column(y);
  const char* zName = z == 0 ? "Bottom Z" : z == 2 ? "Middle Z" : z == 1 ? "Top Z" : nullptr;
  if (cx < 0 || cy < 0 || !zName) return _("Edit").utf8_string();
  return " (" + wxGetTranslation(names[cx][cy]).utf8_string() + ", " + wxGetTranslation(zName).utf8_string() + ")";
}

// Where a setup's program zero sits on its stock, as seen by the machine for
// that side: the frame's origin against the stock's bounds in the frame. With
// cutCorner, X and Y are read against the block the reference edges cut, which
// is centred on the stock (where the edges leave strips below them the stock
// is wider): the block through the origin about the stock's centre.
std::string setupZeroText(const cam_setup& setup, bool cutCorner = false) {
  const auto stock = setup.GetStock();
  if (!stock) return _("Edit").utf8_string();
  // In the setup's own frame the program zero is the origin, so a box side at coordinate 0 is a
  // side the zero lies on.
  Box3 box = stock->GetBoundsInFrame(setup.GetFrame().GetTransform());
  if (cutCorner) {
    // The block is mirrored about the stock's centre with one side on the origin. Stock from -5 to
    // 105 in X has its centre at 50, so the block runs from 0 to 100 and the zero reads as its low
    // side, where the raw bounds would match no side.
    const Point centre = (box.min + box.max) / 2;
    const double halfX = std::fabs(centre.x), halfY = std::fabs(centre.y);
    // Holds only while the origin lies within the stock in both X and Y; otherwise the block would
    // be larger than the stock, and the plain bounds are used.
    if (halfX <= (box.max.x - box.min.x) / 2 && halfY <= (box.max.y - box.min.y) / 2) {
      box.min.x = centre.x - halfX, box.max.x = centre.x + halfX;
      box.min.y = centre.y - halfY, box.max.y = centre.y + halfY;
    }
  }
  auto mode = [](double lo, double hi) {
    // The tolerance grows with the stock, to absorb rounding from the frame's transform: 1e-6 for
    // sizes up to 1, 1e-4 for a size of 100.
    const double near = 1e-6 * std::max(1.0, hi - lo);
    // The result uses the mode numbers zeroModesText expects. The low side is tested first, so it
    // wins where several match on a very thin box; 3 means the origin is at none of the named
    // places and turns the whole text into "Edit".
    if (std::fabs(lo) <= near) return 0;
    if (std::fabs(hi) <= near) return 1;
    if (std::fabs((lo + hi) / 2) <= near) return 2;
    return 3;
  };
  return zeroModesText(mode(box.min.x, box.max.x), mode(box.min.y, box.max.y), mode(box.min.z, box.max.z));
}

// Each side of a quick flip job with the zero its program is written for (the
// layout places them; the job's modes play no part); empty for other jobs.
std::vector<std::pair<std::string, std::string>> quickFlipZeros(const std::shared_ptr<CJob>& job) {
  std::vector<std::pair<std::string, std::string>> sides;
  if (!job->IsQuickFlip()) return sides;
  // The second side's zero is the corner the reference edges cut.
  bool first = true;
  for (const auto& setup : job->GetSetups()) {
    sides.emplace_back(wxString(setup->GetDescription()).utf8_string(), setupZeroText(*setup, !first));
    first = false;
  }
  return sides;
}

}  // namespace

std::string getProgramZeroDescription(const std::shared_ptr<CJob>& job) {
  // The job must not be null. An empty result means a job that is not a quick flip, or a quick
  // flip without setups, and both fall back to the job's own zero modes.
  const auto sides = quickFlipZeros(job);
  if (sides.empty()) {
    int x = 0, y = 0, z = 0;
    job->GetProgramZeroModes(x, y, z);
    return zeroModesText(x, y, z);
  }
  // One line per side, in setup order, where the sides differ.
  const bool allAlike = std::all_of(sides.begin(), sides.end(),
                                    [&](const auto& side) { return side.second == sides[0].second; });
  // Sides that share the same zero are shown once, without repeating the line.
  if (allAlike) return sides[0].second;
  std::string text;
  for (const auto& side : sides) text += (text.empty() ? "" : "\n") + side.second;
  return text;
}

std::string getProgramZeroSides(const std::shared_ptr<CJob>& job) {
  std::string text;
  // The zero's text starts with its own space, so a side reads "Top Setup: (Center XY, Top Z)"
  // with only a colon added here.
  for (const auto& side : quickFlipZeros(job)) text += (text.empty() ? "" : "\n") + side.first + ":" + side.second;
  return text;
}

std::shared_ptr<CMachineOp> findOperationForRow(CTolvaneDoc* doc, int row) {
  // Stays null when the row is negative or past the last operation. The callback returns true at
  // the match to end the walk.
  std::shared_ptr<CMachineOp> found;
  forEachRow(doc, [&](int r, const std::shared_ptr<cam_setup>&, const std::shared_ptr<CMachineOp>& op, int) {
    if (r != row) return false;
    found = op;
    return true;
  });
  return found;
}

int findIndexInSetup(CTolvaneDoc* doc, int row) {
  // -1 when no operation has that row. The index counts within the operation's own setup, which is
  // what MoveOperation works with.
  int found = -1;
  forEachRow(doc, [&](int r, const std::shared_ptr<cam_setup>&, const std::shared_ptr<CMachineOp>&, int index) {
    if (r != row) return false;
    found = index;
    return true;
  });
  return found;
}

std::shared_ptr<cam_setup> findSetupForRow(CTolvaneDoc* doc, int row) {
  // Null when no operation has that row; MoveToolpath relies on this to ignore a stale or bad row.
  std::shared_ptr<cam_setup> found;
  forEachRow(doc, [&](int r, const std::shared_ptr<cam_setup>& setup, const std::shared_ptr<CMachineOp>&, int) {
    if (r != row) return false;
    found = setup;
    return true;
  });
  return found;
}

int getDropTargetRow(wxListCtrl* list, const wxPoint& pos, int dragRow) {
  int flags = 0;
  const long hit = list->HitTest(pos, flags);
  spdlog::info("Hit Index: {}, Flags: {}, Y: {}", hit, flags, pos.y);
  if (hit == -1) return -1;
  wxRect rect;
  list->GetItemRect(hit, rect);
  int target = static_cast<int>(hit);
  // The lower half of a row means "after it", expressed as before the next one. For row 2 at y 40
  // with height 20, y 45 gives 2 and y 55 gives 3; below the middle of the last row the result
  // equals the row count. The dragged row itself gives its own number in both halves, so callers
  // can recognise a drop in place.
  if (pos.y > rect.y + rect.height / 2 && hit != dragRow) target = static_cast<int>(hit) + 1;
  spdlog::info("Target: {}", target);
  return target;
}

wxIMPLEMENT_DYNAMIC_CLASS(LeftPane, wxPanel);
wxBEGIN_EVENT_TABLE(LeftPane, wxScrolledWindow)
wxEND_EVENT_TABLE()

LeftPane::LeftPane(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style) {
  // Init has to run before Create, since it sets to null the pointers that Create fills in.
  Init();
  Create(parent, id, caption, pos, size, style);
  // The bindings come after Create because they dereference the controls it makes.
  Bind(wxEVT_SIZE, &LeftPane::OnSize, this);
  loadButton_->Bind(wxEVT_BUTTON, &LeftPane::OnLoad, this);
  setupButton_->Bind(wxEVT_BUTTON, &LeftPane::OnSetupButton, this);
  helpButton_->Bind(wxEVT_BUTTON, &LeftPane::OnHelpButton, this);
  toolpathList_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &LeftPane::OnToolpathRightClick, this);
  toolpathList_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &LeftPane::OnToolpathActivated, this);
  toolpathList_->Bind(wxEVT_LIST_ITEM_CHECKED, &LeftPane::OnToolpathChecked, this);
  toolpathList_->Bind(wxEVT_LIST_ITEM_UNCHECKED, &LeftPane::OnToolpathChecked, this);
  toolpathList_->Bind(wxEVT_LIST_BEGIN_DRAG, &LeftPane::OnBeginDrag, this);
  toolpathList_->Bind(wxEVT_MOTION, &LeftPane::OnDragMotion, this);
  toolpathList_->Bind(wxEVT_LEFT_UP, &LeftPane::OnDragEnd, this);
  geometryLink_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& e) { OnGeometryLink(e); });
  bindCommandLink(materialLink_, "selectmaterial");
  bindCommandLink(stockLink_, "definestock2");
  bindCommandLink(programZeroLink_, "SetProgramZero3a");
  bindCommandLink(maxDepthLink_, "setmaxdepth");
  bindCommandLink(regionsLink_, "DefineBoundary");
  bindCommandLink(supportsLink_, "MoveSupports");
  bindCommandLink(jobTypeLink_, "SetJobType");
  bindCommandLink(toleranceLink_, "settolerance");
  bindCommandLink(areaLink_, "SetAreaToMachine");
  bindCommandLink(marginLink_, "setmachiningmargin");
  calculateButton_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { runCommand("InspectToolpath"); });
  clearButton_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { runCommand("DeleteToolpath"); });

  // Scrolls vertically only, with the bar always present so the width does not jump as the content
  // grows. FitInside takes the scrollable size from the sizer, and a rate of 1 makes each scroll
  // step one pixel.
  EnableScrolling(false, true);
  ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_ALWAYS);
  mainSizer_->FitInside(this);
  SetScrollRate(1, 1);
}

LeftPane::~LeftPane() = default;

void LeftPane::Init() {
  mainSizer_ = nullptr;
  loadButton_ = setupButton_ = helpButton_ = nullptr;
  partSetupSizer_ = jobSetupSizer_ = nullptr;
  geometryLink_ = materialLink_ = stockLink_ = programZeroLink_ = maxDepthLink_ = regionsLink_ = nullptr;
  supportsLabel_ = jobTypeLabel_ = areaLabel_ = marginLabel_ = nullptr;
  supportsLink_ = jobTypeLink_ = toleranceLink_ = areaLink_ = marginLink_ = nullptr;
  toolpathList_ = nullptr;
  calculateButton_ = clearButton_ = nullptr;
  dragRow_ = -1;
  dragCursor_ = -1;
}

bool LeftPane::Create(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos, const wxSize& size,
                      long style) {
  // The window itself must exist before CreateControls can give it children. The caption is not
  // used.
  wxScrolledWindow::Create(parent, id, pos, size, style, "panel");
  CreateControls();
  Centre(wxBOTH);
  return true;
}

void LeftPane::CreateControls() {
  mainSizer_ = new wxBoxSizer(wxVERTICAL);
  // The panel owns the sizer from here on, and as parent it destroys the controls, so the member
  // pointers are plain observers and the destructor has nothing to release.
  SetSizer(mainSizer_);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  mainSizer_->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
  loadButton_ = new wxButton(this, ID_LOAD, _("Load"));
  setupButton_ = new wxButton(this, ID_SETUP, _("Setup"));
  helpButton_ = new wxButton(this, ID_HELP, _("Help"));
  for (wxButton* b : {loadButton_, setupButton_, helpButton_})
    buttons->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(3));

  auto spacer = [this]() {
    mainSizer_->Add(FromDIP(3), FromDIP(5), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(3));
  };
  auto heading = [this](const wxString& text) {
    auto* label = new wxStaticText(this, wxID_STATIC, text);
    label->SetFont(headingFont());
    mainSizer_->Add(label, 0, wxALL, FromDIP(3));
  };
  // Adds a label and its link as one row of a two-column grid and returns the link. labelOut is
  // passed for rows whose label is shown and hidden later. With reserve, a hidden row keeps its
  // cells so the grid does not shift when it comes and goes.
  auto row = [this](wxGridSizer* grid, const wxString& text, int id, wxStaticText** labelOut, bool reserve) {
    auto* label = new wxStaticText(this, wxID_STATIC, text);
    const int keep = reserve ? wxRESERVE_SPACE_EVEN_IF_HIDDEN : 0;
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL | keep, FromDIP(3));
    // The value appears with the first summary; until then the link is
    // hidden and blank (the toolkit makes no link without any text, so it is
    // created with a space).
    auto* link = new wxHyperlinkCtrl;
    link->Hide();
    link->Create(this, id, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxHL_ALIGN_RIGHT);
    link->SetLabel(wxEmptyString);
    // The native link shows its address as a tooltip when it has no tip of
    // its own; these links have no address, so that tip would be an empty
    // box. Only a tip set later (SetToolTip) shows.
    gtk_widget_set_has_tooltip(link->GetHandle(), FALSE);
    grid->Add(link, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxALL | keep, FromDIP(3));
    if (labelOut) *labelOut = label;
    return link;
  };

  spacer();
  heading(_("Part Setup"));
  partSetupSizer_ = new wxGridSizer(0, 2, 0, 0);
  mainSizer_->Add(partSetupSizer_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  geometryLink_ = row(partSetupSizer_, _("Rotate / Scale"), ID_GEOMETRY, nullptr, false);
  materialLink_ = row(partSetupSizer_, _("Material"), ID_MATERIAL, nullptr, false);
  stockLink_ = row(partSetupSizer_, _("Stock"), ID_STOCK, nullptr, false);
  programZeroLink_ = row(partSetupSizer_, _("Program Zero"), ID_PROGRAM_ZERO, nullptr, false);
  maxDepthLink_ = row(partSetupSizer_, _("Max Depth"), ID_MAX_DEPTH, nullptr, false);
  regionsLink_ = row(partSetupSizer_, _("Machine Regions"), ID_REGIONS, nullptr, false);
  supportsLink_ = row(partSetupSizer_, _("Supports"), ID_SUPPORTS, &supportsLabel_, false);

  spacer();
  heading(_("Job Setup"));
  jobSetupSizer_ = new wxGridSizer(0, 2, 0, 0);
  mainSizer_->Add(jobSetupSizer_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  jobTypeLink_ = row(jobSetupSizer_, _("Job Type"), ID_JOB_TYPE, &jobTypeLabel_, false);
  toleranceLink_ = row(jobSetupSizer_, _("Tolerance:"), ID_TOLERANCE, nullptr, false);
  areaLink_ = row(jobSetupSizer_, _("Area to Machine"), ID_AREA, &areaLabel_, false);
  // Reserved because this row is hidden and shown as the area to machine switches between the
  // whole stock and the geometry only.
  marginLink_ = row(jobSetupSizer_, _("Distance Around Geometry"), ID_MARGIN, &marginLabel_, true);

  spacer();
  // The list takes the height the panel has left, so its rows show whole
  // down to the buttons; the panel scrolls below the list's least height.
  toolpathList_ = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(-1, FromDIP(80)),
                                 wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
  mainSizer_->Add(toolpathList_, 1, wxEXPAND | wxALL, FromDIP(3));
  calculateButton_ = new wxButton(this, ID_CALCULATE, "       " + _("Calculate Toolpaths") + "       ");
  mainSizer_->Add(calculateButton_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN,
                  FromDIP(3));
  clearButton_ = new wxButton(this, ID_CLEAR, _("Clear All Toolpaths"));
  mainSizer_->Add(clearButton_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN,
                  FromDIP(3));
}

// Replaces the runner for all panels; an empty runner restores the platform's RunCommand.
void LeftPane::SetCommandRunner(CommandRunner runner) { commandRunner() = std::move(runner); }

// Null when no child has the id, or when the child is not a link, as with ID_LOAD.
wxHyperlinkCtrl* LeftPane::GetLink(int id) const { return dynamic_cast<wxHyperlinkCtrl*>(FindWindow(id)); }

// Skip lets the base classes do their own size handling.
void LeftPane::OnSize(wxSizeEvent& event) { event.Skip(); }

void LeftPane::OnLoad(wxCommandEvent&) { runCommand("Open"); }

void LeftPane::OnSetupButton(wxCommandEvent&) {
  wxMenu menu;
  menu.Append(10000, _("List Tools"), wxEmptyString);
  menu.Append(10001, _("Set Machine"), wxEmptyString);
  // 10001 is also the Load button's id, but there is no clash: the handlers are bound to this menu
  // object and answer menu events only. The menu can live on the stack because PopupMenu returns
  // only once it is closed.
  menu.Bind(wxEVT_MENU, [](wxCommandEvent&) { runCommand("ListTools"); }, 10000);
  menu.Bind(wxEVT_MENU, [](wxCommandEvent&) { runCommand("selectmachine"); }, 10001);
  PopupMenu(&menu);
}

void LeftPane::OnHelpButton(wxCommandEvent&) {
  wxMenu menu;
  menu.Append(10001, _("Getting Started"), wxEmptyString);
  menu.Bind(
      wxEVT_MENU,
      [](wxCommandEvent&) {
        // The main window's own "Getting Started" menu action.
        if (CMainFrame* frame = getMainFrame()) {
          // Sends the main window the same event its own menu entry would, so both ways in share
          // one handler. Without a main window nothing happens.
          wxCommandEvent menuEvent(wxEVT_MENU, ID_GETTING_STARTED);
          frame->GetEventHandler()->ProcessEvent(menuEvent);
        }
      },
      10001);
  PopupMenu(&menu);
}

void LeftPane::OnGeometryLink(wxCommandEvent&) {
  wxMenu menu;
  menu.Append(10000, _("Scale Geometry"), wxEmptyString);
  menu.Append(10001, _("Rotate Geometry"), wxEmptyString);
  menu.Bind(wxEVT_MENU, [](wxCommandEvent&) { runCommand("ScaleGeometry"); }, 10000);
  menu.Bind(wxEVT_MENU, [](wxCommandEvent&) { runCommand("RotateGeometry"); }, 10001);
  PopupMenu(&menu);
}

void LeftPane::UpdateSetupSummary(CTolvaneDoc* doc) {
  // Without a document or job the panel keeps whatever it showed before.
  if (!doc || !doc->GetJob()) return;
  // The rows for supports, job type and margin are left out here because their visibility depends
  // on the document and is set below.
  for (wxHyperlinkCtrl* link : {geometryLink_, materialLink_, stockLink_, programZeroLink_, maxDepthLink_,
                                regionsLink_, toleranceLink_, areaLink_})
    link->Show();
  const bool mm = getPlatform()->GetDisplayMM();
  auto job = doc->GetJob();
  geometryLink_->SetLabelText(_("Edit"));
  const CMaterial material = doc->GetMaterial();
  // SetLabelText shows the text literally, so an ampersand in a material name is not taken as a
  // mnemonic marker.
  materialLink_->SetLabelText(wxString::FromUTF8(material.group + " - " + material.name));
  stockLink_->SetLabelText(_("Edit"));
  programZeroLink_->SetLabel(wxString::FromUTF8(getProgramZeroDescription(job)));
  programZeroLink_->SetToolTip(wxString::FromUTF8(getProgramZeroSides(job)));
  maxDepthLink_->SetLabelText(wxString::FromUTF8(lengthText(job->GetMaxDepth(), mm)));
  // Counts boundaries and exclusions together: 2 boundaries and 1 exclusion read "3 Defined".
  const int regions =
      static_cast<int>(job->GetBoundaryPolylines().size() + job->GetExclusionPolylines().size());
  regionsLink_->SetLabelText(wxString::FromUTF8(countText(regions)));
  // The cast gives null when the geometry is not a CPolygonModel2 or there is none. The supports
  // and job type rows are then hidden, label and link together.
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  if (model) supportsLink_->SetLabelText(wxString::FromUTF8(countText(model->GetSupportCount())));
  supportsLink_->Show(model != nullptr);
  supportsLabel_->Show(model != nullptr);
  // Quick flip is what remains once three-axis and flip are ruled out, so a further job type would
  // need its own test here.
  jobTypeLink_->SetLabelText(job->IsThreeAxis() ? _("3-Axis") : job->IsFlip() ? _("Flip Job") : _("Quick Flip Job"));
  jobTypeLink_->Show(model != nullptr);
  jobTypeLabel_->Show(model != nullptr);
  toleranceLink_->SetLabelText(wxString::FromUTF8(lengthText(job->GetTolerance(), mm)));
  const bool whole = job->GetMachineEntireStock();
  areaLink_->SetLabel(whole ? _("Whole Stock") : _("Geometry Only"));
  // A margin around the geometry has no meaning when the entire stock is machined.
  marginLabel_->Show(!whole);
  marginLink_->Show(!whole);
  marginLink_->SetLabelText(wxString::FromUTF8(lengthText(job->GetMachineMargin(), mm)));
  // Labels have changed width and rows may have come or gone, so both grids are laid out again
  // before the panel.
  jobSetupSizer_->Layout();
  partSetupSizer_->Layout();
  Layout();
  Refresh(true);
}

void LeftPane::UpdateToolpathList(CTolvaneDoc* doc) {
  // Rows are about to be renumbered, so a drag in progress would point at the wrong operation.
  dragRow_ = -1;
  // ClearAll removes the columns as well as the rows, which is why the column is inserted again on
  // each update.
  toolpathList_->ClearAll();
  toolpathList_->EnableCheckBoxes(true);
  toolpathList_->InsertColumn(0, _("Toolpath"), wxLIST_FORMAT_LEFT);
  toolpathList_->SetColumnWidth(0, wxLIST_AUTOSIZE);
  int rows = 0;
  bool anyDirty = false;
  forEachRow(doc, [&](int row, const std::shared_ptr<cam_setup>& setup, const std::shared_ptr<CMachineOp>& op, int) {
    wxListItem item;
    item.SetId(row);
    item.SetText(" [" + wxString(setup->GetDescription()) + "]   " + wxString(op->GetDescription()));
    item.SetData(static_cast<long>(row));
    const long at = toolpathList_->InsertItem(item);
    // Checking an item can raise the event OnToolpathChecked handles; it finds the operation
    // already in that state and changes nothing.
    toolpathList_->CheckItem(at, op->IsEnabled());
    rows = row + 1;
    if (op->IsDirty()) anyDirty = true;
    // false keeps the walk going, so every operation gets a row and row numbers match those of the
    // find functions.
    return false;
  });
  // Autosizing measures the rows present, so it is repeated now that they are in.
  toolpathList_->SetColumnWidth(0, wxLIST_AUTOSIZE);
  // With no operations, or no document, both buttons disappear; the sizer keeps their space, so
  // the list does not change height.
  calculateButton_->Show(rows > 0);
  clearButton_->Show(rows > 0);
  // One dirty operation is enough for "Calculate Toolpaths". Only the label changes: the button
  // runs the same command either way.
  calculateButton_->SetLabel(anyDirty ? _("Calculate Toolpaths") : _("Show Toolpaths"));
  calculateButton_->SetSize(calculateButton_->GetBestSize());
  Layout();
  Refresh(true);
}

void LeftPane::OnToolpathActivated(wxListEvent& event) {
  // Looks the row up in the current document, not in stored pointers. A row that no longer exists
  // is passed on unhandled.
  auto op = findOperationForRow(getPlatform()->GetDocument(), static_cast<int>(event.GetIndex()));
  if (!op) {
    event.Skip();
    return;
  }
  runCommand("EditToolpath", uuidArgs(op->GetUuid()));
}

void LeftPane::OnToolpathChecked(wxListEvent& event) {
  const long row = event.GetIndex();
  const bool checked = toolpathList_->IsItemChecked(row);
  auto op = findOperationForRow(getPlatform()->GetDocument(), static_cast<int>(row));
  if (!op) {
    event.Skip();
    return;
  }
  // Sets the state only when it differs, so filling the list does not write back to the
  // operations.
  if (op->IsEnabled() != checked) op->SetEnabled(checked);
}

void LeftPane::OnToolpathRightClick(wxListEvent& event) {
  const long row = event.GetIndex();
  if (row == -1) {
    event.Skip();
    return;
  }
  auto op = findOperationForRow(getPlatform()->GetDocument(), static_cast<int>(row));
  if (!op) {
    event.Skip();
    return;
  }
  // The menu handler captures the UUID, so the deletion hits the clicked operation whatever
  // happens to the row numbers.
  const std::string uuid = op->GetUuid();
  wxMenu menu;
  menu.Append(10000, _("Delete"), wxEmptyString);
  menu.Bind(wxEVT_MENU, [uuid](wxCommandEvent&) { runCommand("DeleteToolpath", uuidArgs(uuid)); }, 10000);
  PopupMenu(&menu);
  event.Skip();
}

// dragRow_ of 0 or more means a drag is on. Resetting dragCursor_ makes the first motion set a
// cursor.
void LeftPane::BeginDrag(int row) {
  dragRow_ = row;
  dragCursor_ = -1;
}

void LeftPane::OnBeginDrag(wxListEvent& event) { BeginDrag(static_cast<int>(event.GetIndex())); }

void LeftPane::SetDragCursor(int cursor) {
  // Motion events come in quickly; the cursor is set only when it changes.
  if (dragCursor_ == cursor) return;
  SetCursor(wxCursor(static_cast<wxStockCursor>(cursor)));
  dragCursor_ = cursor;
}

void LeftPane::OnDragMotion(wxMouseEvent& event) {
  if (dragRow_ < 0) {
    event.Skip();
    return;
  }
  if (event.Dragging()) {
    const int target = getDropTargetRow(toolpathList_, event.GetPosition(), dragRow_);
    // "No entry" appears over the dragged row itself and where there is no row. The hand does not
    // promise a move: a drop into another setup is still refused in MoveToolpath.
    SetDragCursor(target == dragRow_ || target == -1 ? wxCURSOR_NO_ENTRY : wxCURSOR_HAND);
    return;
  }
  // Motion without a pressed button means the release was not seen here, so the drag is dropped
  // without moving anything.
  dragRow_ = -1;
  event.Skip();
}

void LeftPane::DropOn(int target) {
  if (dragRow_ >= 0) {
    const int count = toolpathList_->GetItemCount();
    // The last row dropped on itself or below it is already in place.
    if (dragRow_ >= count - 1 && target >= dragRow_) {
      spdlog::info("Last -> Last");
    } else if (target == dragRow_) {
      spdlog::info("SAME");
    } else {
      spdlog::info("Move {} -> {}", dragRow_, target);
      // A target of -1 is harmless: the offset is then -1 - dragRow, and as the index in the setup
      // is at most dragRow, the new index is negative and MoveToolpath refuses it. dragRow_ is
      // passed by value, so the list rebuild that resets it does not disturb the move.
      MoveToolpath(dragRow_, target);
    }
  }
  SetCursor(wxCursor(wxCURSOR_ARROW));
  dragRow_ = -1;
  dragCursor_ = -1;
}

void LeftPane::OnDragEnd(wxMouseEvent& event) {
  // Skip follows in either case, so the list still sees the button release.
  if (dragRow_ >= 0) DropOn(getDropTargetRow(toolpathList_, event.GetPosition(), dragRow_));
  event.Skip();
}

void LeftPane::MoveToolpath(int dragRow, int dropRow) {
  // dropRow is the row to insert before, so a difference of 0 or 1 leaves the order as it is:
  // before itself, or before the row that already follows.
  const int d = dropRow - dragRow;
  if (d == 0 || d == 1) return;
  CTolvaneDoc* doc = getPlatform()->GetDocument();
  auto setup = findSetupForRow(doc, dragRow);
  if (!setup) return;
  const int i = findIndexInSetup(doc, dragRow);
  const int n = static_cast<int>(setup->GetOperationCount());
  // Applying the row offset to the index keeps the move inside one setup. With setups of 2 and 3
  // operations, row 3 has index 1: dropped at row 5 it goes to 3, the end of its setup, while row
  // 1 would give -1 and is refused. i + d == n is allowed, as it means after the last operation.
  if (i + d >= 0 && i + d <= n) {
    setup->MoveOperation(i, i + d);
    UpdateToolpathList(doc);
  }
}

wxBitmap LeftPane::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon LeftPane::GetIconResource(const wxString&) { return wxNullIcon; }

// The main window builds and refreshes the panel through its hooks.
namespace {
// Runs during static initialization, so the hooks are set before the main window asks for a panel.
// The constant exists only to trigger this.
const bool leftPaneHooksInstalled = [] {
  MainFrameHooks& hooks = mainFrameHooks();
  hooks.createLeftPane = [](wxWindow* parent) -> wxWindow* {
    return new LeftPane(parent, 10000, "Left Pane", wxDefaultPosition, wxSize(300, 500), wxTAB_TRAVERSAL);
  };
  hooks.updateSetupPanel = [](wxWindow* pane) {
    // The hook receives a plain window; the cast skips null and any window that is not a LeftPane.
    if (auto* p = dynamic_cast<LeftPane*>(pane)) p->UpdateSetupSummary(getPlatform()->GetDocument());
  };
  hooks.updateToolpathList = [](wxWindow* pane) {
    if (auto* p = dynamic_cast<LeftPane*>(pane)) p->UpdateToolpathList(getPlatform()->GetDocument());
  };
  return true;
}();
}  // namespace
