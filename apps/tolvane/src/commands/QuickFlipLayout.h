#pragma once
// What a quick flip job's layout was made with. A command that changes the
// model under the layout (and refits the stock to it) hands these to
// "QuickFlip", whose set-up then offers the user's own block and preparation
// again instead of sizes read back from the refitted stock.

class CTolvaneDoc;
class json_value;

// Arguments for "QuickFlip": the block's size and the bottom offset, facing
// depth and edge distance of the document's quick flip layout, in
// millimetres; an empty object when the job has no such layout.
json_value quickFlipLayoutArgs(CTolvaneDoc& doc);
