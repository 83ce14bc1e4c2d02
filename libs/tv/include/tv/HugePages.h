#pragma once
// Large buffers filled once (a mesh's faces, its welded corners) cost a page
// fault for every 4 KiB the first time they are written. Asking for huge pages
// on such a buffer before filling it turns thousands of faults into a few.
// Only a hint: where the system has no transparent huge pages, nothing changes.

#include <cstddef>
#include <iterator>
#include <vector>

namespace tv {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
// Buffers under a few megabytes are left alone.
void adviseHugePages(const void* data, std::size_t bytes);

// The same for the room a vector has reserved (its capacity, not only its size).
template <class T, class A>
void adviseHugePages(const std::vector<T, A>& v) {
  adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// Reserves room for `count` elements and advises huge pages for it.
template <class T, class A>
void reserveWithHugePages(std::vector<T, A>& v, std::size_t count) {
  v.reserve(count);
  adviseHugePages(v);
}

// Replaces the contents of `v` with `count` value-initialised elements on
// advised pages.
template <class T, class A>
void assignWithHugePages(std::vector<T, A>& v, std::size_t count) {
  std::vector<T, A> fresh;
  reserveWithHugePages(fresh, count);
  fresh.resize(count);
  v.swap(fresh);
}

// A vector of T holding a copy of [first, last), on advised pages.
template <class T, class It>
std::vector<T> copyWithHugePages(It first, It last) {
  std::vector<T> copy;
  reserveWithHugePages(copy, static_cast<std::size_t>(std::distance(first, last)));
  copy.assign(first, last);
  return copy;
}

}  // namespace tv
