#pragma once
// CMaterial: the cutting data of one stock material. The numbers are
// inch-based (chip load in inches for a 0.125 in tool, surface feet per
// minute, watts per cubic inch per minute); the JSON forms say so with
// "isMM" false.

#include <string>
#include <vector>

#include "tv/json.h"

class CMaterial {
public:
  CMaterial() = default;

  json_value ToJSON() const;
  // Direction 1 reads every member into the material, any other writes them.
  // The AND of all members; members that read are stored even when others fail.
  static bool Serialize(json_value& archive, int direction, CMaterial& material);

  std::string name = "6061";
  std::string group = "Aluminum";
  std::string desc;
  std::string uuid;
  double chipload = 0.05;
  double sfm = 300.0;
  double power = 700.0;
  double maxdoc = 5.0;  // multiple of the tool diameter; 0 means no limit
  double finishAllowance = 0.05;
  double plungeConstant = 4.0;
};

// desc is "group - name" (the name alone for an empty group) and the id is
// made from it, so equal texts give equal ids.
CMaterial makeMaterial(const std::string& group, const std::string& name, double chipload, double sfm,
                       double power, double maxdoc, double finishAllowance, double plungeConstant);

// The program's built-in materials, in display order.
std::vector<CMaterial> makeBuiltInMaterials();
