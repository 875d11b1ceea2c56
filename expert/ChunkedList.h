#pragma once
// A growing list of objects kept in fixed chunks: appending never moves an object, so references
// and pointers into the list stay valid until it is cleared, and a long trace costs one
// allocation per chunk rather than per few objects.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tw {

template <typename T, std::size_t ChunkSize = 4096>
class ChunkedList {
 public:
  ChunkedList() = default;
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ~ChunkedList() { clear(); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t slot = size_ % ChunkSize;
    if (slot == 0 && size_ / ChunkSize == chunks_.size()) chunks_.push_back(std::make_unique<Storage[]>(ChunkSize));
    T* place = reinterpret_cast<T*>(&chunks_[size_ / ChunkSize][slot]);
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
    chunks_.clear();
    chunks_.shrink_to_fit();
  }

 private:
  struct Storage {
    alignas(T) unsigned char bytes[sizeof(T)];
  };

  T* Slot(std::size_t index) const noexcept {
    return std::launder(reinterpret_cast<T*>(&chunks_[index / ChunkSize][index % ChunkSize]));
  }

  std::vector<std::unique_ptr<Storage[]>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace tw
