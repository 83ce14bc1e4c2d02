#pragma once
// After a command changed the model's geometry: every operation of every
// setup is stale, the undo menu may have a new record, and the view must show
// the new shape.

class CTolvaneDoc;

void geometryChanged(CTolvaneDoc& doc);

// The number of holding tabs of the document's polygon model (0 for any
// other geometry).
int holdingTabCount(CTolvaneDoc& doc);
// Tells the user that an edit removed the holding tabs (a turn about X or Y,
// a change of size, a new orientation cannot keep them level and whole),
// when the model had tabs before (`before`) and has fewer now.
void reportTabsRemoved(CTolvaneDoc& doc, int before);
