// The SVG reader's style lookup: style sheets with every kind of selector,
// `!important`, inheritance of the font size, and files built to make the
// matching slow.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "tolvane/SvgDocument.h"

namespace {

const std::string kSvgData = std::string(TV_TEST_DATA_DIR) + "/svg/";

std::string svgWith(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>";
}

// The ids of the shapes read, in order.
std::string drawnIds(const SvgDocument& doc) {
  std::string ids;
  for (const SvgShape& s : doc.shapes) ids += (ids.empty() ? "" : " ") + s.id;
  return ids;
}

}  // namespace

TEST_CASE("SvgStyle: style-sheet selectors hide what renderers hide") {
  SUBCASE("css_selectors.svg: descendant, child, attribute and pseudo-class rules leave one of seven") {
    const SvgDocument doc = SvgDocument::FromFile(kSvgData + "css_selectors.svg");
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].element == "rect");
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(5 * 72 / 25.4));   // the 40 x 40 rect at (5, 50)
    CHECK(doc.shapes[0].paths[0].pts[1] == doctest::Approx(50 * 72 / 25.4));
    CHECK(doc.leftOut.empty());
  }
  // Shapes a..e (and more where a case needs them), each with its id; the
  // rules hide some. What stays is what renderers draw.
  const std::string five = "<g id='g' class='k'><rect id='a' class='x y' width='1' height='1'/>"
                           "<circle id='b' data-n='one two' r='1'/><rect id='c' lang='en-GB' width='1' height='1'/></g>"
                           "<rect id='d' width='1' height='1'/><path id='e' class='y' d='M0 0h1v1z'/>";
  struct Case {
    const char* rules;
    const char* drawn;
  } cases[] = {
      {"", "a b c d e"},
      {"g rect{display:none}", "b d e"},                       // descendant
      {"svg rect{display:none}", "b e"},                       // descendant through any depth
      {"svg > rect{display:none}", "a b c e"},                 // child
      {"#g > .y{display:none}", "b c d e"},                    // child with an id and a class
      {"rect + circle{display:none}", "a c d e"},              // next sibling
      {"circle ~ rect{display:none}", "a b d e"},              // later sibling
      {"g ~ *{display:none}", "a b c"},                        // later siblings of the group
      {"[id=c]{display:none}", "a b d e"},                     // attribute equals
      {"[data-n~=two]{display:none}", "a c d e"},              // one word of a list
      {"[lang|=en]{display:none}", "a b d e"},                 // a language prefix
      {"[id^=d],[id$=e]{display:none}", "a b c"},              // starts, ends
      {"[class*='x ']{display:none}", "b c d e"},              // contains, quoted
      {"[data-n]{display:none}", "a c d e"},                   // present
      {"rect:first-child{display:none}", "b c d e"},           // pseudo-classes
      {"g > :last-child{display:none}", "a b d e"},
      {"rect:first-of-type{display:none}", "b c e"},
      {"g > :nth-child(2n+1){display:none}", "b d e"},
      {"g > :nth-child(even){display:none}", "a c d e"},
      {"g > rect:nth-last-of-type(1){display:none}", "a b d e"},
      {"g :not(rect){display:none}", "a c d e"},
      {"rect:not(.x, #d){display:none}", "a b d e"},
      {"path:only-of-type{display:none}", "a b c d"},
      {"rect:hover{display:none}", "a b c d e"},               // states of a page: never
      {"rect:nosuch, .y{display:none}", "a b c d e"},          // a list with a selector not read is dropped whole
      {"rect::before{display:none}", "a b c d e"},
      {".x.y{display:none}", "b c d e"},                       // compound selectors still read
      {"#a.x.z{display:none}", "a b c d e"},
      {".y{display:none} #e{display:inline}", "b c d e"},      // the more specific wins
      {".y{display:none !important} #e{display:inline}", "b c d"},  // unless the other is important
      {".k .y{display:none} .y{display:inline}", "b c d e"},  // two classes beat one
  };
  for (const Case& c : cases) {
    const std::string rules = c.rules;
    CAPTURE(rules);
    const SvgDocument doc = SvgDocument::FromText(svgWith("<style>" + rules + "</style>" + five));
    CHECK(drawnIds(doc) == c.drawn);
    CHECK(doc.leftOut.empty());
  }
}

