/*
 * Builds material records and converts them to and from JSON. makeBuiltInMaterials passes each row
 * of a fixed table through makeMaterial, which also derives the description and the id. Serialize
 * uses one list of keys for both reading and writing, while ToJSON only writes, into a fresh
 * object.
 */
#include "camlib/Material.h"

#include "tv/uniqueid.h"

// Writes the same keys as Serialize except desc.
json_value CMaterial::ToJSON() const {
  json_value v;
  v.SetObject();
  v["name"].SetString(name);
  v["group"].SetString(group);
  v["uuid"].SetString(uuid);
  v["finishAllowance"].SetDouble(finishAllowance);
  v["chipload"].SetDouble(chipload);
  v["sfm"].SetDouble(sfm);
  v["power"].SetDouble(power);
  v["maxdoc"].SetDouble(maxdoc);
  v["plungeConstant"].SetDouble(plungeConstant);
  v["isMM"].SetBool(false);
  return v;
}

bool CMaterial::Serialize(json_value& archive, int dir, CMaterial& m) {
  const int direction = dir == 1 ? 1 : 0;  // 1 reads; anything else writes
  // The &= does not short-circuit: after one field fails the rest are still processed, so on
  // reading, a false result can leave m partly updated.
  bool ok = true;
  ok &= archive["name"].SerializeString(direction, m.name);
  ok &= archive["group"].SerializeString(direction, m.group);
  ok &= archive["uuid"].SerializeString(direction, m.uuid);
  ok &= archive["desc"].SerializeString(direction, m.desc);
  ok &= archive["finishAllowance"].SerializeDouble(direction, m.finishAllowance);
  ok &= archive["chipload"].SerializeDouble(direction, m.chipload);
  ok &= archive["sfm"].SerializeDouble(direction, m.sfm);
  ok &= archive["power"].SerializeDouble(direction, m.power);
  ok &= archive["maxdoc"].SerializeDouble(direction, m.maxdoc);
  ok &= archive["plungeConstant"].SerializeDouble(direction, m.plungeConstant);
  // The numbers are always inch-based: written false, read and dropped.
  bool isMM = false;
  ok &= archive["isMM"].SerializeBool(direction, isMM);
  return ok;
}

// Six doubles follow one another, so swapped arguments still compile; finishAllowance comes after
// maxdoc here, not first as in the JSON.
CMaterial makeMaterial(const std::string& group, const std::string& name, double chipload, double sfm,
                       double power, double maxdoc, double finishAllowance, double plungeConstant) {
  CMaterial m;
  m.group = group;
  m.name = name;
  m.chipload = chipload;
  m.sfm = sfm;
  m.power = power;
  m.maxdoc = maxdoc;
  m.finishAllowance = finishAllowance;
  m.plungeConstant = plungeConstant;
  // "Wood" and "Hard" give "Wood - Hard"; an empty group gives the name alone.
  m.desc = group.empty() ? name : group + " - " + name;
  // The id is made from desc, so desc must be set first; the cutting numbers play no part in it.
  m.uuid = makeIdFromText("MAT", m.desc.c_str());
  return m;
}

// Renaming a row changes the text its id is made from. The first row reads chipload 0.005, sfm
// 1000, power 228, maxdoc 0, finishAllowance 0.03, plungeConstant 1.
std::vector<CMaterial> makeBuiltInMaterials() {
  return {
      makeMaterial("Wood", "Hard", 0.005, 1000, 228, 0, 0.03, 1),
      makeMaterial("Wood", "Soft", 0.006, 1000, 190, 0, 0.05, 2),
      makeMaterial("Wood", "MDF", 0.005, 1000, 190, 0, 0.05, 2),
      makeMaterial("Plastic", "ABS", 0.003, 400, 266, 0, 0.01, 2),
      makeMaterial("Plastic", "Acrylic", 0.004, 400, 266, 0, 0.01, 2),
      makeMaterial("Plastic", "Delrin", 0.003, 600, 152, 0, 0.01, 2),
      makeMaterial("Plastic", "HDPE", 0.003, 400, 220, 0, 0.01, 2),
      makeMaterial("Plastic", "Polycarbonate", 0.003, 400, 266, 0, 0.01, 2),
      makeMaterial("Other", "Wax", 0.008, 800, 75, 0, 0.02, 1),
      makeMaterial("Other", "Aluminum Composite Panel", 0.004, 400, 280, 0, 0.03, 3),
      makeMaterial("Other", "Renshape", 0.005, 800, 75, 0, 0.02, 1),
      makeMaterial("Metal", "Aluminum", 0.0005, 400, 300, 0.25, 0.008, 3),
      makeMaterial("Metal", "Brass", 0.0005, 175, 556, 0.25, 0.008, 3),
  };
}
