#pragma once
// Helpers of the toolpath road tests: a document holding a part with a
// fitted stock, the road's layouts loaded, the install root at the shipped
// resources (for the posts), and a clean slate of remembered operations.

#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>

#include "AppFolders.h"
#include "CTolvane.h"
#include "dialogs/CPostList.h"
#include "Preferences.h"
#include "camlib/MachineOp.h"
#include "camlib/Material.h"
#include "camlib/cam_setup.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/str.h"

namespace roadtest {

inline void loadRoadLayouts() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  for (const char* name : {"rough.xrc", "cutout.xrc", "inspect.xrc"})
    wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
}

// The platform's document with sphere_on_plate loaded, a fresh job and stock.
struct RoadDocument {
  // The test runner runs no event loop; without an active one each progress
  // dialog makes a temporary loop of its own, which its deferred destruction
  // later pulls out from under whoever yields next.
  std::unique_ptr<wxEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> activeLoop;
  std::string appDirBefore;
  std::shared_ptr<CTolvaneDoc> doc;

  RoadDocument() {
    wxTheApp->ProcessIdle();  // earlier tests' windows go under their own loops
    loop = std::make_unique<wxEventLoop>();
    activeLoop = std::make_unique<wxEventLoopActivator>(loop.get());
    wxXmlResource::Get()->InitAllHandlers();
    loadRoadLayouts();
    appDirBefore = getAppDir();
    setAppDir(std::string(TV_RESOURCES_DIR) + "/");
    doc = CTolvane::Get()->GetDocumentPtr();
    auto model = std::make_shared<CPolygonModel2>();
    std::wstring error;
    const std::string part = std::string(TV_MODELS_DIR) + "/sphere_on_plate.stl";
    REQUIRE_MESSAGE(loadAsciiStlModel(toWide(part).c_str(), *model, error), toUtf8(error));
    doc->SetJob(makeJob());
    doc->SetMaterial(CMaterial());
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto& settings = getPreferences()->GetDocument();
    settings.RemoveMember("roughDefaults");
    settings.RemoveMember("twoDFinishDefaults");
    setDisplayMM(true);
    // A fresh user's empty tool list: programs number their tools as the
    // list shows them, so tools earlier tests put in it would renumber these.
    CToolLibrary* tools = doc->GetToolLibrary();
    while (tools->GetCount() > 0) tools->RemoveAt(0);
  }
  ~RoadDocument() {
    wxTheApp->ProcessIdle();  // windows destroyed during the test go now
    activeLoop.reset();
    loop.reset();
    setDisplayMM(true);
    setAppDir(appDirBefore);
  }
  std::shared_ptr<CJob> Job() const { return doc->GetJob(); }
  size_t OperationCount(size_t setup = 0) const { return Job()->GetSetup(setup)->GetOperationCount(); }
};

inline void setText(wxWindow* dialog, const char* id, const wxString& text) {
  auto* ctrl = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(wxXmlResource::GetXRCID(id)));
  REQUIRE_MESSAGE(ctrl != nullptr, id);
  ctrl->ChangeValue(text);
}

inline wxString getText(wxWindow* dialog, const char* id) {
  auto* ctrl = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(wxXmlResource::GetXRCID(id)));
  REQUIRE_MESSAGE(ctrl != nullptr, id);
  return ctrl->GetValue();
}

// Presses the dialog's OK button as a person would (its handler validates).
inline void pressOk(wxWindow* dialog) {
  wxWindow* button = dialog->FindWindow(wxID_OK);
  REQUIRE(button != nullptr);
  wxCommandEvent event(wxEVT_BUTTON, wxID_OK);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// The outline made an edge of the document's polygon model, as the outlines
// the picker hands out are: the calculation cuts only outlines that are edges
// of the drawing.
inline CContourRef drawingEdge(CContourRef outline) {
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(CTolvane::Get()->GetDocument()->GetGeometry());
  REQUIRE(model);
  REQUIRE(model->GetObjectCount() > 0);
  auto object = model->GetObject(0);
  auto edges = object->GetEdges();
  if (!edges) {
    edges = newPolygonEdgeList();
    object->SetEdges(edges);
  }
  edges->emplace_back(outline.GetPath());
  outline.SetUuid(edges->back().uuid);
  return outline;
}

// The place in the save dialog's list of the shipped post whose file name
// holds `name`; -1 when there is none.
inline int shippedPostIndex(const wchar_t* name) {
  CPostList posts;
  if (!posts.Load(wxString::FromUTF8(getPostsDir()))) return -1;
  for (size_t i = 0; i < posts.GetEntries().size(); ++i)
    if (posts.GetEntries()[i].path.find(name) != std::wstring::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace roadtest
