// ThreadSanitizer builds only: the hand-offs between threads that Qt makes under its own locks.
// Qt is not instrumented and its QMutex waits on a futex, so the checker does not see that a
// task queued for a worker pool, a future's result and an event posted to the main thread are
// ordered by those locks, and reports every later access as a race. The exported functions that
// our code calls at those hand-offs are interposed here (the executable's definition wins over
// libQt6Core's) and tell the checker the order the lock gives, then call Qt's own.
//
// No Qt header here: the definitions carry Qt's mangled names, which must not meet Qt's
// declarations in one translation unit.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

void* resolve(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) {
    std::fprintf(stderr, "test_main_tsan: %s not found\n", name);
    std::abort();
  }
  return found;
}

template <typename F>
F real(const char* name) {
  static_assert(sizeof(F) == sizeof(void*));
  void* found = resolve(name);
  F f;
  __builtin_memcpy(&f, &found, sizeof f);
  return f;
}

constexpr char kPostEvent[] = "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi";
constexpr char kInvokeMethod[] =
    "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
    "ConnectionTypeEPv";
constexpr char kSetRunnable[] = "_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable";
constexpr char kIsCanceled[] = "_ZNK20QFutureInterfaceBase10isCanceledEv";
constexpr char kMutex[] = "_ZNK20QFutureInterfaceBase5mutexEv";
constexpr char kReportFinished[] = "_ZN20QFutureInterfaceBase14reportFinishedEv";
constexpr char kIsFinished[] = "_ZNK20QFutureInterfaceBase10isFinishedEv";
constexpr char kWaitForFinished[] = "_ZN20QFutureInterfaceBase15waitForFinishedEv";
constexpr char kDerefT[] = "_ZNK20QFutureInterfaceBase6derefTEv";

// Resolved before main, while there is one thread: a lazy static's guard would itself order the
// first callers and hide a race between them.
struct Real {
  void (*postEvent)(void*, void*, int);
  bool (*invokeMethod)(void*, void*, int, void*);
  void (*setRunnable)(void*, void*);
  bool (*isCanceled)(void*);
  void* (*mutex)(void*);
  void (*reportFinished)(void*);
  bool (*isFinished)(void*);
  void (*waitForFinished)(void*);
  bool (*derefT)(void*);
  int (*clone)(int (*)(void*), void*, int, void*, pid_t*, void*, pid_t*);
};
Real realFunctions;

__attribute__((constructor(101))) void resolveRealFunctions() {
  Real& r = realFunctions;
  r.postEvent = real<decltype(r.postEvent)>(kPostEvent);
  r.invokeMethod = real<decltype(r.invokeMethod)>(kInvokeMethod);
  r.setRunnable = real<decltype(r.setRunnable)>(kSetRunnable);
  r.isCanceled = real<decltype(r.isCanceled)>(kIsCanceled);
  r.mutex = real<decltype(r.mutex)>(kMutex);
  r.reportFinished = real<decltype(r.reportFinished)>(kReportFinished);
  r.isFinished = real<decltype(r.isFinished)>(kIsFinished);
  r.waitForFinished = real<decltype(r.waitForFinished)>(kWaitForFinished);
  r.derefT = real<decltype(r.derefT)>(kDerefT);
  r.clone = real<decltype(r.clone)>("clone");
}

const Real& realOnes() {
  // Also for a call from another constructor that runs before ours.
  if (!realFunctions.postEvent) resolveRealFunctions();
  return realFunctions;
}

// The queued calls to the main thread (invokeMethod with a functor), whose events Qt makes.
char queuedCalls;

// The future's own mutex: the same object for the task's promise and every copy of its future.
void* futureMutex(void* self) {
  return realOnes().mutex(self);
}

}  // namespace

// Called by the event filter of test_main_tsan_filter.cpp for every event the main thread
// delivers: the posted event was taken from its queue under the lock that the posting thread
// held; a queued call's event is one that Qt posted for invokeMethod.
extern "C" void mervoTsanEventDelivered(void* event, bool queuedCall) {
  __tsan_acquire(event);
  if (queuedCall) __tsan_acquire(&queuedCalls);
}

