#pragma once
// The curve points one SVG drawing may make. Arcs split into cubic pieces and
// cubics flattened into points grow without bound in the file's size (an arc
// of a few bytes may take 4096 pieces, a cubic 4096 points), so each step of
// the import charges what it makes beyond one piece or point per segment:
// each element has kFreePoints free, as a perforated sheet's many holes need;
// beyond those the drawing may take kMaxPoints, and kMaxAllPoints in all.
// A drawing that needs more is refused whole.

#include <cstddef>
#include <string>

#include "tv/Exception.h"

class SvgCurveBudget {
public:
  static constexpr size_t kMaxPoints = 5000000;
  static constexpr size_t kFreePoints = 128;
  static constexpr size_t kMaxAllPoints = 20000000;

  // The element whose points are charged next.
  void StartElement() { m_free = kFreePoints; }

  // Whether `count` points more stay within the budget.
  bool Fits(size_t count) const {
    const size_t free = count < m_free ? count : m_free;
    return count - free <= kMaxPoints - m_beyondFree && count <= kMaxAllPoints - m_all;
  }

  // Charges `count` points; throws tv::Exception, the import's way to refuse
  // a file, once the budget is spent.
  void Spend(size_t count) {
    const size_t free = count < m_free ? count : m_free;
    m_free -= free;
    if (count - free > kMaxPoints - m_beyondFree)
      throw tv::Exception("The drawing needs more than " + std::to_string(kMaxPoints) + " curve points beyond " +
                          std::to_string(kFreePoints) + " for each element, the limit for one file; it is not read.");
    m_beyondFree += count - free;
    if (count > kMaxAllPoints - m_all)
      throw tv::Exception("The drawing needs more than " + std::to_string(kMaxAllPoints) +
                          " curve points in all, the limit for one file; it is not read.");
    m_all += count;
  }

private:
  size_t m_free = kFreePoints;
  size_t m_beyondFree = 0;
  size_t m_all = 0;
};
