// Opening a STEP file: reading and transferring it through OpenCASCADE,
// meshing its solids and building one object for each, and hearing the
// kernel's messages of what failed.
#include "tolvane/StepFile.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IFSelect_WorkLibrary.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressScope.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <StepShape_OrientedClosedShell.hxx>
#include <StepShape_OrientedEdge.hxx>
#include <StepShape_OrientedFace.hxx>
#include <StepShape_OrientedOpenShell.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_HSequenceOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Solid.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

#include "EntityNames.h"
#include "KernelFaults.h"
#include "StepCommon.h"
#include "StepMesher.h"
#include "StepPremesher.h"
#include "StepProgress.h"
#include "StepSolidObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"

namespace step_read {

namespace {

constexpr int kTransferTraceLevel = 2;

// Runs `work` on a thread whose stack holds kReadingStack bytes, and waits
// for it; what `work` throws is thrown here. Where no such thread can be
// made (no memory for it), on this thread if its stack holds a file nested
// `depth` deep as that one holds kDeepestNesting; std::bad_alloc otherwise.
void onReadingStack(const std::function<void()>& work, size_t depth) {
  struct Call {
    const std::function<void()>& work;
    std::exception_ptr failure;
  } call{work, nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, kReadingStack) == 0 &&
              pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                    Call& c = *static_cast<Call*>(data);
                    try {
                      c.work();
                    } catch (...) {
                      c.failure = std::current_exception();
                    }
                    return nullptr;
                  },
                  &call) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) {
    pthread_join(thread, nullptr);
    if (call.failure) std::rethrow_exception(call.failure);
    return;
  }
  size_t own = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    if (pthread_attr_getstack(&attributes, &low, &own) != 0) own = 0;
    pthread_attr_destroy(&attributes);
  }
  if (static_cast<double>(depth) > static_cast<double>(kDeepestNesting) * own / kReadingStack) throw std::bad_alloc();
  work();
}

// Shares of the progress bar: reading the file, transferring its entities to
// shapes, and the rest for meshing the solids and building their objects
// (each solid by its faces; of its share, this much for the meshing).
constexpr double kReadShare = 0.2, kTransferShare = 0.3, kMeshingShare = 0.9;

// A part larger than this (mm) along any axis is larger than any machine:
// its file's length unit or its coordinates are wrong (a part in exametres).
// The mesher would divide its curved edges at the deflection for minutes, or
// without end; such a file is refused before it is meshed. (A part of 200 m
// reads in seconds, one of 2 km takes minutes.) Real files with a wrong unit
// do come a few hundred metres across (a motor drawn in metres and written
// as millimetres); they still open, and Cancel stops them.
constexpr double kLargestPart = 1e6;

// The largest side of the box about the shape's geometry (mm); 0 for an
// empty shape.
double largestSide(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box, false);
  if (box.IsVoid()) return 0;
  if (box.IsOpen()) return HUGE_VAL;
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
  box.Get(x0, y0, z0, x1, y1, z1);
  return std::max({x1 - x0, y1 - y0, z1 - z0});
}

// Hands each solid whose transfer has finished to the premesher: the solids
// the reader's transfer process has bound as results since the last look.
// A solid is bound once its repair is done; what it is bound to is placed,
// never changed, later in the transfer. The latest solid is held back until
// another one is done: the last solid of the file (a part of one solid) is
// meshed afterwards on every core, not begun alone and stopped.
class FinishedSolids {
public:
  FinishedSolids(STEPControl_Reader& reader, StepPremesher& premesher) : reader_(reader), premesher_(premesher) {}
  void Look() {
    const Handle(Transfer_TransientProcess) process = reader_.WS()->TransferReader()->TransientProcess();
    if (process.IsNull()) return;
    for (const int mapped = process->NbMapped(); seen_ < mapped;) {
      ++seen_;
      // Whole representations only: a solid is bound as soon as it is built
      // and repaired, but its neighbours in the same representation may share
      // its edges and still be repaired; the representation is bound once all
      // of them are done.
      const Handle(Standard_Transient) entity = process->Mapped(seen_);
      if (entity.IsNull() || !entity->DynamicType()->SubType("StepShape_ShapeRepresentation")) continue;
      const TopoDS_Shape shape = TransferBRep::ShapeResult(process->MapItem(seen_));
      if (shape.IsNull()) continue;
      for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
        if (s.Current().IsPartner(latest_)) continue;
        // A part larger than any machine is refused, never meshed.
        if (!(largestSide(s.Current()) <= kLargestPart)) continue;
        if (!latest_.IsNull()) premesher_.Offer(latest_);
        latest_ = s.Current();
      }
    }
  }

