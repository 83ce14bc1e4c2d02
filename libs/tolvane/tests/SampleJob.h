#pragma once
// A small but complete job document (block model, stock, program zero, boundary
// and exclusion loops, two test operations with tools, settings, material) for
// the job-file tests and the job-file fuzz target and its seeds, and a table of
// variations of it that reach the corners of the job file's number forms.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestMeshes.h"
#include "../../camlib/tests/TestOperation.h"
#include "camlib/Material.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/json.h"

namespace samplejob {

inline std::shared_ptr<CTolvaneDoc> makeDoc() {
  auto doc = std::make_shared<CTolvaneDoc>();
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(std::make_shared<tvPolygonObject>(
      0, testmeshes::boxFaces(Point(0, 0, 0), Point(30, 20, 8))));
  doc->SetGeometry(model);
  auto job = doc->GetJob();
  job->SetStock(makeRectStock(Point(-2, -2, -1), Point(32, 22, 9)));
  job->SetProgramZeroPoint(Point(1.5, 2.5, 9));
  CPolyline boundary;
  boundary.Add(-1, -1, 0);
  boundary.Add(31, -1, 0);
  boundary.Add(31, 21, 0);
  job->GetBoundaryPolylines().push_back(boundary);
  CPolyline exclusion;
  exclusion.Add(10, 10, 0);
  exclusion.Add(20, 10, 0);
  exclusion.Add(20, 15, 0.5);
  job->GetExclusionPolylines().push_back(exclusion);
  auto rough = std::make_shared<TestOperation>();
  rough->tool->SetDiameterMM(6.35);
  rough->SetFeedrateMM(1234.5);
  rough->SetDescription(L"Roughing");
  auto contour = std::make_shared<TestOperation2D>();
  contour->tool->SetDiameterMM(3.0);
  contour->SetDepth(Dimension(1, 4.25));
  job->AddOperation(rough);
  job->AddOperation(contour);
  job->SetMaxDepth(11);
  job->SetRetractHeight(4.5);
  job->SetMachineMargin(3.25);
  job->SetTolerance(0.04);
  CMaterial material = makeBuiltInMaterials().back();
  material.chipload = 0.0123;
  doc->SetMaterial(material);
  return doc;
}

struct Variant {
  std::string name;
  std::shared_ptr<CTolvaneDoc> doc;
};

// The sample's model replaced by a welded block with its feature edges.
inline void setBlockModel(CTolvaneDoc& doc, const Point& lo, const Point& hi) {
  std::vector<CFace2> faces = testmeshes::boxFaces(lo, hi);
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));
  doc.SetGeometry(model);
}

// Valid jobs made by code: the sample with a welded model (its feature edges
// found, as the program builds models), and variations of it with a flat
// stock, corners and values near zero, values that need many digits, very
// large values, a flip job.
inline std::vector<Variant> makeVariants() {
  std::vector<Variant> out;
  auto add = [&](const std::string& name, const std::function<void(CTolvaneDoc&)>& change) {
    auto doc = makeDoc();
    setBlockModel(*doc, Point(0, 0, 0), Point(30, 20, 8));  // as the program builds models
    change(*doc);
    out.push_back(Variant{name, doc});
  };
  add("sample", [](CTolvaneDoc&) {});
  add("twoobjects", [](CTolvaneDoc& d) {
    std::vector<CFace2> faces = testmeshes::boxFaces(Point(40, 0, 0), Point(45.5, 7.25, 3));
    std::dynamic_pointer_cast<CPolygonModel2>(d.GetGeometry())->AddObject(buildPolygonObject(0, faces));
  });
  add("flatstock", [](CTolvaneDoc& d) { d.GetJob()->SetStock(makeRectStock(Point(-2, -2, 4), Point(32, 22, 4))); });
  add("thinwall", [](CTolvaneDoc& d) { d.GetJob()->SetStock(makeRectStock(Point(5, -2, -1), Point(5, 22, 9))); });
  add("tinycorner", [](CTolvaneDoc& d) { setBlockModel(d, Point(-1e-7, -4e-7, 0), Point(30, 20, 8)); });
  add("negzero", [](CTolvaneDoc& d) { setBlockModel(d, Point(-0.0000004, 0, -0.0), Point(12.5, 7, 3)); });
  add("sixthdecimal", [](CTolvaneDoc& d) {
    setBlockModel(d, Point(0.1234565, 1.0000005, -2.2345675), Point(10.1234567, 20.9999995, 8.0000005));
  });
  add("manydigits", [](CTolvaneDoc& d) {
    d.GetJob()->SetStock(makeRectStock(Point(-1234.5678901, -2.000000049, -0.3333333333),
                                       Point(1234.5678901, 22.123456789, 9.87654321)));
    d.GetJob()->SetProgramZeroPoint(Point(0.1 + 0.2, -1e-9, 7.0000004));
    d.GetJob()->SetTolerance(3e-8);
  });
  add("bigretract", [](CTolvaneDoc& d) { d.GetJob()->SetRetractHeight(1e19); });
  add("bignumbers", [](CTolvaneDoc& d) {
    d.GetJob()->SetRetractHeight(2.5e35);
    d.GetJob()->SetMachineMargin(1.5e15);
    d.GetJob()->SetMaxDepth(9.999999e14);
  });
  add("flip", [](CTolvaneDoc& d) { d.GetJob()->MakeFlipJob(); });
  // A corner (so face and edge points) that six decimals cannot carry in
  // single precision.
  add("microcorner", [](CTolvaneDoc& d) { setBlockModel(d, Point(0.0000012, -0.0000034, 0), Point(30, 20, 8)); });
  // Inch tools whose fields the file's millimetres need all digits for: a
  // stepover near 2^53 mm and a flute length below 1e-6 mm.
  auto firstTool = [](CTolvaneDoc& d) {
    auto op = std::dynamic_pointer_cast<TestOperation>(d.GetJob()->GetSetup(0)->GetOperations().at(0));
    op->tool->SetMetric(false);
    return op->tool;
  };
  add("inchstepover", [&](CTolvaneDoc& d) {
    firstTool(d)->SetStepover(Dimension(0, 9007199254740992.0 * 0.03937007874015748));
  });
  add("inchlength", [&](CTolvaneDoc& d) { firstTool(d)->SetFluteLengthMM(7.235697269679166e-07); });
  return out;
}

}  // namespace samplejob
