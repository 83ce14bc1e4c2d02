#include "tolvane/SvgDocument.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "SvgEntities.h"
#include "SvgGeometry.h"
#include "SvgStyle.h"
#include "tv/Exception.h"

namespace {

using namespace svgstyle;
using namespace svggeom;

constexpr double kArcToleranceMM = 0.0001;

// The unit a root size is stated in; None unless it is a positive length.
SvgSizeUnit statedUnit(const pugi::xml_attribute& attribute, const Units& units) {
  const std::optional<double> length = units.Length(attribute, Axis::Other);
  if (!length || !(*length > 0)) return SvgSizeUnit::None;
  // A computed size states no unit of its own.
  Scanner s(attribute.value());
  s.SkipWsp();
  double number;
  if (!s.Number(number)) return SvgSizeUnit::None;
  std::string unit(unitOf(attribute.value()));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit.empty() || unit == "px") return SvgSizeUnit::Pixels;
  if (unit == "mm" || unit == "cm") return SvgSizeUnit::Metric;
  if (unit == "in" || unit == "pt" || unit == "pc") return SvgSizeUnit::Imperial;
  return SvgSizeUnit::None;  // a percentage
}

// How the root states the drawing's size: pixels when either size is in
// pixels, else metric when either is metric.
SvgSizeUnit rootSizeUnit(const pugi::xml_node& root, const Units& units) {
  const SvgSizeUnit w = statedUnit(root.attribute("width"), units);
  const SvgSizeUnit h = statedUnit(root.attribute("height"), units);
  for (const SvgSizeUnit u : {SvgSizeUnit::Pixels, SvgSizeUnit::Metric, SvgSizeUnit::Imperial})
    if (w == u || h == u) return u;
  return SvgSizeUnit::None;
}

std::string describeElement(const pugi::xml_node& node, std::string_view name, int number);

// The map from the user units of an element with a viewBox (and its
// preserveAspectRatio) to a viewport of width x height at the origin; the
// identity without a viewBox. Sets the reference size of percentages.
Affine viewBoxTransform(const pugi::xml_node& node, double width, double height, Units& units) {
  const std::vector<double> vb = parseNumberList(node.attribute("viewBox").value());
  if (!(vb.size() == 4 && vb[2] > 0 && vb[3] > 0)) {
    units.refWidth = width;
    units.refHeight = height;
    return {};
  }
  const double sx = width / vb[2], sy = height / vb[3];
  // preserveAspectRatio: "none", or an alignment with "meet" (default) or "slice".
  double ax = 0.5, ay = 0.5;
  bool none = false, slice = false;
  std::string_view par = node.attribute("preserveAspectRatio").value();
  Scanner s(par);
  s.SkipWsp();
  std::string_view align = s.Word();
  s.SkipWsp();
  std::string_view mode = s.Word();
  if (align == "none") {
    none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    auto pos = [](std::string_view m) { return m == "Min" ? 0.0 : m == "Max" ? 1.0 : 0.5; };
    ax = pos(align.substr(1, 3));
    ay = pos(align.substr(5, 3));
  }
  slice = mode == "slice";
  units.refWidth = vb[2];
  units.refHeight = vb[3];
  if (none) return Affine::Scale(sx, sy) * Affine::Translate(-vb[0], -vb[1]);
  const double sc = slice ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = ax * (width - vb[2] * sc), ty = ay * (height - vb[3] * sc);
  return Affine::Translate(tx, ty) * Affine::Scale(sc, sc) * Affine::Translate(-vb[0], -vb[1]);
}

// The point an element's transform turns about: its transform-origin (the
// presentation attribute or the CSS property) against the reference box of
// `units` (its nearest viewport, from that viewport's origin), or `fallback`
// when it gives none that is valid, or one that is not read (`why` then names
// what was not).
std::pair<double, double> transformOrigin(std::string_view value, const Units& units,
                                          std::pair<double, double> fallback, std::string& why) {
  why.clear();
  if (value.empty()) return fallback;
  const auto origin = parseTransformOrigin(value, true);
  if (!origin) return fallback;
  double xy[2];
  for (int i = 0; i < 2; ++i) {
    const LengthRead r = units.ReadLength((*origin)[i], i == 0 ? Axis::X : Axis::Y, true);
    if (r.kind == LengthRead::Kind::Invalid) return fallback;
    // A percentage of a box whose size is not known counts from its corner.
    xy[i] = r.Read() ? r.value : 0;
    if (!r.Read() && !r.unknownBox && why.empty()) why = r.why;
  }
  if (!why.empty()) return fallback;
  return {xy[0], xy[1]};
}

