#pragma once
// What the view's idle ticks compare to decide whether a new frame would look
// any different: a process-wide count of changes to the display registries
// (objects added, removed, recoloured, moved, shown or hidden) and a small
// hash to fold other state into one number.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scene2 {

// Raised by every change to the object registry, the scene or their objects.
uint64_t displayGeneration();
void noteDisplayChange();

// FNV-1a over the bytes of the values folded in.
class StampHasher {
public:
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      m_hash ^= p[i];
      m_hash *= 1099511628211ull;
    }
  }
  template <class T>
  StampHasher& Add(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    Bytes(bytes, sizeof(T));
    return *this;
  }
  uint64_t Value() const { return m_hash; }

private:
  uint64_t m_hash = 1469598103934665603ull;
};

}  // namespace scene2
