#pragma once
// The style lookup of the SVG reader: the properties it reads, from an
// element's `style` attribute, the rules of the drawing's `style` elements and
// its presentation attributes, in the order CSS gives them (`!important`
// first), and what an element passes on to its content.
//
// Selectors are read as renderers read them: type, `*`, classes, ids,
// attribute selectors, the structural pseudo-classes and `:not()`, joined by
// descendant, child and sibling combinators. A selector with more than
// kMaxClassesPerSelector classes, or of more than kMaxCompounds parts, is not
// read; matching stops once it has made a number of comparisons in proportion
// to the file's size, so no file takes time out of proportion to its size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace svggeom {
struct Units;
}

namespace svgstyle {

inline bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
std::string_view trim(std::string_view v);
// Element name without a namespace prefix.
std::string_view localName(const pugi::xml_node& node);

enum Property {
  kFill,
  kDisplay,
  kVisibility,
  kClipPath,
  kMask,
  kMarker,  // the shorthand for the three below (style sheets and `style` only)
  kMarkerStart,
  kMarkerMid,
  kMarkerEnd,
  kOverflow,
  kFontSize,
  kTransform,  // the CSS property (style sheets and `style` only)
  kTransformOrigin,
  kTransformBox,
  kPropertyCount
};
// The value given to each property, empty where none is. A declaration of
// `transform` or `transform-origin` in a style that is not valid is dropped,
// as CSS drops it, so a rule below it applies.
using Declared = std::array<std::string_view, kPropertyCount>;

// Rules of the `style` elements for the properties read.
class StyleRules {
public:
  // `budget`: the comparisons matching may make, over all elements.
  StyleRules(const pugi::xml_node& root, uint64_t budget);
  ~StyleRules();
  StyleRules(const StyleRules&) = delete;
  StyleRules& operator=(const StyleRules&) = delete;

  bool Empty() const;
  // The values the rules give the element, each from the matching rule that
  // wins (important before normal, then the most specific, then the later);
  // `important` tells which of them were marked `!important`.
  void Match(const pugi::xml_node& node, std::string_view name, Declared& values,
             std::array<bool, kPropertyCount>& important) const;
  // Whether matching ran out of its budget: the elements after saw no rule.
  bool Exhausted() const;
  // Selectors that were not read: beyond the limits on their size.
  size_t OversizedSelectors() const;

  static constexpr size_t kMaxClassesPerSelector = 32;
  static constexpr size_t kMaxCompounds = 32;

private:
  struct Impl;
  Impl* m_impl;
};

// CSS text with its comments taken out.
std::string withoutComments(std::string_view source);

// The properties as the element gives them (the comments of its `style`
// attribute are taken out of the attribute): important declarations of its
// `style` attribute, then important rules, then the rest of its `style`
// attribute, then the rules, then its presentation attributes.
Declared declaredStyle(const pugi::xml_node& node, std::string_view name, const StyleRules& rules);

// What an element passes on to its content: whether it is filled and visible,
// its font size (for em and ex lengths) and its markers (all inherited), and
// whether it is drawn at all: `display: none` leaves out the element with all
// it holds, whatever its content says.
struct Painting {
  bool filled = true;  // SVG's initial fill is black
  bool visible = true;
  bool displayed = true;
  double fontSize = 0;  // in user units; 0 for the initial "medium" of the document's resolution
  std::array<bool, 3> markers{};  // a marker at the start, the middle vertices, the end
  // The element's own font size, when it is valid but not read: what was not
  // ("the unit ch", "sin()"); it then has its parent's.
  std::string fontSizeNotRead;
};

// The element's painting from its declared style and its parent's; `units`
// gives the resolution, the root's font size and the viewport that font
// sizes are read against (16 user units is "medium").
Painting painting(const Declared& style, const Painting& parent, const svggeom::Units& units);

// Whether a reference property (clip-path, mask, a marker) names something:
// a value other than "none".
bool isReference(std::string_view value);

}  // namespace svgstyle
