#pragma once
// The shared run of the commands that change one length of the job through
// the platform's prompt: "No file loaded" without a model; on OK the value is
// stored (mm), every operation marked for recalculation and the view redrawn.

#include <functional>
#include <string>

class CCAMCommand;
class CTolvane;
class CTolvaneDoc;

struct JobLengthPrompt {
  const wchar_t* prompt;  // untranslated
  double minMM, maxMM, minInch, maxInch;
  std::function<double(CTolvaneDoc*)> get;
  std::function<void(CTolvaneDoc*, double)> set;
};

bool runJobLengthPrompt(CCAMCommand* command, CTolvane* platform, CTolvaneDoc* doc,
                        const JobLengthPrompt& prompt);
