/*
 * Defines the defaulted destructor of undo::tvUndo out of line, here.
 */
#include "camlib/Undo.h"

undo::tvUndo::~tvUndo() = default;
