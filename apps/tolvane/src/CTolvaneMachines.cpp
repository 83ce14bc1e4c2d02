// The platform's machine definitions (built-in presets and the user's files)
// and the built-in materials.
#include <filesystem>
#include <new>

#include <wx/intl.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"
#include "tv/utils.h"

namespace {

// Replaces the entry of the same uuid, or appends.
void putMachine(std::vector<CMachineDefinition>& list, const CMachineDefinition& machine) {
  for (auto& entry : list) {
    if (entry.uuid == machine.uuid) {
      entry = machine;
      return;
    }
  }
  list.push_back(machine);
}

}  // namespace

std::vector<CMachineDefinition> CTolvane::GetMachineList() {
  if (!machineCache.empty()) return machineCache;
  namespace fs = std::filesystem;
  std::vector<CMachineDefinition> list = getMachinePresets();
  const std::string folder = getMachinesDir();
  // Any file name: the content decides. A user file with the uuid of a preset
  // or of an earlier file replaces it, so an edited preset stays current.
  for (const std::string& name : listFolder(folder)) {
    std::error_code ec;
    if (!fs::is_regular_file(folder + name, ec)) continue;
    std::string text;
    if (!readFileToString(folder + name, text)) continue;
    json_value v;
    try {
      if (!v.Parse(text)) continue;
    } catch (const std::bad_alloc&) {
      continue;  // too large for the memory: no machine of ours
    }
    CMachineDefinition machine = newMachineDefinition(std::string());
    if (!machine.FromJSON(v)) continue;
    putMachine(list, machine);
  }
  machineCache = list;
  return list;
}

CMachineDefinition CTolvane::GetCurrentMachine() {
  const std::vector<CMachineDefinition> list = GetMachineList();
  const std::string current = GetCurrentMachineUuid();
  for (const auto& machine : list) {
    if (machine.uuid == current) return machine;
  }
  return list.empty() ? newMachineDefinition(std::string()) : list.front();
}

std::string CTolvane::GetCurrentMachineUuid() {
  std::string uuid;
  GetPreferences()->GetString("MachineDefinitionUuid", uuid);
  return uuid;
}

void CTolvane::SetCurrentMachineUuid(const std::string& uuid) {
  GetPreferences()->SetString("MachineDefinitionUuid", uuid);
}

bool CTolvane::SaveMachineDefinition(const CMachineDefinition& machine) {
  std::string path;
  std::string text;
  bool ok = machineDefinitionFilePath(getMachinesDir(), machine.uuid, path);
  if (ok) {
    machine.ToJSON().WriteCompact(text);
    ok = !text.empty() && makeFolder(getMachinesDir()) && writeFileWhole(path, text);
  }
  if (!ok) {
    ShowError(_("Machine definition could not be saved").ToStdWstring());
    return false;
  }
  // An unbuilt cache stays unbuilt: the next list reads the new file.
  if (!machineCache.empty()) putMachine(machineCache, machine);
  return true;
}

void CTolvane::DeleteMachineDefinition(const std::string& uuid) {
  std::string path;
  if (machineDefinitionFilePath(getMachinesDir(), uuid, path)) deleteFile(path);
  machineCache.clear();
}

const std::vector<CMaterial>& CTolvane::GetBuiltInMaterials() {
  static const std::vector<CMaterial> materials = makeBuiltInMaterials();
  return materials;
}

void CTolvane::SetMaterial(const CMaterial& material) {
  GetPreferences()->SetWString("Material", toWide(material.desc));
}

void CTolvane::ApplyMaterialPreference() {
  const std::vector<CMaterial>& materials = GetBuiltInMaterials();
  if (materials.empty()) return;
  document->SetMaterial(materials.front());
  std::wstring wanted;
  GetPreferences()->GetWString("Material", wanted);
  const std::string desc = toUtf8(wanted);
  for (const auto& material : materials) {
    if (material.desc == desc) {
      document->SetMaterial(material);
      break;
    }
  }
}
