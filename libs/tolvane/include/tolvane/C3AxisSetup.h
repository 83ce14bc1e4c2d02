#pragma once
// The three-axis setup the job creates, and the three entry points through
// which the job drives a setup: makeSetup creates one, calculateSetup computes
// it on a worker thread while the calling (user-interface) thread polls the
// progress bar, and outputSetup sends the setup's header data and every
// operation's moves to an output.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camlib/cam_setup.h"

class CGeometry;
class CTool;
class COutput;
class tvProgressBar;

namespace tv {
class progress;
}

class C3AxisSetup : public cam_setup {
public:
  explicit C3AxisSetup(const std::wstring& description) : cam_setup(description) {}
  ~C3AxisSetup() override;

  int32_t GetTag() const { return m_tag; }
  void SetTag(int32_t tag) { m_tag = tag; }

private:
  int32_t m_tag = 1;
};

// A new three-axis setup with the defaults of cam_setup.
std::shared_ptr<cam_setup> makeSetup(const std::wstring& description);

// Computes the setup against a machinable form made from the geometry, on a
// worker thread that is always joined before returning; the bar shows the
// progress (0..1000) every `interval` (250 ms) and its cancel stops the
// calculation. The wait between two updates ends as soon as the worker does,
// so a small setup returns without waiting out the interval.
// True when the calculation ran to its end: every enabled operation holds its
// toolpath (a Cancel that came once the work was done, before the worker had
// returned, stopped nothing and changes nothing). False, with the message
// filled, when memory ran out, the setup has no operations, an operation's
// tool cannot cut (each such operation named with why) or the calculation
// failed; false with the message untouched when cancelled, every operation
// the cancel left uncalculated then dirty and without moves.
bool calculateSetup(const std::shared_ptr<cam_setup>& setup, const std::shared_ptr<CGeometry>& geometry,
                    const std::shared_ptr<tvProgressBar>& bar, std::wstring& message,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(250));

// Sends retract height, the first operation's rates, the header (bounds, stock,
// begin; only when the output wants one and `header` is set), then per written
// operation its tool with the operation's speed, (before the first one a
// retract, and with `indexing` the fourth-axis comment and rotation) its rates
// and its moves; finally spindle speed 0. False when the setup has no
// operations or the progress was cancelled (nothing more is sent).
// Each operation's tool goes out under the job's one numbering
// (programToolNumbers, following the tool list): `jobTools` are the tools
// every program of the job loads (programTools), empty for this setup's alone.
bool outputSetup(const std::shared_ptr<cam_setup>& setup, COutput* output, double retractHeight,
                 bool header, bool indexing, std::shared_ptr<tv::progress> progress,
                 const std::vector<std::shared_ptr<CTool>>& jobTools = {});

// The tools the programs of these setups load, setups in order: those of the
// operations that are enabled and ticked for output.
std::vector<std::shared_ptr<CTool>> programTools(const std::vector<std::shared_ptr<cam_setup>>& setups);
