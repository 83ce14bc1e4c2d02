#include "KernelFaults.h"

#include <signal.h>

#include <atomic>
#include <mutex>

#include <OSD.hxx>

namespace step_read {

namespace {

// The faults a damaged file can make the kernel commit.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignals = 32;
// The kernel's handler of each fault, and the one that was there before it.
struct sigaction kernelAction[kSignals], earlierAction[kSignals];
std::atomic<unsigned> faults{0};

void call(const struct sigaction& action, int signal, siginfo_t* info, void* context) {
  if (action.sa_flags & SA_SIGINFO) {
    if (action.sa_sigaction != nullptr) action.sa_sigaction(signal, info, context);
  } else if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr) {
    action.sa_handler(signal);
  } else {
    // The system's own end: with the handler put back, the fault comes
    // again as the handler returns.
    struct sigaction fallback = action;
    if (fallback.sa_handler == SIG_IGN) fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
  }
}

void onFault(int signal, siginfo_t* info, void* context) {
  if (Standard_ErrorHandler::IsInTryBlock()) {
    faults.fetch_add(1);
    // The kernel's handler jumps to the error handler and does not return.
    call(kernelAction[signal], signal, info, context);
    return;
  }
  call(earlierAction[signal], signal, info, context);
}

// The kernel's handlers, as it sets them (without trapping floating-point
// exceptions), taken up and the earlier handlers of every signal it sets put
// back.
bool takeKernelHandlers() {
  constexpr int kKernelSets[] = {SIGFPE, SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGBUS, SIGSYS, SIGSEGV};
  struct sigaction before[kSignals];
  for (const int s : kKernelSets)
    if (sigaction(s, nullptr, &before[s]) != 0) return false;
  OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
  bool taken = true;
  for (const int s : kFaults) taken = sigaction(s, nullptr, &kernelAction[s]) == 0 && taken;
  for (const int s : kKernelSets) sigaction(s, &before[s], nullptr);
  return taken;
}

}  // namespace

bool catchKernelFaults() {
  static std::mutex lock;
  static bool taken = false, tried = false;
  const std::lock_guard<std::mutex> guard(lock);
  if (!tried) {
    tried = true;
    taken = takeKernelHandlers();
  }
  if (!taken) return false;
  // Ours in front of whatever handles each fault now (a handler set since
  // the last reading, such as the crash report's, is kept behind ours).
  for (const int s : kFaults) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) != 0) return false;
    if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onFault) continue;
    earlierAction[s] = now;
    struct sigaction ours {};
    ours.sa_sigaction = onFault;
    sigemptyset(&ours.sa_mask);
    // Not blocked while handled, since the kernel's handler jumps out of
    // it; on the thread's own signal stack where it has one.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    if (sigaction(s, &ours, nullptr) != 0) return false;
  }
  return true;
}

unsigned kernelFaults() { return faults.load(); }

}  // namespace step_read