// QCoreApplication::postEvent(QObject*, QEvent*, int)
extern "C" void mervoTsanPostEvent(void* receiver, void* event, int priority) __asm__(
    "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
extern "C" void mervoTsanPostEvent(void* receiver, void* event, int priority) {
  __tsan_release(event);
  realOnes().postEvent(receiver, event, priority);
}

// QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
// void*): a functor queued to the thread of its context object.
extern "C" bool mervoTsanInvokeMethod(void* object, void* slot, int type, void* ret) __asm__(
    "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
    "ConnectionTypeEPv");
extern "C" bool mervoTsanInvokeMethod(void* object, void* slot, int type, void* ret) {
  __tsan_release(&queuedCalls);
  return realOnes().invokeMethod(object, slot, type, ret);
}

// QFutureInterfaceBase::setRunnable(QRunnable*): QtConcurrent's task, built on this thread, is
// about to be queued for a worker.
extern "C" void mervoTsanSetRunnable(void* self, void* runnable) __asm__(
    "_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable");
extern "C" void mervoTsanSetRunnable(void* self, void* runnable) {
  __tsan_release(self);
  realOnes().setRunnable(self, runnable);
}

// QFutureInterfaceBase::isCanceled() const: the first call of the task's run() in the worker.
extern "C" bool mervoTsanIsCanceled(void* self) __asm__("_ZNK20QFutureInterfaceBase10isCanceledEv");
extern "C" bool mervoTsanIsCanceled(void* self) {
  __tsan_acquire(self);
  return realOnes().isCanceled(self);
}

// QFutureInterfaceBase::reportFinished(): the worker's results and its writes are done.
extern "C" void mervoTsanReportFinished(void* self) __asm__(
    "_ZN20QFutureInterfaceBase14reportFinishedEv");
extern "C" void mervoTsanReportFinished(void* self) {
  __tsan_release(futureMutex(self));
  realOnes().reportFinished(self);
}

// QFutureInterfaceBase::isFinished() const and mutex() const: the awaiting side looks at the
// state, then reads the results under the mutex.
extern "C" bool mervoTsanIsFinished(void* self) __asm__("_ZNK20QFutureInterfaceBase10isFinishedEv");
extern "C" bool mervoTsanIsFinished(void* self) {
  const bool finished = realOnes().isFinished(self);
  if (finished) __tsan_acquire(futureMutex(self));
  return finished;
}

extern "C" void* mervoTsanFutureMutex(void* self) __asm__("_ZNK20QFutureInterfaceBase5mutexEv");
extern "C" void* mervoTsanFutureMutex(void* self) {
  void* mutex = futureMutex(self);
  __tsan_acquire(mutex);
  return mutex;
}

// QFutureInterfaceBase::waitForFinished(): returns once the worker reported the end.
extern "C" void mervoTsanWaitForFinished(void* self) __asm__(
    "_ZN20QFutureInterfaceBase15waitForFinishedEv");
extern "C" void mervoTsanWaitForFinished(void* self) {
  realOnes().waitForFinished(self);
  __tsan_acquire(futureMutex(self));
}

// QFutureInterfaceBase::derefT() const: the results may be destroyed by whichever thread drops
// the last reference, after the others read them.
extern "C" bool mervoTsanDerefT(void* self) __asm__("_ZNK20QFutureInterfaceBase6derefTEv");
extern "C" bool mervoTsanDerefT(void* self) {
  void* mutex = futureMutex(self);
  __tsan_release(mutex);
  const bool referenced = realOnes().derefT(self);
  if (!referenced) __tsan_acquire(mutex);
  return referenced;
}

// clone(): QProcess starts its programs with clone(CLONE_VM | CLONE_VFORK). The checker's
// fork handling then runs in the child on the parent's memory and thread state, turns the
// parent's checks off and kills it at its next thread ("starting new threads after
// multi-threaded fork"). As the checker does with vfork, such a clone becomes a fork.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  auto* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  auto* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) flags &= ~(CLONE_VM | CLONE_VFORK);
  return realOnes().clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
