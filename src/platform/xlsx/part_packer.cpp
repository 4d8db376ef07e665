/*
 * Packs batches of parts on a pool of threads and hands the results to a callback in the order the
 * batches came. Each batch becomes a slot at the back of a shared queue; pool threads start the
 * first unstarted slot, while the calling thread takes from the front once that slot is done. The
 * mutex guards the queue and the slots' flags, but packing itself runs unlocked. Without a pool,
 * the caller packs and takes at once. Finish must come before destruction, or batches still queued
 * are never handed on.
 */
#include "part_packer.h"

#include <utility>

namespace brenlow::xlsx {

// Four threads give a window of 12; Queue takes from the front on reaching it, so at most 11 slots
// remain when Add returns.
PartPacker::PartPacker(int threads, int level, Take take)
    : level_(level), window_(static_cast<size_t>(threads < 1 ? 1 : threads) * 3), take_(std::move(take)) {
  if (threads <= 1) return;
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

PartPacker::~PartPacker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PartPacker::Pack(Slot& slot, int level) {
  try {
    slot.packed.reserve(slot.batch.size());
    for (PartToPack& part : slot.batch) {
      if (part.make) part.text = part.make();
      slot.packed.push_back(PackPart(std::move(part.name), part.text, level));
      part.text = std::string();  // what is packed need not wait for the batch
    }
  } catch (...) {
    // An exception leaving a pool thread would end the process, so it is kept for the calling
    // thread to rethrow when the slot's turn comes.
    slot.failure = std::current_exception();
  }
  slot.batch = PartBatch();
}

void PartPacker::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot* next = nullptr;
    work_ready_.wait(lock, [&] {
      if (stopping_) return true;
      for (auto& s : slots_) {
        if (!s->started) {
          next = s.get();
          return true;
        }
      }
      return false;
    });
    if (stopping_) return;
    next->started = true;
    lock.unlock();
    // The pointer stays good without the lock, since TakeFront removes only slots marked done.
    Pack(*next, level_);
    lock.lock();
    next->done = true;
    slot_done_.notify_all();
  }
}

void PartPacker::TakeFront() {
  std::unique_ptr<Slot> front;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The threads only ever finish what they started, and each started
    // batch is one part's worth of serialising and deflating.
    slot_done_.wait(lock, [&] { return slots_.front()->done; });
    front = std::move(slots_.front());
    slots_.pop_front();
  }
  if (front->failure) std::rethrow_exception(front->failure);
  for (PackedPart& p : front->packed) take_(std::move(p));
}

void PartPacker::Add(PartBatch batch) {
  auto slot = std::make_unique<Slot>();
  slot->batch = std::move(batch);
  if (threads_.empty()) {
    Pack(*slot, level_);
    if (slot->failure) std::rethrow_exception(slot->failure);
    for (PackedPart& p : slot->packed) take_(std::move(p));
    return;
  }
  Queue(std::move(slot));
}

void PartPacker::AddPacked(std::vector<PackedPart> parts) {
  auto slot = std::make_unique<Slot>();
  slot->packed = std::move(parts);
  if (threads_.empty()) {
    for (PackedPart& p : slot->packed) take_(std::move(p));
    return;
  }
  slot->started = slot->done = true;
  Queue(std::move(slot));
}

void PartPacker::Queue(std::unique_ptr<Slot> slot) {
  // Read before the push, which moves the slot away.
  const bool to_pack = !slot->started;
  size_t in_flight;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(std::move(slot));
    in_flight = slots_.size();
  }
  if (to_pack) work_ready_.notify_one();
  while (in_flight >= window_) {
    TakeFront();
    std::lock_guard<std::mutex> lock(mutex_);
    in_flight = slots_.size();
  }
}

void PartPacker::Finish() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slots_.empty()) return;
    }
    TakeFront();
  }
}

}  // namespace brenlow::xlsx
