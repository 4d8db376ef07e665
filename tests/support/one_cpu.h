// Pins the calling thread, and the threads it starts from now on, to one
// CPU of those it may run on, as `taskset -c N` pins a process; the mask it
// had is back when the object goes.
#ifndef BRENLOW_TESTS_SUPPORT_ONE_CPU_H_
#define BRENLOW_TESTS_SUPPORT_ONE_CPU_H_

#include <sched.h>

namespace brenlow::test {

class OnOneCpu {
 public:
  // `cpus` CPUs: the first ones of the mask (fewer when it has fewer).
  explicit OnOneCpu(int cpus = 1) {
    ok_ = sched_getaffinity(0, sizeof earlier_, &earlier_) == 0;
    if (!ok_) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
      if (!CPU_ISSET(cpu, &earlier_)) continue;
      CPU_SET(cpu, &fewer);
      ++taken;
    }
    ok_ = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
  }
  ~OnOneCpu() {
    if (ok_) sched_setaffinity(0, sizeof earlier_, &earlier_);
  }
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;

  bool ok() const { return ok_; }

 private:
  cpu_set_t earlier_;
  bool ok_ = false;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTS_SUPPORT_ONE_CPU_H_
