#pragma once
// The job file ("tvf"): the whole document (polygon model or relief, job and material)
// as one zlib stream of indented JSON text. A file holding the plain JSON text
// is read as well.
//
// Loading reads and checks the whole file before it changes anything: a file
// that cannot be opened, is not a job file, does not inflate or parse, or whose
// model, job type or stock cannot be read is refused, and the open document is
// left as it was. An operation or polyline that cannot be read is skipped with
// a warning (the first few operations named, the rest counted); the rest of
// the file still loads. Operations, and the model objects' faces and edge
// records, are read as the text is decoded, so their records are never all
// held at once as a tree. Model and stock coordinates
// that are not finite or lie beyond kMaxModelCoordinate refuse the file; a
// setting, operation or material number that is not a finite number takes
// its default, with a warning. A zlib stream that inflates beyond 100 times the
// file's size and 64 MiB is refused as too large to open, without inflating
// the rest. A file or text too large for the memory is refused with a message
// that says so. No exception leaves the loaders.
//
// Saving writes a temporary file beside the target and renames it over the
// target only when every byte was written, so a failed write never destroys
// the previous file. The model's faces and edge records go from the objects
// straight into the compressed stream (the text is that of the tree
// serializeJobFile writes), and the stream is compressed on all threads.
//
// Paths are UTF-8; the wide forms convert at the edge. Messages are for the
// user: on failure why, on success any warnings (else empty).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/json.h"

class CTolvaneDoc;
class CMachineOp;

bool saveJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message = nullptr);
bool saveJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message = nullptr);
bool loadJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message = nullptr);
bool loadJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message = nullptr);

// A job file read apart from the document it goes to, so that the reading can
// run on another thread while the document stays as it is: the reader takes
// what it needs of the document when it is made (on the document's thread),
// Read touches no document, and Apply (on the document's thread) makes the
// job read the document's. loadJobFile is these three steps.
class JobFileReader {
public:
  explicit JobFileReader(CTolvaneDoc& doc);
  ~JobFileReader();
  JobFileReader(const JobFileReader&) = delete;
  JobFileReader& operator=(const JobFileReader&) = delete;

  // Reads and checks the whole file. `progress`, when given, is called with
  // the part done (0 to 1, never going back): at 0, within every stage (the
  // file read, the inflate, the decoding, the model build) each time the read
  // has moved on by half a percent, and at 1 just before the read succeeds.
  // It may not throw; false from it, the last call included, abandons the
  // read (the message then says it was cancelled). Never throws.
  bool Read(const std::string& path, const std::function<bool(double fraction)>& progress = {});
  // Only after a successful Read; once.
  void Apply(CTolvaneDoc& doc);
  // After Read: why it failed, or the warnings of a read that succeeded.
  const std::wstring& Message() const;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Mode 0 writes the document into the root; mode 1 checks the root and, only
// when it is a readable job, applies it to the document.
bool serializeJobFile(json_value& root, int mode, CTolvaneDoc* doc, std::wstring* message = nullptr);

// The text a job file of the document holds, without the model or relief:
// compared with an earlier one it tells whether the job changed.
std::string jobFileTextWithoutModel(CTolvaneDoc& doc);

// True when the value or anything inside it is null or a number that is not
// finite: what a save could only write as null, and never read back.
bool holdsNullOrNonFinite(const json_value& v);

// Mode 1 empties the list and reads the member's elements in order, skipping
// (and counting in `skipped`) those that do not read; false when the member is
// not an array or an element was skipped. Other modes write the list as an
// array; false when an element did not write.
bool serializePolylineList(json_value& member, int mode, std::vector<CPolyline>& list,
                           std::vector<std::wstring>* warnings = nullptr);
bool serializeOperationList(json_value& member, int mode,
                            std::vector<std::shared_ptr<CMachineOp>>& list,
                            std::vector<std::wstring>* warnings = nullptr);