// The note for a font size that is valid but not read.
std::string fontSizeNotRead(std::string_view value, const std::string& why, const std::string& what) {
  return "The font-size \"" + std::string(value.substr(0, 60)) + (value.size() > 60 ? "..." : "") + "\" of " + what +
         " was not applied (" + why + " is not read): its lengths in em and ex follow its parent's font size.";
}

// The note for a transform-origin that is valid but not read.
std::string originNotRead(std::string_view value, const std::string& why, const std::string& what, bool root) {
  return "The transform-origin \"" + std::string(value.substr(0, 60)) + (value.size() > 60 ? "..." : "") +
         "\" of " + what + " was not applied (" + why + " is not read): it turns about " +
         (root ? "the middle of its viewport." : "the origin of its user space.");
}

// The map from the root's user units to pixels: its width/height units, its
// viewBox with its preserveAspectRatio, and its own transform, which turns the
// drawing about the middle of its viewport as browsers do for the outermost
// `svg` (or about its transform-origin, `origin`). Sets the document's size.
Affine viewportTransform(const pugi::xml_node& root, std::string_view origin, std::string_view cssTransform,
                         Units& units, SvgDocument& doc, Affine& turn, CssTransform& css, std::string& originWhy) {
  originWhy.clear();
  doc.sizeUnit = rootSizeUnit(root, units);
  // 0 stands for a size the file does not give (or gives as zero or negative,
  // or in a form not read, which is named).
  double size[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::optional<double> length;
    std::string why;
    if (!readLengthAttribute(root, i == 0 ? "width" : "height", units, i == 0 ? Axis::X : Axis::Y, length, why))
      doc.leftOut.push_back("The size of " + describeElement(root, "svg", 1) + " was not read: " + why +
                            " is not a length this program reads, and is taken as not given.");
    size[i] = std::max(0.0, length.value_or(0));
  }
  double width = size[0], height = size[1];

  const std::vector<double> vb = parseNumberList(root.attribute("viewBox").value());
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    if (width == 0 && height == 0) {
      width = vb[2];
      height = vb[3];
    } else if (width == 0) {
      width = height * vb[2] / vb[3];
    } else if (height == 0) {
      height = width * vb[3] / vb[2];
    }
  }
  Affine t = viewBoxTransform(root, width, height, units);
  doc.width = static_cast<float>(std::min<double>(width, FLT_MAX));
  doc.height = static_cast<float>(std::min<double>(height, FLT_MAX));
  const pugi::xml_attribute transform = root.attribute("transform");
  // Its CSS transform, or else its attribute's, and its transform-origin,
  // when it gives one, against its viewport.
  Units box = units;
  box.refWidth = width;
  box.refHeight = height;
  box.viewportWidth = width;
  box.viewportHeight = height;
  css = cssTransform.empty() ? CssTransform() : readCssTransform(cssTransform, box);
  const bool cssRead = css.kind == CssTransform::Kind::Read;
  turn = Affine();
  if (cssRead || transform) {
    const auto [ox, oy] = transformOrigin(origin, box, {width / 2, height / 2}, originWhy);
    turn = (cssRead ? css.map : parseTransform(transform.value())).About(ox, oy);
    t = turn * t;
  }
  return t;
}

