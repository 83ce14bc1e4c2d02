#include "KernelFaults.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include <oneapi/tbb/task_scheduler_observer.h>

#include <OSD.hxx>
#include <OSD_Exception_STACK_OVERFLOW.hxx>

namespace step_read {

namespace {

// The faults a damaged file can make the kernel commit.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignals = 32;
// The kernel's handler of each fault, and the one that was there before it.
struct sigaction kernelAction[kSignals], earlierAction[kSignals];
std::atomic<unsigned> faults{0};

// A thread's own signal stack, with an unreadable page below it so that a
// handler running off it faults there instead of writing over what lies
// below. Every handler of a fault on the thread runs on it (the crash
// report's too), hence room to spare; only the pages a handler touches are
// ever taken.
constexpr size_t kFaultStackSize = size_t(256) << 10;
// A fault this far below the thread's stack, or within it, is the stack
// running out (a frame's locals may reach past the guard page below it).
constexpr uintptr_t kBelowStack = uintptr_t(1) << 20;

// What the handler reads of its thread: plain values, set before any work
// under the guard (so reading them there initialises nothing).
thread_local uintptr_t stackLow = 0, stackHigh = 0;
thread_local const Handle(Standard_Failure)* overflowFailure = nullptr;

// The thread's signal stack (where it has none of its own) and the exception
// that a fault at the stack's edge raises, made beforehand; kept until the
// thread ends.
struct ThreadFaultStack {
  bool tried = false;
  void* mapping = nullptr;
  size_t mapped = 0;
  void* stack = nullptr;
  Handle(Standard_Failure) overflow;
  ~ThreadFaultStack() {
    overflowFailure = nullptr;
    if (mapping == nullptr) return;
    // Only while it is still this thread's: another may have taken its place.
    stack_t now{};
    if (sigaltstack(nullptr, &now) == 0 && now.ss_sp == stack && !(now.ss_flags & SS_ONSTACK)) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(mapping, mapped);
  }
};
thread_local ThreadFaultStack own;

void readyThisThread() {
  if (own.tried) return;
  own.tried = true;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
      stackLow = reinterpret_cast<uintptr_t>(low);
      stackHigh = stackLow + size;
    }
    pthread_attr_destroy(&attributes);
  }
  try {
    own.overflow = new OSD_Exception_STACK_OVERFLOW("the stack ran out reading the file");
    overflowFailure = &own.overflow;
  } catch (const std::bad_alloc&) {
    // The kernel's handler then makes its own.
  }
  // A signal stack set up before (a sanitizer's, a test harness's) is kept:
  // its owner may give it back when the thread ends.
  stack_t now{};
  if (sigaltstack(nullptr, &now) != 0 || !(now.ss_flags & SS_DISABLE)) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t mapped = kFaultStackSize + page;
  void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, mapped);
    return;
  }
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = kFaultStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, mapped);
    return;
  }
  own.mapping = mapping;
  own.mapped = mapped;
  own.stack = stack.ss_sp;
}

// Whether a fault at `address` is this thread's stack running out.
bool atStackEdge(const void* address) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  return stackLow != 0 && at < stackHigh && at + kBelowStack >= stackLow;
}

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
    if (signal == SIGSEGV && info != nullptr && overflowFailure != nullptr && atStackEdge(info->si_addr)) {
      // As the kernel's handler does, with the exception made beforehand:
      // the fault may have come inside the allocator. Does not return.
      (*overflowFailure)->Jump();
    }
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

// A process forked from one whose thread pool had workers has none of them,
// and the pool's bookkeeping may stand locked by a thread that is not there:
// asking it for its workers there waits for ever. Such a child readies its
// own thread only.
std::atomic<bool> forkedChild{false};
[[maybe_unused]] const int forkWatch = pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true); });

// Readies each worker of the thread pool that joins the work of the thread
// that made it.
class FaultStacks::Workers : public tbb::task_scheduler_observer {
public:
  Workers() { observe(true); }
  ~Workers() override { observe(false); }
  void on_scheduler_entry(bool) override { readyThisThread(); }
};

FaultStacks::FaultStacks() {
  readyThisThread();
  if (forkedChild.load()) return;
  try {
    workers_ = std::make_unique<Workers>();
  } catch (const std::exception&) {
    // Without it, a worker that runs off its stack ends the program as before.
  }
}

FaultStacks::~FaultStacks() = default;

}  // namespace step_read
