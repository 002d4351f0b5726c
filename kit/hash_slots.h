// A hash index that keeps nothing but the values it finds: open addressing over one array of
// unsigned values (0 marks a free slot), filled to at most three quarters. Its user knows each
// value's key (a record's name, a layer's colour) and answers the two questions the index asks:
// whether a value is the one looked for, and the hash of a value when the array grows. So an
// index of a million records costs about 11 to 21 bytes a record, against some 40 for a node-based
// hash map of key and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

template <class T>
class HashSlots {
 public:
  std::size_t size() const { return used_; }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    used_ = 0;
    shift_ = 64;
  }

  // The first value along the hash's probe for which matches(value) holds, or 0.
  template <class Matches>
  T find(std::uint64_t hash, Matches matches) const {
    if (slots_.empty()) return 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = start(hash);; i = (i + 1) & mask) {
      const T v = slots_[i];
      if (v == 0) return 0;
      if (matches(v)) return v;
    }
  }

  // Calls f(value) for every value held, in no particular order.
  template <class F>
  void for_each(F f) const {
    for (T v : slots_)
      if (v != 0) f(v);
  }

  // Adds a value (not 0) under the hash; hash_of(value) gives the hash of a value already held,
  // for when the array grows.
  template <class HashOf>
  void insert(std::uint64_t hash, T value, HashOf hash_of) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow(hash_of);
    place(hash, value);
    ++used_;
  }

 private:
  // Where a hash's probe starts: the top bits of the hash times a large odd number, so that keys
  // that differ only in their high bits (colours, names that differ in their last letter) spread.
  std::size_t start(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void place(std::uint64_t hash, T value) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = start(hash);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = value;
  }
  template <class HashOf>
  void grow(HashOf hash_of) {
    std::vector<T> old(slots_.empty() ? 16 : slots_.size() * 2, T{0});
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
    for (T v : old)
      if (v != 0) place(hash_of(v), v);
  }

  std::vector<T> slots_;  // a power of two in size, or empty
  std::size_t used_ = 0;
  unsigned shift_ = 64;  // 64 less log2 of the size
};

}  // namespace kit
