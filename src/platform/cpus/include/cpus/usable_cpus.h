// How many CPUs this process may run on: the CPUs of its affinity mask
// (taskset, a cpuset of its cgroup or container), not the machine's. Every
// pool of threads is sized from it, so a process pinned to one core starts
// no threads to share that core.
#ifndef BRENLOW_PLATFORM_CPUS_USABLE_CPUS_H_
#define BRENLOW_PLATFORM_CPUS_USABLE_CPUS_H_

namespace brenlow::cpus {

// At least 1. The mask is read at each call: it may change while the
// process runs.
int UsableCpus();

}  // namespace brenlow::cpus

#endif  // BRENLOW_PLATFORM_CPUS_USABLE_CPUS_H_