private:
  STEPControl_Reader& reader_;
  StepPremesher& premesher_;
  int seen_ = 0;
  TopoDS_Shape latest_;
};

// The entity an oriented edge, face or shell orients, and the words for its
// kind; null for any other entity.
Handle(Standard_Transient) orientedElement(const Handle(Standard_Transient)& entity, const char** kind) {
  if (const auto edge = Handle(StepShape_OrientedEdge)::DownCast(entity); !edge.IsNull()) {
    *kind = "oriented edge";
    return edge->EdgeElement();
  }
  if (const auto face = Handle(StepShape_OrientedFace)::DownCast(entity); !face.IsNull()) {
    *kind = "oriented face";
    return face->FaceElement();
  }
  if (const auto shell = Handle(StepShape_OrientedClosedShell)::DownCast(entity); !shell.IsNull()) {
    *kind = "oriented closed shell";
    return shell->ClosedShellElement();
  }
  if (const auto shell = Handle(StepShape_OrientedOpenShell)::DownCast(entity); !shell.IsNull()) {
    *kind = "oriented open shell";
    return shell->OpenShellElement();
  }
  return nullptr;
}

// An oriented edge, face or shell whose element is, through other oriented
// ones, itself: the kernel asks such an entity for its ends, faces or bounds
// by asking the one it orients, without end, in a recursion that runs off the
// stack (an edge, as its own check of the model reads it) or in a loop that
// never ends (a shell asked for its faces). What the kernel resolved the
// references to, in words ("oriented edge #331 names itself"); empty when
// none does. The scan of the file's text refuses such a cycle as written;
// this one also finds one the kernel's reading of a damaged reference made.
std::string orientedCycle(const Handle(Interface_InterfaceModel)& model) {
  // 1 while an entity's chain is followed, 2 once it is known to end.
  std::unordered_map<const Standard_Transient*, int> state;
  std::vector<const Standard_Transient*> chain;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const char* kind = "";
    Handle(Standard_Transient) entity = model->Value(i);
    if (orientedElement(entity, &kind).IsNull()) continue;
    chain.clear();
    while (!entity.IsNull()) {
      int& seen = state[entity.get()];
      if (seen == 2) break;
      if (seen == 1) {
        const Handle(TCollection_HAsciiString) label = model->StringLabel(entity);
        orientedElement(entity, &kind);
        return std::string(kind) + " " + (label.IsNull() ? "" : label->ToCString()) +
               (entity.get() == chain.back() ? " names itself" : " names itself through other oriented entities");
      }
      seen = 1;
      chain.push_back(entity.get());
      entity = orientedElement(entity, &kind);
    }
    for (const Standard_Transient* done : chain) state[done] = 2;
  }
  return {};
}

// The kernel's reading of the file into `reader`, as its ReadFile reads it,
// but with the model checked for what the kernel's own check of it cannot
// take before that check runs; such a model is refused (Standard_Failure).
IFSelect_ReturnStatus readModel(const std::string& path, STEPControl_Reader& reader) {
  const Handle(XSControl_WorkSession) session = reader.WS();
  if (session->WorkLibrary().IsNull() || session->Protocol().IsNull()) return IFSelect_RetVoid;
  Handle(Interface_InterfaceModel) model;
  Standard_Integer read = -1;
  // A file that begins with a byte-order mark (UTF-8) is read from past it:
  // the kernel's reader would take the mark for the file's first word.
  if (const size_t mark = byteOrderMarkLengthOfFile(path); mark > 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    if (!in) return IFSelect_RetError;
    read = session->WorkLibrary()->ReadStream(path.c_str(), in, model, session->Protocol());
  } else {
    read = session->WorkLibrary()->ReadFile(path.c_str(), model, session->Protocol());
  }
  if (read < 0) return IFSelect_RetError;
  if (read > 0) return IFSelect_RetFail;
  if (model.IsNull()) return IFSelect_RetVoid;
  if (const std::string cycle = orientedCycle(model); !cycle.empty()) throw Standard_Failure(cycle.c_str());
  session->SetModel(model);
  session->SetLoadedFile(path.c_str());
  session->InitTransferReader(4);
  return IFSelect_RetDone;
}

