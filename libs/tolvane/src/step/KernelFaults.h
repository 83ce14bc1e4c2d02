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

// Runs `work` inside an error handler of the kernel's, so that a fault on
// this thread outside the kernel's own handlers becomes an exception too
// (Standard_Failure, thrown from here).
template <class Work>
void guardKernelFaults(Work&& work) {
  OCC_CATCH_SIGNALS
  work();
}

}  // namespace step_read
