#pragma once
// The index word of a drop-cutter set's bucket entry (cl_geometry::entry_t):
// the object's index in its vector below two flag bits. Shared by the set's
// build, its drop query and its chord check.

#include <cstdint>

namespace tv {
namespace cl_entry {

constexpr uint32_t kMarkedEntry = 1u << 31;
// The object is level: a vertex, an edge with both ends at one height, or a
// facet with its three corners at one height.
constexpr uint32_t kLevelEntry = 1u << 30;
constexpr uint32_t kIndexMask = ~(kMarkedEntry | kLevelEntry);

}  // namespace cl_entry
}  // namespace tv
