#pragma once
// A relief in the job file: the member "relief" of the top-level object,
// {"image": {"w", "h", "data": base64 RGB bytes, top row first},
//  "relief": {"w", "h", "data": [w x h heights, cell (x, y) at x + y w]},
//  "startPoint": {"x", "y", "z"}, "dx", "dy"}.
// Direction 1 reads the JSON into the object, any other direction writes the
// object into the JSON. Each returns true only when every member it handled
// succeeded.
//
// Sizes are checked against the data present (in 64 bits) before anything is
// allocated: a picture whose bytes are fewer than w x h x 3, or a height list
// shorter than w x h, is refused and leaves its part of the relief as it was.

#include <memory>
#include <string>
#include <vector>

#include "tolvane/ReliefModel.h"
#include "tv/json.h"

// Reading raises the change count at the end: cached extents and views are
// rebuilt from what was read.
bool serializeReliefModel(json_value& json, int direction, tvReliefModel& relief);
bool serializeReliefImage(json_value& json, int direction, ReliefImage& image);
// Reading throws json_archive_error "Cannot Read Double" for an item of
// "data" that is not a number. A list longer than w x h is cut to w x h.
bool serializeReliefGrid(json_value& json, int direction, ReliefGrid& grid);

// The job file's side. Reading makes a new relief from root["relief"]: false
// (nothing made) when its heights, origin or cell sizes cannot be read; a
// picture that cannot be read leaves the default picture and adds a warning.
// Never throws for bad content.
bool readJobFileRelief(json_value& root, std::shared_ptr<tvReliefModel>& relief,
                       std::vector<std::wstring>& warnings);
// Writes root["relief"].
bool writeJobFileRelief(json_value& root, tvReliefModel& relief);
