#pragma once
// A STEP file read for the tests: what the reading said and the triangles of
// each object it added, and whether two readings gave the same triangles.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

struct StepReading {
  bool read = false;
  StepReadReport report;
  std::vector<std::vector<CFace2>> objects;
  size_t triangles = 0;
};

// Reads the file into `model` (which keeps what it held) on this thread, or
// on a thread of its own, which has no signal stack but what the reading
// gives it (as the open command reads).
inline StepReading readStep(const std::string& path, bool parallel, CPolygonModel2& model, bool ownThread = false) {
  StepReading reading;
  const auto read = [&] {
    const int before = model.GetObjectCount();
    reading.read = loadStepFile(path, model, parallel, {}, &reading.report);
    for (int i = before; i < model.GetObjectCount(); ++i) {
      reading.objects.push_back(model.GetObject(i)->GetTriangles());
      reading.triangles += reading.objects.back().size();
    }
  };
  if (ownThread) {
    std::thread thread(read);
    thread.join();
  } else {
    read();
  }
  return reading;
}

inline StepReading readStep(const std::string& path, bool parallel, bool ownThread = false) {
  CPolygonModel2 model;
  return readStep(path, parallel, model, ownThread);
}

// The same triangles, corner for corner, in the same objects.
inline bool sameTriangles(const StepReading& a, const StepReading& b) {
  if (a.objects.size() != b.objects.size()) return false;
  for (size_t i = 0; i < a.objects.size(); ++i)
    if (a.objects[i].size() != b.objects[i].size() ||
        std::memcmp(a.objects[i].data(), b.objects[i].data(), a.objects[i].size() * sizeof(CFace2)) != 0)
      return false;
  return true;
}
