#include "cpus/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace brenlow::cpus {
namespace {

// The machine's count, where the mask cannot be read.
int MachineCpus() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace

int UsableCpus() {
  // A mask smaller than the kernel's is refused with EINVAL: machines of
  // more CPUs than a cpu_set_t holds need a larger one.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return MachineCpus();
    const size_t bytes = CPU_ALLOC_SIZE(size);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const bool too_small = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (got == 0) return std::max(1, count);
    if (!too_small) break;
  }
  return MachineCpus();
}

}  // namespace brenlow::cpus
