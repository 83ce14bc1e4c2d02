#include "camlib/MatSideTracer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tv/progress.h"

namespace {

// cos 10 degrees: a step whose unit direction has |z| above this is steeper
// than 80 degrees. sin 1 degree: a step within 1 degree of level.
const double kCos10 = std::cos(0.17453292519943295);
const double kSin1 = std::sin(0.017453292519943295);

Point unitOf(Point v) {
  v.TryMakeUnit();  // a zero vector stays zero
  return v;
}

// A sort key that never breaks the ordering: non-numbers take the given value.
double keyOr(double v, double fallback) { return std::isnan(v) ? fallback : v; }

}  // namespace

Point sideDirection(int sideCode) {
  switch (sideCode) {
    case 1: return Point(1, 0, 0);
    case 3: return Point(0, 1, 0);
    case 4: return Point(0, -1, 0);
    default: return Point(-1, 0, 0);
  }
}

bool isMaterialOnLeft(int sideCode, const Point& d) {
  const Point u = unitOf(d);
  const Point s = sideDirection(sideCode);
  return u.x * s.y - u.y * s.x >= 0;
}

MatSideTracer::MatSideTracer() = default;
MatSideTracer::~MatSideTracer() = default;

bool MatSideTracer::Trace(std::list<tv::cl_point>& input, std::vector<path_t>& output,
                          double distance, tv::progress* node, tv::progress* bar) {
  // The containers are only borrowed for this call.
  struct Borrow {
    MatSideTracer& t;
    ~Borrow() {
      t.input_ = nullptr;
      t.output_ = nullptr;
      t.node_ = nullptr;
      t.bar_ = nullptr;
      t.inRange_.clear();
    }
  } borrow{*this};

  input_ = &input;
  output_ = &output;
  node_ = node;
  bar_ = bar;
  startCount_ = static_cast<double>(input.size());
  maxDistanceSquared_ = distance * distance;
  inRange_.clear();

  bool result = true;
  while (!input.empty()) {
    if (Cancelled()) return false;
    path_t path;
    const bool chained = TraceChain(path);
    result = result && chained;
    output.push_back(std::move(path));
  }
  return result && !Cancelled();
}

bool MatSideTracer::Cancelled() const { return node_ && node_->IsCancelled(); }

void MatSideTracer::ShowProgress() {
  if (!bar_ || !(startCount_ > 0)) return;
  const double left = static_cast<double>(input_->size()) / startCount_;
  bar_->SetFraction(1.0 - left * left);
}

bool MatSideTracer::CollectInRange(const tv::cl_point& p) {
  inRange_.clear();
  const Point c = p.ToPoint();
  for (auto it = input_->begin(); it != input_->end(); ++it) {
    if (it->ToPoint().DistanceSquaredXY(c) <= maxDistanceSquared_) inRange_.push_back(it);
  }
  return !inRange_.empty();
}

bool MatSideTracer::TraceChain(path_t& path) {
  tv::cl_point forward = input_->front();  // current point of the forward phase
  const tv::cl_point back = forward;        // current point of the backward phase
  input_->pop_front();
  path.push_back(forward);

  if (!CollectInRange(forward)) return false;

  // The nearest candidate in 3-D; ties keep list order.
  const Point s = forward.ToPoint();
  input_iter nearest = inRange_.front();
  double best = keyOr(nearest->ToPoint().Distance(s), HUGE_VAL);
  for (size_t i = 1; i < inRange_.size(); ++i) {
    const double d = keyOr(inRange_[i]->ToPoint().Distance(s), HUGE_VAL);
    if (d < best) best = d, nearest = inRange_[i];
  }

  const Point dir = unitOf(nearest->ToPoint() - s);
  forward = *nearest;
  path.push_back(*nearest);
  input_->erase(nearest);
  bool flag = isMaterialOnLeft(forward.GetSide(), dir);
  while (ExtendChain(forward, dir, flag, path)) {
  }

  // Backward from the start: the reverse of the first step is the reference.
  auto it = path.begin();
  const Point first = it->ToPoint();
  ++it;
  const Point backDir = unitOf(first - it->ToPoint());
  path.reverse();
  tv::cl_point current = back;
  flag = isMaterialOnLeft(back.GetSide(), backDir);
  while (ExtendChain(current, backDir, flag, path)) {
  }
  return true;
}

bool MatSideTracer::ExtendChain(tv::cl_point& current, const Point& dir, bool& flag,
                                path_t& path) {
  // Each step looks through every point left: a long trace is stopped between
  // steps, and shows how far it has come.
  if (Cancelled()) return false;
  ShowProgress();
  CollectInRange(current);
  const Point c = current.ToPoint();

  auto take = [&](input_iter k) {
    const Point g = unitOf(k->ToPoint() - c);
    path.push_back(*k);
    current = *k;
    flag = isMaterialOnLeft(k->GetSide(), g);
    input_->erase(k);
  };

  // A lone neighbour is taken whatever its direction.
  if (inRange_.size() == 1) {
    take(inRange_.front());
    return true;
  }

  // Steps steeper than 80 degrees are not candidates; a point at the current
  // position has no direction and stays.
  inRange_.erase(std::remove_if(inRange_.begin(), inRange_.end(),
                                [&](input_iter k) {
                                  const double z = unitOf(k->ToPoint() - c).z;
                                  return std::isnan(z) || std::fabs(z) > kCos10;
                                }),
                 inRange_.end());
  if (inRange_.empty()) return false;

  // Keep the material on the chain's side when some candidates do and some
  // do not; otherwise the side is ignored.
  std::vector<input_iter> kept, aside;
  for (input_iter k : inRange_) {
    if (isMaterialOnLeft(k->GetSide(), unitOf(k->ToPoint() - c)) == flag)
      kept.push_back(k);
    else
      aside.push_back(k);
  }
  if (kept.empty() || aside.empty()) {
    aside.clear();
  } else {
    inRange_ = std::move(kept);
  }

  // Most nearly straight on first. A candidate at the current position has no
  // direction: it goes last, behind every candidate that has one.
  struct Ranked {
    double key;
    input_iter it;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(inRange_.size());
  for (input_iter k : inRange_) {
    const Point v = k->ToPoint() - c;
    const double len = v.Length();
    const double key = len > 0 ? keyOr(dir.Dot(v) / len, -2.0) : -2.0;
    ranked.push_back({key, k});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.key > b.key; });

  // Prefer a step within 1 degree of level.
  input_iter pick = ranked.front().it;
  for (const Ranked& r : ranked) {
    const Point v = r.it->ToPoint() - c;
    if (v.Length() > 0 && std::fabs(unitOf(v).z) < kSin1) {
      pick = r.it;
      break;
    }
  }

  inRange_.clear();
  for (const Ranked& r : ranked) inRange_.push_back(r.it);
  inRange_.insert(inRange_.end(), aside.begin(), aside.end());

  // Points passed over on the way to the pick belong to no path.
  const Point pickVec = pick->ToPoint() - c;
  const double pickDist = pickVec.Length();
  const Point pickDir = unitOf(pickVec);
  std::vector<input_iter> passed;
  for (input_iter l : inRange_) {
    if (l == pick) continue;
    const Point v = l->ToPoint() - c;
    if (v.Length() < pickDist && unitOf(v).Dot(pickDir) >= 0) passed.push_back(l);
  }
  for (input_iter l : passed) input_->erase(l);

  take(pick);
  return true;
}