// The map from a nested `svg`'s user units to its parent's: its viewport at
// x, y of width x height and its viewBox. A size not given (or not valid) is
// the parent's viewport's, or where that is not known the viewBox's, as for
// the root. Null when a size is zero or negative, so nothing in it is drawn.
// Sets the reference size of percentages for its content.
// `why` names a length that is valid but not read, which leaves it out too.
std::optional<Affine> nestedViewport(const pugi::xml_node& node, Units& units, std::array<double, 4>& rect,
                                     std::string& why) {
  std::optional<double> lengths[4];
  const char* names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i)
    if (!readLengthAttribute(node, names[i], units, i % 2 == 0 ? Axis::X : Axis::Y, lengths[i], why))
      return std::nullopt;
  const double x = lengths[0].value_or(0), y = lengths[1].value_or(0);
  const std::optional<double> w = lengths[2], h = lengths[3];
  if ((w && !(*w > 0)) || (h && !(*h > 0))) return std::nullopt;
  double width = w.value_or(units.refWidth), height = h.value_or(units.refHeight);
  const std::vector<double> vb = parseNumberList(node.attribute("viewBox").value());
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    if (!(width > 0) && !(height > 0)) {
      width = vb[2];
      height = vb[3];
    } else if (!(width > 0)) {
      width = height * vb[2] / vb[3];
    } else if (!(height > 0)) {
      height = width * vb[3] / vb[2];
    }
  }
  if (!(width > 0) || !(height > 0)) {
    rect = {0, 0, 0, 0};
    return Affine::Translate(x, y);  // a size nowhere given
  }
  rect = {x, y, width, height};
  return Affine::Translate(x, y) * viewBoxTransform(node, width, height, units);
}

// Whether a child of a `switch` is one it may choose: a drawn element whose
// conditions hold. Renderers take every `requiredFeatures` to hold; no
// condition on extensions or language is taken to hold, so a child with one
// is passed over (and the switch named when it draws nothing else).
bool switchCandidate(const pugi::xml_node& node) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = node.name();
  if (name.find(':') != std::string_view::npos && name.substr(0, 4) != "svg:") return false;
  const std::string_view local = localName(node);
  return local != "title" && local != "desc" && local != "metadata";
}
bool hasConditions(const pugi::xml_node& node) {
  return node.attribute("requiredExtensions") || node.attribute("systemLanguage");
}

// Why a drawn element that is not read is left out; null for elements that
// draw nothing themselves (definitions, metadata, unknown names).
const char* whyNotRead(std::string_view name) {
  if (name == "text") return "text is not read (convert it to paths first).";
  if (name == "use") return "copies made with <use> are not read (unlink them first).";
  if (name == "image") return "pictures are not read.";
  if (name == "foreignObject") return "content of another kind than SVG is not read.";
  return nullptr;
}

// "<text id=\"title\">", or "<text> number 3" for an element without an id.
std::string describeElement(const pugi::xml_node& node, std::string_view name, int number) {
  const std::string id = node.attribute("id").value();
  if (!id.empty()) return "<" + std::string(name) + " id=\"" + id + "\">";
  return "<" + std::string(name) + "> number " + std::to_string(number);
}

// The note for a CSS transform that is valid but not read (`why` names
// what), and what places the element, or a group's content, instead.
std::string cssNotApplied(std::string_view value, const std::string& why, const std::string& what, bool group,
                          bool hasAttribute) {
  return "The CSS transform \"" + std::string(value.substr(0, 60)) + (value.size() > 60 ? "..." : "") + "\" of " +
         what + " was not applied (" + why + " is not read): " +
         (group ? "all of its content comes in " : "it comes in ") +
         (hasAttribute ? "as its transform attribute places it." : "without it.");
}

// ---------------------------------------------------------------------------
// Viewports that renderers clip their content to: a nested `svg` (unless its
// overflow is visible) and a root whose viewBox is sliced. Content is read
// whole; what reaches outside one is named, and what lies wholly outside is
// left out, as renderers show none of it.

struct Viewport {
  Affine toLocal;  // pixels to the viewport's own frame, where it spans [0, w] x [0, h]
  double w = 0, h = 0;
  std::string owner;  // "<svg> number 2"
  mutable std::shared_ptr<const Viewport> outer;

  Viewport() = default;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;
  // The outer viewports this one alone holds are let go one after another:
  // `svg` elements nested a million deep must not recurse as deep.
  ~Viewport() {
    std::shared_ptr<const Viewport> next = std::move(outer);
    while (next && next.use_count() == 1) next = std::move(next->outer);
  }
};

