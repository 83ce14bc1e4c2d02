#pragma once
// Pocket regions built from closed outlines, and their nesting tree.
//
// As a flat list: BuildPocketTree cleans outer contours and islands, merges
// overlapping outlines, trims contours by islands that cross them, and makes
// one node per contour holding the islands inside it; Intersect intersects
// two such lists region by region.
// As a nesting tree: BuildFromPolylines places each outline under the node
// that contains it, and pocket_node::Insert files open paths under the
// innermost node that encloses them (in inner_paths, apart from islands).
// Area work is done at a resolution of 0.001 with even-odd booleans.

#include <memory>
#include <vector>

#include "tv/Polyline.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"

class pocket_sort {
public:
  class pocket_node : public std::enable_shared_from_this<pocket_node> {
  public:
    CPolyline contour;                // the node's outline
    clipper_poly2 region;             // the area enclosed by contour (positive)
    std::vector<CPolyline> islands;   // islands inside region
    std::vector<CPolyline> inner_paths;  // paths filed here by Insert
    std::vector<std::shared_ptr<pocket_node>> children;  // nodes nested inside

    pocket_node() = default;
    explicit pocket_node(const CPolyline& outline);

    // The given area minus region is empty.
    bool Contains(const clipper_poly2& area) const;
    // Places an outline (with its area) in this subtree; false when this node
    // does not contain it. Filed paths inside the new outline move into it.
    bool InsertContour(const CPolyline& outline, clipper_poly2 area);
    // Files a polyline under the innermost node whose contour holds all of its
    // vertices; false when this node does not.
    bool Insert(const CPolyline& polyline);
    // Every vertex of the polyline lies inside contour (non-zero winding).
    bool Encloses(const CPolyline& polyline) const;
  };
  using node_ptr = std::shared_ptr<pocket_node>;

  std::vector<node_ptr> nodes;  // top-level nodes in the order they were made

  size_t size() const { return nodes.size(); }
  const node_ptr& operator[](size_t i) const { return nodes[i]; }

  void BuildPocketTree(std::vector<CPolyline> contours, std::vector<CPolyline> islands,
                       const std::shared_ptr<tv::progress>& progress);
  // Number of nodes in result, 0 when cancelled.
  int Intersect(const pocket_sort& other, pocket_sort& result,
                const std::shared_ptr<tv::progress>& progress) const;
  void BuildFromPolylines(std::vector<CPolyline> polylines);
  void AssignIslands(const std::vector<CPolyline>& islands,
                     const std::shared_ptr<tv::progress>& progress);
};

// Drops outlines without area and duplicates, joins partly overlapping
// outlines; nested outlines stay apart. Returns the number of outlines dropped
// or merged, 0 when cancelled (the list is then unchanged).
int mergeOverlappingContours(std::vector<CPolyline>& outlines,
                             const std::shared_ptr<tv::progress>& progress);
// Merges both lists, then cuts each contour by the islands that partly overlap
// it. Returns the number of contours dropped or changed, 0 when cancelled.
int trimContoursByIslands(std::vector<CPolyline>& contours, std::vector<CPolyline>& islands,
                          const std::shared_ptr<tv::progress>& progress);