IFSelect_ReturnStatus readStepShapes(const std::string& path, TopTools_HSequenceOfShape& shapes,
                                     StepProgress& progress, StepPremesher* premesher) {
  shapes.Clear();
  STEPControl_Reader reader;
  const IFSelect_ReturnStatus status = readModel(path, reader);
  if (status != IFSelect_RetDone) return status;
  reader.WS()->MapReader()->SetTraceLevel(kTransferTraceLevel);
  reader.PrintCheckLoad(Standard_False, IFSelect_ItemsByEntity);
  reader.PrintCheckLoad(Standard_False, IFSelect_ListByItem);
  const int roots = reader.NbRootsForTransfer();
  reader.PrintCheckTransfer(Standard_False, IFSelect_ItemsByEntity);
  if (!progress.Report(kReadShare)) return IFSelect_RetVoid;
  Message_ProgressScope transfer(progress.Stretch(kReadShare, kReadShare + kTransferShare), "", std::max(roots, 1));
  std::unique_ptr<FinishedSolids> finished;
  struct Unhook {
    StepProgress& progress;
    ~Unhook() { progress.WhileShowing({}); }
  } unhook{progress};
  if (premesher != nullptr) {
    finished = std::make_unique<FinishedSolids>(reader, *premesher);
    progress.WhileShowing([&finished] { finished->Look(); });
  }
  for (int i = 1; i <= roots; ++i) {
    spdlog::info("STEP Transferring Root: {}", i);
    reader.TransferRoot(i, transfer.Next());
    if (finished) finished->Look();
    if (progress.Stopped()) return IFSelect_RetVoid;
  }
  if (reader.NbShapes() == 0) {
    spdlog::info("STEP: No Shapes Found");
    return IFSelect_RetVoid;
  }
  for (int j = 1; j <= reader.NbShapes(); ++j) shapes.Append(reader.Shape(j));
  return IFSelect_RetDone;
}

// Hears the reader's and the transfer's messages for a failed allocation:
// they catch it, tell it, and go on without what failed (the whole file, or
// an entity), which is then a reading that ran out of memory.
class OutOfMemoryListener : public Message_Printer {
public:
  OutOfMemoryListener() { SetTraceLevel(Message_Trace); }
  bool Heard() const { return heard_.load(); }

protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity) const override {
    // The exception's kind, or (where only its text is told) the kernel's
    // allocators' own words.
    if (text.Search("Standard_OutOfMemory") > 0 || text.Search("bad_alloc") > 0 || text.Search("alloc failed") > 0)
      heard_.store(true);
  }

private:
  mutable std::atomic<bool> heard_{false};
};

// Listens to the kernel's messages for as long as it lives.
class ListeningToKernel {
public:
  explicit ListeningToKernel(const Handle(Message_Printer)& printer) : printer_(printer) {
    Message::DefaultMessenger()->AddPrinter(printer_);
  }
  ~ListeningToKernel() { Message::DefaultMessenger()->RemovePrinter(printer_); }
  ListeningToKernel(const ListeningToKernel&) = delete;
  ListeningToKernel& operator=(const ListeningToKernel&) = delete;

private:
  Handle(Message_Printer) printer_;
};

// Thrown when the user cancels; nothing is added to the model.
struct StepCancelled {};

// Thrown when the file needs more triangles than a reading may hold: too
// large to mesh; nothing is added to the model.
struct StepTooLarge {};