enum class Reach { Inside, Partly, Outside };

// Where the shape's curves lie against the viewport.
Reach reachOf(const std::vector<SvgPath>& paths, const Viewport& v) {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (const SvgPath& path : paths) {
    for (int i = 0; i + 3 < path.npts; i += 3) {
      double q[4][2];
      for (int k = 0; k < 4; ++k) v.toLocal.Apply(path.pts[2 * (i + k)], path.pts[2 * (i + k) + 1], q[k][0], q[k][1]);
      for (int axis = 0; axis < 2; ++axis) {
        double a, b;
        bezierRange(q[0][axis], q[1][axis], q[2][axis], q[3][axis], a, b);
        lo[axis] = std::min(lo[axis], a);
        hi[axis] = std::max(hi[axis], b);
      }
    }
  }
  const double size[2] = {v.w, v.h};
  bool outside = false, partly = false;
  for (int axis = 0; axis < 2; ++axis) {
    const double slack = 1e-6 * size[axis];
    if (hi[axis] < -slack || lo[axis] > size[axis] + slack) outside = true;
    if (lo[axis] < -slack || hi[axis] > size[axis] + slack) partly = true;
  }
  return outside ? Reach::Outside : partly ? Reach::Partly : Reach::Inside;
}

}  // namespace

SvgDocument SvgDocument::FromText(const std::string& source, float dpi) {
  if (std::all_of(source.begin(), source.end(), [](char c) { return isWsp(c); }))
    throw tv::Exception("The SVG file is empty.");
  // gzip's magic number: an .svgz file, or one compressed under the .svg name.
  if (source.size() >= 2 && static_cast<unsigned char>(source[0]) == 0x1f &&
      static_cast<unsigned char>(source[1]) == 0x8b)
    throw tv::Exception("The SVG file is compressed (gzip, as .svgz files are); uncompress it "
                        "to a plain .svg file first.");

  // Entities declared in the file are expanded here, within bounds; pugixml's
  // default options then expand only XML's own five and character
  // references, so nothing outside the file is ever read.
  const std::optional<std::string> expanded = expandSvgEntities(source);
  const std::string& text = expanded ? *expanded : source;
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed =
      xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    std::ostringstream message;
    message << "The SVG file is not valid XML: " << parsed.description() << " at byte "
            << parsed.offset << ".";
    throw tv::Exception(message.str());
  }
  // pugixml accepts several top-level elements; XML allows one.
  int topElements = 0;
  for (pugi::xml_node n = xml.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) ++topElements;
  if (topElements > 1) throw tv::Exception("The SVG file is not valid XML: more than one top element.");
  const pugi::xml_node root = xml.document_element();
  if (localName(root) != "svg") {
    throw tv::Exception("The file is not an SVG drawing: its top element is <" +
                        std::string(root.name()) + ">, not <svg>.");
  }

  SvgDocument doc;
  // pugixml keeps a reference to an entity that is not declared as written,
  // where XML readers refuse the file: say so, as a value holding one is lost.
  const std::vector<std::string> undeclared = undeclaredSvgEntities(text);
  if (!undeclared.empty()) {
    std::string names;
    for (size_t i = 0; i < undeclared.size() && i < 10; ++i)
      names += (i == 0 ? "&" : ", &") + undeclared[i] + ";";
    if (undeclared.size() > 10) names += " and " + std::to_string(undeclared.size() - 10) + " more";
    doc.leftOut.push_back("The SVG file uses entities it does not declare (" + names +
                          "): the values that hold them are not read, and XML readers refuse "
                          "such a file.");
  }
  Units units;
  units.dpi = dpi > 0 && std::isfinite(dpi) ? dpi : 72.0f;
  // Selector matching may make a number of comparisons in proportion to the
  // file's size, ample for any drawing.
  const StyleRules rules(root, 10000000 + 64 * static_cast<uint64_t>(text.size()));
  const Declared rootStyle = declaredStyle(root, "svg", rules);
  // rem on the root is of the initial font size.
  const Units initial = units;
  Painting rootPainting = painting(rootStyle, Painting(), initial);
  units.fontSize = rootPainting.fontSize;
  units.rootFontSize = rootPainting.fontSize;
  Affine turn;
  CssTransform rootCss;
  std::string rootOriginWhy;
  const Affine rootTransform = viewportTransform(root, rootStyle[kTransformOrigin], rootStyle[kTransform], units, doc,
                                                 turn, rootCss, rootOriginWhy);
  units.viewportWidth = doc.width;
  units.viewportHeight = doc.height;
  // A root font size in vw and the like is of the viewport its size makes,
  // that size being read with the initial font size: for the content.
  if (!rootPainting.fontSizeNotRead.empty()) {
    Units sized = initial;
    sized.viewportWidth = doc.width;
    sized.viewportHeight = doc.height;
    const Painting resized = painting(rootStyle, Painting(), sized);
    if (resized.fontSizeNotRead.empty()) {
      rootPainting = resized;
      units.fontSize = units.rootFontSize = rootPainting.fontSize;
    }
  }

  // Depth-first in document order, with an explicit stack so that deeply nested
  // groups cannot exhaust the call stack. Each entry carries its parent's
  // transform, the reference size of percentages, what its parent passes
  // on of fill, visibility and font size, and the viewport it is drawn in.
  struct Entry {
    pugi::xml_node node;
    Affine transform;
    Units units;
    Painting parent;
    std::shared_ptr<const Viewport> viewport;
  };
  std::vector<Entry> stack;
  auto pushChildren = [&stack](const pugi::xml_node& parent, const Affine& t, const Units& u,
                               const Painting& painted, const std::shared_ptr<const Viewport>& viewport) {
    const size_t mark = stack.size();
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) stack.push_back({child, t, u, painted, viewport});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  std::unordered_map<std::string, int> counts;  // elements met per name
  SvgCurveBudget arcPieces;                     // throws once the drawing's arcs take too many pieces
  // Clips and masks are not applied: the element is read whole, and said so.
  const auto noteNotApplied = [&doc](const Declared& style, const pugi::xml_node& node,
                                     std::string_view name, int number, bool group) {
    if (!isReference(style[kClipPath]) && !isReference(style[kMask])) return;
    const std::string what = describeElement(node, name, number);
    const std::string comesIn = group ? "all of its content comes in" : "all of it comes in";
    if (isReference(style[kClipPath]))
      doc.leftOut.push_back("The clip-path of " + what + " was not applied: " + comesIn +
                            " (apply the clip in the drawing first).");
    if (isReference(style[kMask]))
      doc.leftOut.push_back("The mask of " + what + " was not applied: " + comesIn +
                            " (apply the mask in the drawing first).");
  };
  const auto viewportOf = [](const Affine& toPixels, const std::array<double, 4>& rect,
                             std::string owner, const std::shared_ptr<const Viewport>& outer) {
    auto v = std::make_shared<Viewport>();
    if (!(rect[2] > 0 && rect[3] > 0) || !invert(toPixels, v->toLocal)) return outer;
    v->toLocal = Affine::Translate(-rect[0], -rect[1]) * v->toLocal;
    v->w = rect[2];
    v->h = rect[3];
    v->owner = std::move(owner);
    v->outer = outer;
    return std::shared_ptr<const Viewport>(v);
  };
  {
    const int number = ++counts["svg"];
    if (!rootPainting.displayed) return doc;
    noteNotApplied(rootStyle, root, "svg", number, true);
    if (rootCss.kind == CssTransform::Kind::NotRead)
      doc.leftOut.push_back(cssNotApplied(rootStyle[kTransform], rootCss.why, describeElement(root, "svg", number),
                                          true, root.attribute("transform")));
    if (!rootPainting.fontSizeNotRead.empty())
      doc.leftOut.push_back(
          fontSizeNotRead(rootStyle[kFontSize], rootPainting.fontSizeNotRead, describeElement(root, "svg", number)));
    if (!rootOriginWhy.empty())
      doc.leftOut.push_back(
          originNotRead(rootStyle[kTransformOrigin], rootOriginWhy, describeElement(root, "svg", number), true));
    std::shared_ptr<const Viewport> viewport;
    Scanner par(root.attribute("preserveAspectRatio").value());
    par.SkipWsp();
    par.Word();
    par.SkipWsp();
    if (par.Word() == "slice" && root.attribute("viewBox"))
      viewport = viewportOf(turn, {0, 0, doc.width, doc.height}, describeElement(root, "svg", number), nullptr);
    pushChildren(root, rootTransform, units, rootPainting, viewport);
  }
  while (!stack.empty()) {
    Entry entry = stack.back();
    stack.pop_back();
    const pugi::xml_node& node = entry.node;
    const std::string_view name = localName(node);
    const Declared style = declaredStyle(node, name, rules);
    const Painting painted = painting(style, entry.parent, units);
    // Not drawn, so not read: nothing in it is counted or named.
    if (!painted.displayed) continue;
    Units own = entry.units;
    own.fontSize = painted.fontSize;
    // A CSS transform takes the place of the attribute's; either turns about
    // the transform-origin, which percentages and keywords place in the box
    // of the nearest viewport. One that is not read is named, and the
    // attribute's, if any, applied in its place.
    const CssTransform css = style[kTransform].empty() ? CssTransform() : readCssTransform(style[kTransform], own);
    const bool cssRead = css.kind == CssTransform::Kind::Read;
    const pugi::xml_attribute transformAttr = node.attribute("transform");
    Affine t = entry.transform;
    std::string originWhy;
    if (cssRead || transformAttr) {
      const auto [ox, oy] = transformOrigin(style[kTransformOrigin], own, {0, 0}, originWhy);
      t = t * (cssRead ? css.map : parseTransform(transformAttr.value())).About(ox, oy);
    }
    // Another reference box would move the origin onto the element's own box.
    const std::string_view box = style[kTransformBox];
    const bool otherBox = (cssRead || transformAttr) && !box.empty() && box != "view-box" && box != "initial" &&
                          box != "unset";
    const auto noteTransform = [&](const std::string& what, bool group) {
      if (!painted.fontSizeNotRead.empty())
        doc.leftOut.push_back(fontSizeNotRead(style[kFontSize], painted.fontSizeNotRead, what));
      if (otherBox)
        doc.leftOut.push_back("The transform-box of " + what +
                              " was not applied: it turns about its transform-origin in the box of its viewport.");
      if (css.kind == CssTransform::Kind::NotRead)
        doc.leftOut.push_back(cssNotApplied(style[kTransform], css.why, what, group, transformAttr));
      if (!originWhy.empty()) doc.leftOut.push_back(originNotRead(style[kTransformOrigin], originWhy, what, false));
    };
    if (name == "g" || name == "a" || name == "svg") {
      const int number = ++counts[std::string(name)];
      std::shared_ptr<const Viewport> viewport = entry.viewport;
      if (name == "svg") {
        std::array<double, 4> rect{};
        std::string unread;
        const std::optional<Affine> inner = nestedViewport(node, own, rect, unread);
        if (!unread.empty())
          doc.leftOut.push_back(describeElement(node, name, number) + " was left out: " + unread +
                                " is not a length this program reads.");
        if (!inner) continue;
        if (style[kOverflow] != "visible" && style[kOverflow] != "auto")
          viewport = viewportOf(t, rect, describeElement(node, name, number), viewport);
        t = t * *inner;
      }
      noteNotApplied(style, node, name, number, true);
      noteTransform(describeElement(node, name, number), true);
      pushChildren(node, t, own, painted, viewport);
      continue;
    }
    if (name == "switch") {
      const int number = ++counts["switch"];
      bool passedOver = false;
      pugi::xml_node chosen;
      for (pugi::xml_node child = node.first_child(); child && !chosen; child = child.next_sibling()) {
        if (!switchCandidate(child)) continue;
        if (hasConditions(child))
          passedOver = true;
        else
          chosen = child;
      }
      if (chosen) {
        noteNotApplied(style, node, name, number, true);
        stack.push_back({chosen, t, own, painted, entry.viewport});
      } else if (passedOver && painted.visible) {
        doc.leftOut.push_back(describeElement(node, name, number) +
                              " was left out: each of its choices depends on extensions or a "
                              "language this program does not know.");
      }
      continue;
    }
    // A hidden element draws nothing itself; only a group's content may show.
    if (!painted.visible) continue;
    // Arcs within a ten-thousandth of a millimetre once drawn, a pixel being
    // taken for as much as 1/dpi inch: in user units through the transform's
    // largest stretch.
    const double stretch = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
    const double arcTolerance = stretch > 0 && std::isfinite(stretch) ? kArcToleranceMM / 25.4 * units.dpi / stretch : 0;
    std::string unread;
    // The pieces its arcs take are counted, and charged, before any is made:
    // a drawing over the budget is refused in time that goes with its size.
    arcPieces.StartElement();
    if (mayHoldArcs(node, name)) {
      PathBuilder counter(arcTolerance, &arcPieces);
      counter.CountOnly();
      buildShape(node, name, own, counter, unread);
      unread.clear();
    }
    PathBuilder builder(arcTolerance);
    const ShapeRead read = buildShape(node, name, own, builder, unread);
    if (read == ShapeRead::NotAShape) {
      // defs, use, text and the rest
      if (const char* why = whyNotRead(name))
        doc.leftOut.push_back(describeElement(node, name, ++counts[std::string(name)]) +
                              " was left out: " + why);
      continue;
    }
    if (read == ShapeRead::Unreadable) {
      doc.leftOut.push_back(describeElement(node, name, ++counts[std::string(name)]) + " was left out: " +
                            unread + " is not a length this program reads.");
      continue;
    }
    SvgShape shape;
    shape.id = node.attribute("id").value();
    shape.element = std::string(name);
    shape.number = ++counts[shape.element];
    // Ends that meet within a thousandth of an inch close the outline.
    shape.paths = builder.Finish(t, painted.filled, 0.001 * units.dpi, shape.overflowed);
    if (shape.paths.empty()) {
      if (shape.overflowed) doc.shapes.push_back(std::move(shape));
      continue;
    }
    const auto what = [&] { return describeElement(node, name, shape.number); };
    bool outside = false;
    int depth = 0;
    for (const Viewport* v = entry.viewport.get(); v && !outside && depth < 64; v = v->outer.get(), ++depth) {
      const Reach reach = reachOf(shape.paths, *v);
      if (reach == Reach::Outside) {
        doc.leftOut.push_back(what() + " was left out: it lies outside the viewport of " + v->owner +
                              ", where renderers do not show it.");
        outside = true;
      } else if (reach == Reach::Partly) {
        doc.leftOut.push_back(what() + " reaches outside the viewport of " + v->owner +
                              ": it comes in whole, where renderers cut it off at the viewport's edge.");
      }
    }
    if (outside) continue;
    noteNotApplied(style, node, name, shape.number, false);
    noteTransform(what(), false);
    if (name == "path" || name == "line" || name == "polyline" || name == "polygon") {
      if (painted.markers[0] || painted.markers[1] || painted.markers[2])
        doc.leftOut.push_back("The markers of " + what() +
                              " were left out: markers are not read (convert them to paths first).");
    }
    doc.shapes.push_back(std::move(shape));
  }
  if (rules.Exhausted())
    doc.leftOut.push_back("Some style rules were not applied: matching them would take far longer "
                          "than the file's size warrants.");
  if (rules.OversizedSelectors() > 0)
    doc.leftOut.push_back(std::to_string(rules.OversizedSelectors()) +
                          " style rule(s) were not applied: a selector of more than " +
                          std::to_string(StyleRules::kMaxClassesPerSelector) + " classes or " +
                          std::to_string(StyleRules::kMaxCompounds) + " parts is not read.");
  return doc;
}

std::string SvgDocument::ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw tv::Exception("Could not open the SVG file \"" + path + "\".");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw tv::Exception("Could not read the SVG file \"" + path + "\".");
  return text;
}

SvgDocument SvgDocument::FromFile(const std::string& path, float dpi) { return FromText(ReadText(path), dpi); }
