#pragma once
// Faults the kernel commits on a damaged file (a read through a pointer its
// reader never set, and the like) turned into the kernel's own exceptions, so
// that the file is refused instead of the program ending.
//
// The kernel is built to turn such signals into exceptions: its signal
// handler jumps back to the nearest of its error handlers on the faulting
// thread (OCC_CATCH_SIGNALS), which throws. Its transfer and its mesher set
// such handlers around each entity and each face, and go on without what
// failed; a reading also sets one around all of its own work
// (guardKernelFaults).
// The handler is the kernel's only on a thread inside one of its error
// handlers: a fault anywhere else still goes to the handler that was there
// before (the program's crash report, a sanitizer's report, or the system's).
//
// A damaged file can also send the kernel's reading into a recursion that
// runs off the end of the thread's stack. The handler then cannot run on that
// stack: every thread that works under the guard (the reading thread, and the
// thread pool's workers that take up its meshing) is given a signal stack of
// its own first, and a fault on the stack's edge jumps to the kernel's error
// handler with an exception made beforehand, so that nothing is allocated
// where the fault may have stopped the allocator half way.
#include <memory>

#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

namespace step_read {

// Installs the handler of faults, once for the program. False where it could
// not be installed (the faults then end the program as before).
bool catchKernelFaults();

// How many faults were turned into exceptions since the program started: a
// reading during which this grows is refused, whatever the kernel made of
// the exception (its transfer may have gone on without the entity).
unsigned kernelFaults();

// While it lives, this thread and every worker of the thread pool that takes
// up work this thread hands it have a signal stack (one each, kept until the
// thread ends).
class FaultStacks {
public:
  FaultStacks();
  ~FaultStacks();
  FaultStacks(const FaultStacks&) = delete;
  FaultStacks& operator=(const FaultStacks&) = delete;

private:
  class Workers;
  std::unique_ptr<Workers> workers_;
};

// Runs `work` inside an error handler of the kernel's, so that a fault on
// this thread outside the kernel's own handlers becomes an exception too
// (Standard_Failure, thrown from here), with signal stacks ready on this
// thread and the thread pool's workers.
template <class Work>
void guardKernelFaults(Work&& work) {
  const FaultStacks stacks;
  OCC_CATCH_SIGNALS
  work();
}

}  // namespace step_read
