#pragma once
// After a command changed the model's geometry: every operation of every
// setup is stale, the undo menu may have a new record, and the view must show
// the new shape.

class CTolvaneDoc;

void geometryChanged(CTolvaneDoc& doc);
