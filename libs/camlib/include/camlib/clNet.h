#pragma once
// The cutter-location net of a setup calculation. One net is made per setup
// calculation and handed to every 3-D operation of the setup, which builds it
// with its own step and cutter. Only what the setup needs to hand it on is here
// so far: the accept tolerance it is made with and the step of its last build
// (0 until built).

namespace tv {

class cl_net {
public:
  explicit cl_net(double acceptTolerance) : m_acceptTolerance(acceptTolerance) {}
  cl_net(const cl_net&) = delete;
  cl_net& operator=(const cl_net&) = delete;

  double GetAcceptTolerance() const { return m_acceptTolerance; }
  double GetBuiltStep() const { return m_builtStep; }
  // Bytes the net holds; an empty net counts its own record.
  int GetMemoryUse() const { return 352; }

private:
  double m_acceptTolerance;
  double m_builtStep = 0;
};

}  // namespace tv