bool meshStepShapes(const TopTools_HSequenceOfShape& shapes, CPolygonModel2& model, bool parallel,
                    StepProgress& progress, StepReadReport& report, CoarseFaces& coarse,
                    StepPremesher* premesher) {
  if (shapes.IsEmpty()) {
    spdlog::error("No Shape in the HSequence!!");
    return false;
  }
  bool result = true;
  std::vector<TopoDS_Solid> solids;
  for (int i = 1; i <= shapes.Length(); ++i) {
    spdlog::info("Loading STEP Shape: {}", i - 1);
    const TopoDS_Shape& shape = shapes.Value(i);
    if (shape.IsNull()) {
      result = false;
      continue;
    }
    if (shape.ShapeType() == TopAbs_SOLID) {
      spdlog::info("TopoDS_Solid");
      const TopoDS_Solid& solid = TopoDS::Solid(shape);
      if (!solid.IsNull()) solids.push_back(solid);
    } else {
      for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
        spdlog::info("TopoDS_Solid");
        const TopoDS_Solid& solid = TopoDS::Solid(s.Current());
        if (!solid.IsNull()) solids.push_back(solid);
      }
      // What lies outside the solids is not read, but told.
      for (TopExp_Explorer h(shape, TopAbs_SHELL, TopAbs_SOLID); h.More(); h.Next()) ++report.looseShells;
      for (TopExp_Explorer f(shape, TopAbs_FACE, TopAbs_SOLID); f.More(); f.Next()) ++report.looseFaces;
    }
  }
  report.solids = static_cast<int>(solids.size());
  SolidNotes notes{&coarse, &report, [&progress] { return progress.Ask(); }};
  // Solids meshed already (by their shared definition): those meshed while
  // the file was transferred, then each batch's.
  std::unordered_set<const void*> meshed;
  if (premesher != nullptr) meshed = premesher->Finish();

  // Each solid is meshed, becomes its object, and gives its triangulation
  // back before the next solids are meshed, so that only the triangulation
  // of the solids under way is held beside the objects built. A solid placed
  // again later (a part used twice in an assembly) keeps its triangulation
  // for that.
  std::vector<size_t> faces(solids.size(), 0), lastUse(solids.size(), 0);
  size_t totalFaces = 0;
  {
    std::unordered_map<const void*, size_t> last, uses;
    for (size_t i = 0; i < solids.size(); ++i) {
      for (TopExp_Explorer f(solids[i], TopAbs_FACE); f.More(); f.Next()) {
        ++faces[i];
        ++uses[f.Current().TShape().get()];
      }
      totalFaces += faces[i];
      last[solids[i].TShape().get()] = i;
    }
    for (size_t i = 0; i < solids.size(); ++i) lastUse[i] = last[solids[i].TShape().get()];
    // The model holds a part's triangles once for each placement: the faces
    // meshed so far (ahead, while the file was transferred) are counted so
    // now, and the faces still to come as they are meshed.
    std::lock_guard<std::mutex> guard(coarse.lock);
    coarse.faceUses = std::move(uses);
    coarse.triangles = 0;
    for (const auto& [face, triangles] : coarse.faceTriangles) coarse.triangles += triangles * coarse.Uses(face);
    if (coarse.triangles > fileTriangleLimit()) throw StepTooLarge();
  }
  const double start = kReadShare + kTransferShare;
  const auto shareOf = [&](size_t i) {
    return totalFaces > 0 ? (1 - start) * static_cast<double>(faces[i]) / totalFaces : 0.0;
  };
  // Meshed on every core, small solids go in batches of about 16 faces per
  // core (a solid of more faces alone), so that one large face does not
  // leave the other cores idle; one by one otherwise.
  const size_t batchFaces = parallel ? 16 * std::max(1u, std::thread::hardware_concurrency()) : 1;
  // A solid whose faces may be large tries goes alone: the mesher's check
  // of its faces' boundaries, which cannot be stopped, took tens of seconds
  // for a batch of a motor's solids tens of metres across, and is kept to
  // one solid's between the looks at Cancel.
  std::vector<char> alone(solids.size(), 0);
  if (parallel)
    for (size_t i = 0; i < solids.size(); ++i) alone[i] = StepPremesher::MeshedAfter(solids[i]) ? 1 : 0;
  double done = 0;
  size_t held = 0;
  std::vector<std::shared_ptr<tvPolygonObject>> objects;
  objects.reserve(solids.size());
  for (size_t first = 0; first < solids.size();) {
    size_t end = first, batch = 0;
    double share = 0;
    BRep_Builder builder;
    TopoDS_Compound together;
    builder.MakeCompound(together);
    size_t toMesh = 0;
    while (end < solids.size() && (end == first || (batch < batchFaces && !alone[first] && !alone[end]))) {
      if (meshed.insert(solids[end].TShape().get()).second) {
        builder.Add(together, unplaced(solids[end]));
        ++toMesh;
      }
      batch += faces[end];
      share += shareOf(end);
      ++end;
    }
    double at = start + done;
    if (toMesh > 0)
      meshStepSolids(toMesh == 1 ? TopoDS_Iterator(together).Value() : TopoDS_Shape(together), parallel, coarse,
                     progress.Stretch(at, at + share * kMeshingShare));
    at += share * kMeshingShare;
    if (progress.RanShort()) throw Standard_OutOfMemory("memory ran short meshing");
    if (progress.Stopped() || !progress.Report(at)) throw StepCancelled();
    // The objects are built in file order (welding and edge finding share
    // process-wide settings and identifiers, so not side by side).
    for (size_t i = first; i < end; ++i) {
      objects.push_back(makeStepSolidObject(solids[i], static_cast<int>(i) + 1, notes));
      // What the model will hold, fills and triangulations kept in the file
      // included.
      if (objects.back()) held += static_cast<size_t>(objects.back()->GetTriangleCount());
      if (held > fileTriangleLimit()) throw StepTooLarge();
      at += shareOf(i) * (1 - kMeshingShare);
      if (!progress.Report(at)) throw StepCancelled();
    }
    // Once the whole batch is built: solids of a batch may share faces.
    for (size_t i = first; i < end; ++i)
      if (lastUse[i] < end) BRepTools::Clean(solids[i]);
    done += share;
    first = end;
  }
  for (const auto& object : objects)
    if (object) model.AddObject(object);
  return result;
}

}  // namespace
}  // namespace step_read

