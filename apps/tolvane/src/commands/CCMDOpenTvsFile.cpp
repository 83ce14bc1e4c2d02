// "open_tvs_file": opens a project file (OBJ-style text). Every group with
// triangles becomes one mesh object, taken in millimetres as it stands; its
// polylines become the object's chains. A file without triangles changes
// nothing.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "MainFrame.h"
#include "Preferences.h"
#include "camlib/EventWatcher.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/ProjectFileReader.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

// The group's triangles, unit normals from the corners in double precision
// (zero for a triangle in a line), and its polylines split into closed loops
// and open chains. Indices were checked by the reader.
std::shared_ptr<tvPolygonObject> groupObject(const CObjReader& reader, const ObjGroup& group) {
  if (group.faces.empty()) return nullptr;
  const std::vector<Point>& v = reader.vertices;
  std::vector<CFace2> faces;
  faces.reserve(group.faces.size());
  for (const ObjFace& f : group.faces) {
    const Point& a = v[static_cast<size_t>(f.v0)];
    const Point& b = v[static_cast<size_t>(f.v1)];
    const Point& c = v[static_cast<size_t>(f.v2)];
    Point n = (c - b).Cross(a - b);
    const double length = n.Length();
    if (length != 0) n = n * (1.0 / length);
    faces.emplace_back(a, b, c, n);
  }
  std::vector<CPolylinef> open, closed;
  for (const std::vector<int>& indices : group.polylines) {
    if (indices.empty()) continue;
    CPolylinef line;
    line.Reserve(static_cast<int>(indices.size()));
    for (int i : indices) line.Add(Pointf(v[static_cast<size_t>(i)]));
    (indices.front() == indices.back() ? closed : open).push_back(std::move(line));
  }
  return makePolygonObject(tvPolygonObject::kPlain, faces, open, closed);
}

class CCMDOpenTvsFile : public CCAMCommand {
public:
  CCMDOpenTvsFile() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    std::wstring path;
    args.Find("filename").GetWString(path);
    if (path.empty()) {
      path = selectFileToOpen(_("TVS files (*.tvs)|") + bothCasePatterns("*.tvs")).ToStdWstring();
      if (path.empty()) return false;
      if (!confirmCloseJob(platform, doc)) return false;
    }
    CObjReader reader;
    auto model = std::make_shared<CPolygonModel2>();
    if (reader.Read(toUtf8(path))) {
      for (const ObjGroup& group : reader.groups)
        if (auto object = groupObject(reader, group)) model->AddObject(object);
    }
    bool loaded = !model->IsEmpty();
    if (loaded) {
      notifyDocumentLoaded();
      std::shared_ptr<CTolvaneDoc> shared = doc->shared_from_this();
      setDocumentGeometry(shared, model);
      resetJobForGeometry(shared, getRetractHeightPreference());
      finishDocumentLoad(path);
      json_value orientArgs = json_value::MakeObject();
      orientArgs["fileUnitsFixed"].SetBool(true);
      platform->QueueCommand("orientgeometry", orientArgs);
    } else {
      // Unreadable, or no group with a triangle: say so; the model stays.
      platform->ShowError(
          (_("Error loading project file.") + "\n" + _("The file contained no geometry"))
              .ToStdWstring());
    }
    if (CMainFrame* frame = getMainFrame()) frame->FitToWindow();
    return loaded;
  }
  const char* GetName() override { return "open_tvs_file"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDOpenTvsFile theOpenTvsFileCommand;

}  // namespace