TEST_CASE("SvgStyle: !important between the style attribute, the rules and the attributes") {
  struct Case {
    const char* rules;
    const char* shape;
    bool drawn;
  } cases[] = {
      {"#a{display:none}", "<rect id='a' style='display:inline' width='1' height='1'/>", true},
      {"#a{display:none !important}", "<rect id='a' style='display:inline' width='1' height='1'/>", false},
      {"#a{display:none ! IMPORTANT}", "<rect id='a' style='display:inline' width='1' height='1'/>", false},
      {"#a{display:none !important}", "<rect id='a' style='display:inline !important' width='1' height='1'/>", true},
      {"rect{display:inline !important}", "<rect display='none' width='1' height='1'/>", true},
      {"", "<rect style='display:none !important; display:inline' width='1' height='1'/>", false},
      {"#a{display:none !importantish}", "<rect id='a' width='1' height='1'/>", true},  // not valid: dropped
  };
  for (const Case& c : cases) {
    const std::string rules = c.rules, shape = c.shape;
    CAPTURE(rules);
    CAPTURE(shape);
    const SvgDocument doc = SvgDocument::FromText(svgWith("<style>" + std::string(c.rules) + "</style>" + c.shape));
    CHECK(doc.shapes.size() == (c.drawn ? 1u : 0u));
  }
}

TEST_CASE("SvgStyle: em and ex lengths follow the inherited font size") {
  // The circle's radius in user units (the root has no viewBox: pixels).
  struct Case {
    const char* body;
    double r;
  } cases[] = {
      {"<circle r='1em'/>", 16},  // "medium", as renderers take it
      {"<circle r='2ex'/>", 16},  // an ex is half an em
      {"<g font-size='10'><circle r='1.5em'/></g>", 15},
      {"<g style='font-size:20px'><g font-size='50%'><circle r='1em'/></g></g>", 10},
      {"<g font-size='10'><circle font-size='2em' r='1em'/></g>", 20},
      {"<g font-size='18pt'><circle r='1em'/></g>", 18},  // points are pixels at 72 per inch
      {"<style>g{font-size:large}</style><g><circle r='1em'/></g>", 18},
      {"<g font-size='bogus'><circle r='1em'/></g>", 16},
  };
  for (const Case& c : cases) {
    const std::string body = c.body;
    CAPTURE(body);
    const SvgDocument doc = SvgDocument::FromText(svgWith(c.body));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(c.r));  // the start, at (r, 0)
  }
  SUBCASE("units_mix.svg: every shape, the circle 1em and the ellipse 2ex") {
    const SvgDocument doc = SvgDocument::FromFile(kSvgData + "units_mix.svg", 96);
    REQUIRE(doc.shapes.size() == 4);
    CHECK(doc.shapes[1].element == "circle");
    CHECK(doc.shapes[1].paths[0].pts[0] == doctest::Approx(60 + 16));
    CHECK(doc.shapes[2].element == "ellipse");
    CHECK(doc.shapes[2].paths[0].pts[0] == doctest::Approx(30 + 16));
    CHECK(doc.leftOut.empty());
  }
}

TEST_CASE("SvgStyle: files built to make the matching slow are read, and what is not applied is named") {
  SUBCASE("a selector of more classes than any drawing needs is not applied, and said so") {
    std::string rule;
    for (int k = 0; k < 40; ++k) rule += ".c" + std::to_string(k);
    std::string classes;
    for (int k = 0; k < 40; ++k) classes += "c" + std::to_string(k) + " ";
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<style>" + rule + "{display:none}</style><rect class='" + classes + "' width='1' height='1'/>"));
    CHECK(doc.shapes.size() == 1);
    CHECK(doc.leftOut == std::vector<std::string>{
                             "1 style rule(s) were not applied: a selector of more than 32 classes or 32 "
                             "parts is not read."});
  }
  SUBCASE("32 classes are still read") {
    std::string rule, classes;
    for (int k = 0; k < 32; ++k) {
      rule += ".c" + std::to_string(k);
      classes += "c" + std::to_string(31 - k) + " ";
    }
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<style>" + rule + "{display:none}</style><rect class='" + classes + "' width='1' height='1'/>"));
    CHECK(doc.shapes.empty());
  }
  SUBCASE("a descendant rule that never matches, over groups nested thousands deep") {
    // Every group tries every ancestor: the matching gives up at its budget,
    // names it, and the drawing is still read.
    const int depth = 6000;
    std::string body = "<style>nosuch g{display:none}</style>";
    for (int k = 0; k < depth; ++k) body += "<g>";
    body += "<rect width='1' height='1'/>";
    for (int k = 0; k < depth; ++k) body += "</g>";
    const SvgDocument doc = SvgDocument::FromText(svgWith(body));
    CHECK(doc.shapes.size() == 1);
    REQUIRE(doc.leftOut.size() == 1);
    CHECK(doc.leftOut[0] ==
          "Some style rules were not applied: matching them would take far longer than the file's size warrants.");
  }
  SUBCASE("the same nesting a few hundred deep is matched in full") {
    std::string body = "<style>svg > g g rect{display:none}</style>";
    for (int k = 0; k < 300; ++k) body += "<g>";
    body += "<rect width='1' height='1'/>";
    for (int k = 0; k < 300; ++k) body += "</g>";
    const SvgDocument doc = SvgDocument::FromText(svgWith(body));
    CHECK(doc.shapes.empty());
    CHECK(doc.leftOut.empty());
  }
}
