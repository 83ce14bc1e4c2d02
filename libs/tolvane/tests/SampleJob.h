#pragma once
// A small but complete job document (block model, stock, program zero, boundary
// and exclusion loops, two test operations with tools, settings, material) for
// the job-file tests and the job-file fuzz target and its seeds.

#include <memory>

#include "TestMeshes.h"
#include "../../camlib/tests/TestOperation.h"
#include "camlib/Material.h"
#include "camlib/Stock.h"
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

}  // namespace samplejob
