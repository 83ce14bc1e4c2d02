#pragma once
// Saving the job from the user interface, and the question asked before a
// changed job is closed or replaced by another file.

#include <string>

class CTolvane;
class CTolvaneDoc;

enum class JobSaveResult { Saved, Cancelled, Failed };

// Asks for a job file name, offering the job's own file when it has one, and
// writes the document there (a failure is shown). A saved job counts as
// unchanged, has that file as its own and joins the recent files.
JobSaveResult saveJobAskingForFile(CTolvane* platform, CTolvaneDoc* doc);

// Whether "Save Project" applies to the document (a relief job cannot be saved).
bool canSaveJob(CTolvaneDoc* doc);

// Before a changed job is closed or replaced: asks "Save changes to the job?"
// (Yes saves, and a save that is cancelled or fails stops; No goes on; Cancel
// stops), or, for a job that cannot be saved, whether to discard the changes.
// True when the caller may go on. Nothing is asked without the main window or
// when the job has not changed since it was opened or saved.
bool confirmCloseJob(CTolvane* platform, CTolvaneDoc* doc);
