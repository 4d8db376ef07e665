// The parts of a save made and deflated on a pool of threads, and handed
// back in the order they were given, so that the package is the same byte
// for byte whatever the number of threads. Batches in flight are bounded
// (a window of a few per thread): a workbook of thousands of sheets is never
// held serialised at once.
#ifndef BRENLOW_PLATFORM_XLSX_PART_PACKER_H_
#define BRENLOW_PLATFORM_XLSX_PART_PACKER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package.h"

namespace brenlow::xlsx {

// One part to pack: its text given, or made by `make` on the packing
// thread. `make` may read only what stays unchanged until the batch is
// taken back. The parts of a batch are made in order, on one thread: a
// part's `make` may hand what it made to a later part of its batch.
struct PartToPack {
  std::string name;
  std::string text;
  std::function<std::string()> make;
};
using PartBatch = std::vector<PartToPack>;

class PartPacker {
 public:
  using Take = std::function<void(PackedPart)>;
  // `threads` 1 packs each batch on the caller's thread as it is given.
  PartPacker(int threads, int level, Take take);
  // Stops the threads; batches not yet taken are dropped.
  ~PartPacker();
  PartPacker(const PartPacker&) = delete;
  PartPacker& operator=(const PartPacker&) = delete;

  // Queues a batch; takes the finished ones in order while the window is
  // full. A failure of an earlier batch raises here, in part order.
  void Add(PartBatch batch);
  // Queues parts packed beforehand, taken in their turn like a batch.
  void AddPacked(std::vector<PackedPart> parts);
  // Takes every batch still under way; raises the first failure.
  void Finish();

 private:
  struct Slot {
    PartBatch batch;
    std::vector<PackedPart> packed;
    std::exception_ptr failure;
    bool started = false;
    bool done = false;
  };
  static void Pack(Slot& slot, int level);
  void Work();
  void TakeFront();
  void Queue(std::unique_ptr<Slot> slot);

  const int level_;
  const size_t window_;
  Take take_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slot_done_;
  // In the order given; unique_ptr so a thread's slot stays where it is
  // while the queue grows.
  std::deque<std::unique_ptr<Slot>> slots_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_PART_PACKER_H_