using namespace step_read;

bool loadStepFile(const std::string& path, CPolygonModel2& model, bool parallelMeshing,
                  const std::function<bool(double)>& progress, StepReadReport* report) {
  // Built apart so that a reader or mesher failure half way adds nothing.
  StepReadReport notes;
  bool outOfMemory = false, tooLarge = false, readFailed = false;
  // How large a part larger than any machine is (mm); 0 for none.
  double largerThanMachines = 0;
  // A file the kernel could not read, or faulted on: refused as damaged.
  const auto refuseDamaged = [report](const std::string& why) {
    spdlog::error("STEP reading failed: {}", why);
    if (report) {
      *report = StepReadReport{};
      report->damaged = true;
    }
    return true;
  };
  // Names the kernel's reader cannot resolve safely, and values nested
  // deeper than its reading's stack holds, refuse the file before it is read.
  size_t nesting = 0;
  if (const std::string fault = scanFault(path, &nesting); !fault.empty()) return refuseDamaged(fault);
  // A fault of the kernel's on the file (on any thread) refuses it.
  catchKernelFaults();
  const unsigned faultsBefore = kernelFaults();
  {
    CPolygonModel2 loaded;
    Handle(StepProgress) bar = new StepProgress(progress);
    CoarseFaces coarse;
    Handle(OutOfMemoryListener) memory = new OutOfMemoryListener;
    const ListeningToKernel listening(memory);
    try {
      TopTools_HSequenceOfShape shapes;
      // On every core, solids are meshed while the rest of the file is
      // transferred; given back before the shapes.
      std::unique_ptr<StepPremesher> premesher;
      const bool parallel = parallelMeshing && startMeshingThreads();
      if (parallel) premesher = std::make_unique<StepPremesher>(*bar, coarse);
      IFSelect_ReturnStatus status = IFSelect_RetVoid;
      // On a stack of known size: the scan above keeps the kernel's
      // recursion over nested values within it.
      onReadingStack([&] { guardKernelFaults([&] { status = readStepShapes(path, shapes, *bar, premesher.get()); }); },
                     nesting);
      if (bar->Stopped()) return false;
      switch (status) {
        case IFSelect_RetVoid: spdlog::info("Nothing to transfer"); break;
        case IFSelect_RetError: spdlog::info("Not a valid Step file"); break;
        case IFSelect_RetFail:
          spdlog::info("Reading has failed");
          readFailed = true;
          break;
        default:
          spdlog::info("STEP ok");
          {
            BRep_Builder builder;
            TopoDS_Compound all;
            builder.MakeCompound(all);
            for (int i = 1; i <= shapes.Length(); ++i) builder.Add(all, shapes.Value(i));
            if (const double side = largestSide(all); !(side <= kLargestPart)) largerThanMachines = side;
          }
          if (largerThanMachines != 0) break;
          guardKernelFaults([&] { meshStepShapes(shapes, loaded, parallel, *bar, notes, coarse, premesher.get()); });
          break;
      }
    } catch (const StepCancelled&) {
      spdlog::info("STEP reading cancelled");
      return false;
    } catch (const StepTooLarge&) {
      tooLarge = true;
    } catch (const Standard_OutOfMemory&) {
      outOfMemory = true;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const Standard_Failure& failure) {
      // A failure on the mesher's threads comes back wrapped in another.
      const std::string text = failure.GetMessageString() ? failure.GetMessageString() : "";
      outOfMemory = text.find("Standard_OutOfMemory") != std::string::npos ||
                    text.find("bad_alloc") != std::string::npos || memory->Heard();
      if (!outOfMemory) return refuseDamaged(text);
    } catch (const std::exception& failure) {
      outOfMemory = memory->Heard();
      if (!outOfMemory) return refuseDamaged(failure.what());
    }
    if (bar->Stopped()) return false;
    // A file the kernel's reader fails on (cut short, or broken in its
    // syntax) is damaged, not empty.
    if (readFailed) return refuseDamaged("the kernel's reader failed on the file");
    if (largerThanMachines != 0)
      return refuseDamaged("the part measures " + std::to_string(largerThanMachines / 1000) +
                           " m across, more than any machine (its length unit or its coordinates are wrong)");
    if (kernelFaults() != faultsBefore) {
      // The kernel's transfer goes on without an entity it faulted on.
      return refuseDamaged("the kernel faulted on the file");
    }
    if (memory->Heard() || bar->WasShort()) outOfMemory = true;
    // The mesher stops as the faces meshed go past the file's bound, as it
    // stops when memory runs out.
    if (outOfMemory) {
      const std::lock_guard<std::mutex> guard(coarse.lock);
      tooLarge = tooLarge || coarse.triangles > fileTriangleLimit();
    }
    if (!outOfMemory && !tooLarge) {
      const int before = model.GetObjectCount();
      for (int i = 0; i < loaded.GetObjectCount(); ++i) {
        const Box3 box = loaded.GetObject(i)->GetBounds();
        notes.farthest = std::max({notes.farthest, std::fabs(box.min.x), std::fabs(box.min.y), std::fabs(box.min.z),
                                   std::fabs(box.max.x), std::fabs(box.max.y), std::fabs(box.max.z)});
      }
      try {
        for (int i = 0; i < loaded.GetObjectCount(); ++i) model.AddObject(loaded.GetObject(i));
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        while (model.GetObjectCount() > before) model.RemoveObject(model.GetObjectCount() - 1);
      }
    }
  }  // the partial model and the shapes are given back here
  if (tooLarge) {
    spdlog::error("STEP reading stopped: the file needs more than {} triangles", fileTriangleLimit());
    if (report) {
      *report = StepReadReport{};
      report->triangleLimit = fileTriangleLimit();
    }
    return true;
  }
  if (outOfMemory) {
    spdlog::error("STEP reading ran out of memory");
    if (report) {
      *report = StepReadReport{};
      report->outOfMemory = true;
    }
    return true;
  }
  if (report) *report = std::move(notes);
  return true;
}
