// STEP files, read, transferred and meshed on one thread: any input ends in a
// result without an exception or a crash; what is added is finite, comes from
// solids the report counts, and a failed or cancelled reading adds nothing
// (StepInput.h, which the program's own tests run over the same inputs).

#include <string>

#include "FuzzCommon.h"
#include "StepInput.h"

// The geometry kernel leaves small blocks unreachable (its STEP editors and
// tables made once); their stacks end inside the kernel, which is built
// without frame pointers. A fault of the kernel's on a damaged file jumps
// out of its frames past their destructors, leaving what they held: its
// geometry's arrays, and the text buffer of a message it was writing (grown
// by the string's reserve, called from the standard library with no frame
// of ours seen). The mesher's library is not among them: our face
// algorithms run below it. Only its triangulator of a face's boundary nodes
// is, which calls nothing of ours: a fault inside it leaves what it held.
// The thread pool keeps the record of the last observer of a thread's work
// (the fault guard's, which readies the workers' signal stacks) after the
// observer is gone, and frees it only when that thread next hands out work:
// one small block a thread at the end, not one a reading.
// Leaks of our own allocations are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP\nleak:libTKG2d\nleak:libTKG3d\n"
         "leak:libTKGeomBase\nleak:libTKGeomAlgo\nleak:libTKBRep\nleak:libTKTopAlgo\nleak:libTKShHealing\n"
         "leak:libTKMath\n"
         "leak:IDelaBella::Create\nleak:CDelaBella::Triangulate\n"
         "leak:BRepMesh_DelabellaBaseMeshAlgo::buildBaseTriangulation\n"
         "leak:std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::reserve\n"
         "leak:tbb::detail::r1::observe\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!stepfuzz::modestSize(text)) return 0;
  const std::string& path = fuzz::writeScratch(data, size, ".step");
  stepfuzz::readStepInput(text, path, [](bool condition, const char* what) { fuzz::check(condition, what); });
  return 0;
}
