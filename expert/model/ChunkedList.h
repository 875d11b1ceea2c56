#pragma once
// A growing list of objects kept in chunks: appending never moves an object, so references
// and pointers into the list stay valid until it is cleared. Each chunk is twice the size of
// the one before (the first holds FirstChunk objects), so a long trace costs a few dozen
// allocations in all, and the large chunks lie in huge pages (BlockMemory.h). A chunk's
// memory is not cleared before use: every object is constructed when it is appended.

#include <array>
#include <bit>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "expert/model/BlockMemory.h"

namespace tw {

template <typename T, std::size_t FirstChunk = 4096>
class ChunkedList {
  static_assert(FirstChunk > 0 && (FirstChunk & (FirstChunk - 1)) == 0, "FirstChunk must be a power of two");
  static_assert(alignof(T) <= alignof(std::max_align_t));

 public:
  ChunkedList() = default;
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ~ChunkedList() { clear(); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) Grow();
    T* place = Place(size_);
    ::new (static_cast<void*>(place)) T(std::forward<Args>(args)...);
    ++size_;
    return *place;
  }
  T& push_back(const T& value) { return emplace_back(value); }

  T& operator[](std::size_t index) noexcept { return *Slot(index); }
  const T& operator[](std::size_t index) const noexcept { return *Slot(index); }
  T& at(std::size_t index) {
    if (index >= size_) throw std::out_of_range("ChunkedList::at");
    return *Slot(index);
  }
  const T& at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("ChunkedList::at");
    return *Slot(index);
  }
  T& back() noexcept { return *Slot(size_ - 1); }
  const T& back() const noexcept { return *Slot(size_ - 1); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Destroys every object and gives back the memory.
  void clear() noexcept {
    for (std::size_t i = size_; i > 0; --i) Slot(i - 1)->~T();
    size_ = 0;
    capacity_ = 0;
    for (std::size_t k = 0; k < chunkCount_; ++k) FreeBlock(chunks_[k]);
    chunkCount_ = 0;
  }

 private:
  static constexpr std::size_t kShift = std::countr_zero(FirstChunk);
  static constexpr std::size_t kMaxChunks = 40;

  // Chunk k holds FirstChunk << k objects and begins at index FirstChunk * (2^k - 1).
  static std::size_t ChunkOf(std::size_t index) noexcept {
    return static_cast<std::size_t>(std::bit_width((index >> kShift) + 1)) - 1;
  }
  static std::size_t ChunkStart(std::size_t k) noexcept { return ((std::size_t{1} << k) - 1) << kShift; }

  void Grow() {
    if (chunkCount_ == kMaxChunks) throw std::length_error("ChunkedList");
    std::size_t usable = 0;
    chunks_[chunkCount_] = AllocateBlock((FirstChunk << chunkCount_) * sizeof(T), usable);
    ++chunkCount_;
    capacity_ = ChunkStart(chunkCount_);
  }

  T* Place(std::size_t index) const noexcept {
    const std::size_t k = ChunkOf(index);
    return static_cast<T*>(chunks_[k].data) + (index - ChunkStart(k));
  }
  T* Slot(std::size_t index) const noexcept { return std::launder(Place(index)); }

  std::array<MemoryBlock, kMaxChunks> chunks_{};
  std::size_t chunkCount_ = 0;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tw
