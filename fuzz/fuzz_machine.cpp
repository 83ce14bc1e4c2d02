// Machine definitions: any JSON text either reads as a definition or not,
// without an exception; a definition that reads (with finite numbers) writes
// JSON that reads back to the same definition.

#include <string>

#include "FuzzCommon.h"
#include "camlib/MachineDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_value v;
  if (!v.Parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  CMachineDefinition machine;
  if (!machine.FromJSON(v)) return 0;
  std::string first;
  fuzz::check(machine.ToJSON().Write(first, 0), "a machine cannot be written");
  // A number that is not finite has no JSON form; it is written as null.
  if (first.find("null") != std::string::npos) return 0;
  json_value parsed;
  fuzz::check(parsed.Parse(first), "a written machine does not decode");
  CMachineDefinition again;
  fuzz::check(again.FromJSON(parsed), "a written machine does not read");
  std::string second;
  again.ToJSON().Write(second, 0);
  fuzz::check(second == first, "a written machine reads back changed");
  return 0;
}
