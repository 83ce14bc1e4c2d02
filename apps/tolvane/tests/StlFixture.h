#pragma once
// Test helpers for the open and job-setup tests: binary STL bytes of a box,
// temporary files, and draining the platform's command queue.

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <functional>

#include "CTolvane.h"
#include "WindowShot.h"
#include "commands/CCMDOrientGeometry.h"
#include "dialogs/OrientDialog.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/Primitives.h"
#include "camlib/Geometry.h"

namespace stlfixture {

inline std::string binaryStl(const std::vector<CFace2>& faces, uint32_t declared) {
  std::string out(80, 'B');
  out[0] = static_cast<char>(0xC8);  // a byte above 127: never taken for text
  out.append(reinterpret_cast<const char*>(&declared), 4);
  for (const CFace2& f : faces) {
    const float v[12] = {f.normal.x, f.normal.y, f.normal.z, f.p1.x, f.p1.y, f.p1.z,
                         f.p2.x,     f.p2.y,     f.p2.z,     f.p3.x, f.p3.y, f.p3.z};
    out.append(reinterpret_cast<const char*>(v), sizeof(v));
    out.append(2, '\0');
  }
  return out;
}

// The 12 outward faces of the box lo..hi.
inline std::vector<CFace2> boxFaces(const Point& lo, const Point& hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<CFace2> faces;
  for (const auto& q : quads) {
    Point n = (c[q[1]] - c[q[0]]).Cross(c[q[2]] - c[q[0]]);
    n.MakeUnit();
    faces.emplace_back(c[q[0]], c[q[1]], c[q[2]], n);
    faces.emplace_back(c[q[0]], c[q[2]], c[q[3]], n);
  }
  return faces;
}

inline std::string boxStl(double x, double y, double z) {
  const auto faces = boxFaces(Point(0, 0, 0), Point(x, y, z));
  return binaryStl(faces, static_cast<uint32_t>(faces.size()));
}

// A file in a fresh temporary folder, removed with the folder.
struct TempFile {
  std::filesystem::path dir;
  std::filesystem::path path;
  TempFile(const std::string& name, const std::string& bytes) {
    static int counter = 0;
    dir = std::filesystem::temp_directory_path() /
          ("tv-open-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Utf8() const { return path.string(); }
};

inline CTolvaneDoc* document() { return CTolvane::Get()->GetDocument(); }

inline Point modelSize() {
  Box3 box = document()->GetGeometry()->GetBoundingBox(false);
  return box.max - box.min;
}

// Runs what the commands queued, oldest first.
inline void runQueue() { CTolvane::Get()->ProcessCommandQueue(); }

// Opens a box of x by y by z millimetres (from the origin) as the model,
// without the orientation step, and runs what that queued.
inline void loadBox(double x, double y, double z) {
  json_value a = json_value::MakeObject();
  a["data"].SetString(boxStl(x, y, z));
  a["units"].SetString("mm");
  a["no_orient"].SetBool(true);
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
  runQueue();
}

inline json_value args(std::initializer_list<std::pair<const char*, json_value>> members) {
  json_value out = json_value::MakeObject();
  for (const auto& m : members) out[m.first] = m.second;
  return out;
}

// Loads the program's dialog layouts once.
inline void loadLayouts() {
  static bool loaded = [] {
    wxXmlResource::Get()->InitAllHandlers();
    wxArrayString files;
    wxDir::GetAllFiles(TV_RESOURCES_DIR "/img", &files, "*.xrc", wxDIR_FILES);
    for (const wxString& f : files) wxXmlResource::Get()->Load(f);
    return true;
  }();
  (void)loaded;
}

// Answers the modeless orientation dialog from inside the command's wait
// loop: once the dialog is up, runs `act` (default: choose Top) and presses
// OK. A timer only fires while an event loop runs, which here is the loop of
// the orientation command.
class OrientAnswer : public wxTimer {
 public:
  using Act = std::function<void(CCMDOrientGeometry*, OrientDialog*)>;
  explicit OrientAnswer(Act act = {}) : act(std::move(act)) {
    loadLayouts();
    Start(20);
  }
  ~OrientAnswer() override { Stop(); }
  void Notify() override {
    CCMDOrientGeometry* cmd = CCMDOrientGeometry::Get();
    OrientDialog* dialog = cmd->GetDialog();
    if (!dialog || !dialog->IsShown() || busy) return;
    // Give the window a few ticks to appear on screen first.
    if (answered == 0 && ++ticks < 5) return;
    busy = true;
    // GTK may show a dialog again that was hidden before it was first
    // mapped: then it is only hidden again.
    if (answered++ == 0) {
      if (act) {
        act(cmd, dialog);
      } else {
        cmd->SetOrientation(kOrientTop);
        cmd->ApplyOrientation();
      }
    }
    dialog->Hide();
    busy = false;
  }
  int answered = 0;  // times the dialog was found shown

 private:
  Act act;
  bool busy = false;
  int ticks = 0;
};

}  // namespace stlfixture
