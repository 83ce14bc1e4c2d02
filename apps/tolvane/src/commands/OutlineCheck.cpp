/*
 * Compares the outlines held by the job's operations with the current model, removes those the
 * model lacks and words the warning about it. Dropping comes before the search for operations
 * without outlines, so that one which has just lost its last outline is found as well. Such an
 * operation, if enabled, then appears in both lists and gets two different lines in the warning.
 */
#include "commands/OutlineCheck.h"

#include <wx/intl.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "CTolvane.h"
#include "camlib/ContourOp2D.h"
#include "camlib/cam_setup.h"
#include "commands/CCMDToolpathContour2.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Every operation of every setup, in setup and list order.
std::vector<std::shared_ptr<CMachineOp>> allOperations(CTolvaneDoc& doc) {
  // Null setups and operations are skipped here, so the loops below use the entries unchecked.
  std::vector<std::shared_ptr<CMachineOp>> ops;
  if (const auto job = doc.GetJob())
    for (const auto& setup : job->GetSetups())
      if (setup)
        for (const auto& op : setup->GetOperations())
          if (op) ops.push_back(op);
  return ops;
}

// Argument 0 is the count and argument 1 the name. A text with plain {} takes them in that order;
// one that needs only the name says {1}.
std::string fill(const wxString& text, size_t count, const std::wstring& name) {
  return fmt::format(fmt::runtime(text.utf8_string()), count, wxString(name).utf8_string());
}

}  // namespace

std::vector<LostOutlines> dropOutlinesNotInModel(CTolvaneDoc& doc) {
  std::vector<LostOutlines> lost;
  // The cast gives null both for a document without geometry and for geometry of another kind.
  const auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
  if (!model) return lost;
  for (const auto& op : allOperations(doc)) {
    auto outlines = std::dynamic_pointer_cast<CContourOp2D>(op);
    if (!outlines) continue;
    // Works on a copy, so an operation that loses nothing is left untouched and keeps its
    // toolpath.
    std::vector<CContourRef> kept = outlines->GetContours();
    const size_t gone = keepContoursOfModel(kept, *model);
    if (gone == 0) continue;
    outlines->ClearContours();  // marks the operation for recalculation
    // The contours are put back one by one in the order they have in `kept`.
    for (const CContourRef& c : kept) outlines->AddContour(c);
    // Its old moves were made from the outlines that went.
    outlines->Invalidate();
    lost.push_back({op, gone});
  }
  return lost;
}

std::vector<std::shared_ptr<CMachineOp>> operationsWithoutOutlines(CTolvaneDoc& doc) {
  std::vector<std::shared_ptr<CMachineOp>> empty;
  for (const auto& op : allOperations(doc)) {
    auto outlines = std::dynamic_pointer_cast<CContourOp2D>(op);
    // Disabled operations are passed over, as they would not be expected to cut anything.
    if (outlines && outlines->IsEnabled() && outlines->GetContours().empty()) empty.push_back(op);
  }
  return empty;
}

void warnAboutOutlines(CTolvane* platform, const std::vector<LostOutlines>& lost,
                       const std::vector<std::shared_ptr<CMachineOp>>& empty) {
  if (lost.empty() && empty.empty()) return;
  // A line per operation; a flip job's two copies of one read alike and are
  // named once.
  std::vector<std::string> lines;
  const auto add = [&lines](std::string line) {
    // Lines are compared as finished text, so the same name with different counts, say 1 and 2
    // outlines lost, still gives two lines.
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  };
  for (const LostOutlines& l : lost)
    add(fill(wxPLURAL("{} outline of the toolpath \"{}\" is no longer in the drawing and was dropped.",
                      "{} outlines of the toolpath \"{}\" are no longer in the drawing and were dropped.",
                      l.count),
             l.count, l.op->GetDescription()));
  for (const auto& op : empty)
    add(fill(_("The toolpath \"{1}\" has no outlines to cut and calculates nothing; pick its outlines again to "
               "cut it."),
             0, op->GetDescription()));
  std::string text;
  // The line break goes before each line but the first, leaving none at the end.
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  platform->ShowWarning(wxString::FromUTF8(text).ToStdWstring());
}
