#pragma once
// Undoable edits of the document's geometry and stock. Each edit changes the
// document at once and returns an undo record that reverses it, without
// pushing it: the calling command pushes it (CTolvaneDoc::PushUndo), joins
// several into one (makeUndoVec) or drops it.
//
// A record holds the document weakly: undoing after the document is gone
// changes nothing and answers false. Records read the stock and geometry as
// they are when undone, so they must be undone newest first, as the
// document's stack does. Lengths are millimetres, angles degrees.
//
// Every edit but setDocumentGeometry expects the document to hold a geometry
// and a job whose first setup has a stock.

#include <memory>

#include "tv/Primitives.h"
#include "tv/dimension.h"

class CTolvaneDoc;
class CGeometry;
class CStock;
namespace undo {
class tvUndo;
}

// The polygon model's holding tabs: a move or a turn about Z carries them
// with the part; a turn about X or Y or a change of size, which cannot keep a
// tab level and whole, removes them (the calling command tells the user).
// Every undo record puts the tabs back as they were before its edit.

// Scales geometry, stock and boundary points about the origin, refits the
// stock to the scaled model and sets the program zero to (min X, min Y, top Z).
// Removes the tabs unless every factor is 1.
std::shared_ptr<undo::tvUndo> scaleGeometry(std::shared_ptr<CTolvaneDoc> doc, double sx, double sy,
                                            double sz);
// Moves geometry, tabs and stock (not the boundary polylines).
std::shared_ptr<undo::tvUndo> translateGeometry(std::shared_ptr<CTolvaneDoc> doc, Point offset);
// Rotate about the axis through the centre; the stock is refitted, and its
// undo puts back the stock from before the rotation. A turn about Z takes the
// tabs along and brings a tab's stock-side end back to the refitted stock's
// edge where the turn carried it beyond; a turn about X or Y removes them.
std::shared_ptr<undo::tvUndo> rotateGeometryX(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees);
std::shared_ptr<undo::tvUndo> rotateGeometryY(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees);
std::shared_ptr<undo::tvUndo> rotateGeometryZ(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees);
std::shared_ptr<undo::tvUndo> setStockWithUndo(std::shared_ptr<CTolvaneDoc> doc,
                                               std::shared_ptr<CStock> stock);
// The stock becomes exactly the box of the model without supports.
std::shared_ptr<undo::tvUndo> fitStockToGeometry(std::shared_ptr<CTolvaneDoc> doc);
// As fitStockToGeometry, then program zero (min X, min Y, top Z) and max depth
// the stock height; the undo restores only the stock.
std::shared_ptr<undo::tvUndo> fitStockAndZeroToGeometry(std::shared_ptr<CTolvaneDoc> doc);
// No record: geometry, stock (about its centre) and boundary points (about the
// origin) scaled.
void scaleDocument(std::shared_ptr<CTolvaneDoc> doc, double sx, double sy, double sz);
// After a new geometry was set: operations and boundaries cleared, a flip or
// quick flip job made a three-axis job of one setup again (as a first open
// makes it), stock fitted to the model, program zero (min X, min Y, top Z),
// max depth the stock height, the retract height set, the undo stack
// emptied. False for an empty document.
bool resetJobForGeometry(std::shared_ptr<CTolvaneDoc> doc, Dimension retractHeight);
void setDocumentGeometry(std::shared_ptr<CTolvaneDoc> doc, std::shared_ptr<CGeometry> geometry);
