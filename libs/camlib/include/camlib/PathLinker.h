#pragma once
// Orders an operation's cutting paths and joins neighbouring ones into chains
// wherever a link method accepts a connecting move, so the tool stays down
// between them. Each chain is emitted as an XY rapid to its start, a plunge,
// its moves and a retract.
//
// Paths are placed greedily: the pending path whose start lies nearest to the
// end of one of the most recent chains goes next. Paths are never reversed.
// The link methods are tried in the order they were added; when all refuse,
// the path starts a new chain.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "camlib/Move.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

struct MachiningContext;
class link_method;
namespace tv {
class progress;
}

class PathLinker {
public:
  // One path or chain: the tool arrives at start and leaves from end.
  struct path_t {
    Point start;
    Point end;
    MoveList moves;
  };

  PathLinker() = default;

  // A path of one CMultiLinearMove over the polyline's points. An empty
  // polyline has no end points and adds nothing.
  void AddPath(const CPolyline& polyline);
  // A path holding a copy of the move list, with the given end points.
  void AddPath(const MoveList& moves, const Point& start, const Point& end);
  void AddLinker(std::shared_ptr<link_method> linker);
  // Judges every link a method offers before it is taken, as the tool would
  // run it: from the chain's end through the link's points to the path's
  // start. A link the check turns down counts as refused, and the next method
  // is tried. Without a check every offered link is taken.
  using LinkCheck = std::function<bool(const CPolyline& move)>;
  void SetLinkCheck(LinkCheck check) { linkCheck = std::move(check); }
  // Empties pending paths and chains; the linkers stay.
  void Clear();

  // Places every pending path into the chains. With a node, the node moves
  // as the work goes (each placing compares the paths still pending) and a
  // cancel of it stops the linking with paths still pending.
  void Link(const std::shared_ptr<tv::progress>& node = nullptr);
  // Links what is pending and joins whole chains once more by the same rules
  // (once per batch of added paths); the node, when given, moves with the
  // joining as with Link.
  void JoinChains(const std::shared_ptr<tv::progress>& node = nullptr);
  // Links what is pending, joins whole chains once more (JoinChains), then
  // appends every chain's moves. The integer is not used.
  void GetMoves(MoveList& moves, int unused = -1);

  // Paths added and not yet placed, in the order added.
  size_t GetPathCount() const { return paths.size(); }
  const path_t& GetPath(size_t i) const { return paths[i]; }
  // Placed chains, in machining order.
  size_t GetChainCount() const { return chains.size(); }
  const path_t& GetChain(size_t i) const { return chains[i]; }

private:
  bool relinked = false;
  uint64_t lookBack = 15;  // how many of the most recent chains may be extended
  std::vector<std::shared_ptr<link_method>> linkers;
  LinkCheck linkCheck;
  std::vector<path_t> paths;
  std::vector<path_t> chains;
};

// A way of connecting the end of one chain to the start of a path.
class link_method {
public:
  link_method() = default;
  virtual ~link_method() = default;
  // Tries to connect `from` to to.start. On success appends the connecting
  // points to out and returns true; on refusal returns false and leaves out
  // empty.
  virtual bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const = 0;
  // Whether the links follow the part's surface, and so cut like the paths
  // they join; the others are emitted as link moves (CLinkMove).
  virtual bool FollowsSurface() const { return false; }
  // Stored and returned only; takes no part in linking.
  virtual double GetWeight() const { return weight_; }
  virtual void SetWeight(double w) { weight_ = w; }

private:
  double weight_ = -1.0;
};

// A straight move when the XY gap is at most maxDistance and, when maxDZ > 0,
// the height difference at most maxDZ.
class DirectLinker : public link_method {
public:
  DirectLinker(double maxDistance, double maxDZ) : maxDistance_(maxDistance), maxDZ_(maxDZ) {}
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override;

private:
  double maxDistance_;
  double maxDZ_;
};

// Between neighbouring raster passes (|dX| <= maxDX, |dY| <= maxDY): the
// straight segment is dropped onto the context's target and refined, kept
// no lower than the lower end and no higher than the context's top, and must
// stay inside the context's region.
class ParallelPathLinker : public link_method {
public:
  ParallelPathLinker(const MachiningContext* context, double maxDX, double maxDY)
      : context_(context), maxDX_(maxDX), maxDY_(maxDY) {}
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override;
  bool FollowsSurface() const override { return true; }

private:
  const MachiningContext* context_;  // not owned; outlives the linker
  double maxDX_;
  double maxDY_;
};

// Up by the clearance above the higher end, across at that height, and down:
// refused when that height is above the context's top, when the model along
// the way rises above it, or when the way leaves the context's region.
class ClearanceLinker : public link_method {
public:
  ClearanceLinker(const MachiningContext* context, double clearance)
      : context_(context), clearance_(clearance) {}
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override;

private:
  const MachiningContext* context_;  // not owned; outlives the linker
  double clearance_;
};

// Over a short gap (no longer in XY than `maxGap`): up to a small clearance
// above the highest of the two ends and the cutter's drop along the way,
// across at that height, and down, so that a link over a gap where the model
// hardly rises stays close over it rather than lifting by a full clearance.
// Refused where the gap is longer, where that height is above the context's
// top, where nothing of the model holds a drop along the way (or a support
// does), or where the way leaves the context's region.
class ShortGapLinker : public link_method {
public:
  ShortGapLinker(const MachiningContext* context, double maxGap, double clearance)
      : context_(context), maxGap_(maxGap), clearance_(clearance) {}
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override;

private:
  const MachiningContext* context_;  // not owned; outlives the linker
  double maxGap_;
  double clearance_;
};

// Never links: with it alone the path linker only orders the paths.
class NoLinker : public link_method {
public:
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override;
};

std::shared_ptr<link_method> makeDirectLinker(double maxDistance, double maxDZ);
std::shared_ptr<link_method> makeParallelPathLinker(const MachiningContext* context, double maxDX,
                                                    double maxDY);
std::shared_ptr<link_method> makeClearanceLinker(const MachiningContext* context, double clearance);
std::shared_ptr<link_method> makeNoLinker();
