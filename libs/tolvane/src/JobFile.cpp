#include "tolvane/JobFile.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "camlib/Geometry.h"
#include "camlib/MachineOp.h"
#include "camlib/Material.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/ReliefJobFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/checksum.h"
#include "tv/str.h"

namespace {

const char* const kMagic = "TVV1";

// Everything a job file holds, in the order the file's members are visited.
struct JobContents {
  int32_t version = 1;
  std::string magic = kMagic;
  bool units = true;
  bool isPoly = true;
  std::shared_ptr<CPolygonModel2> model;
  std::shared_ptr<tvReliefModel> relief;
  std::vector<CPolyline> boundary;
  std::vector<CPolyline> exclusion;
  int32_t jobType = 0;
  Box3 stockBox;
  Point programZero;
  std::vector<std::shared_ptr<CMachineOp>> operations;
  double maxDepth = 0;
  double retract = 0;
  double wholeStock = 0;
  double margin = 0;
  double tolerance = 0;
  CMaterial material;
};

// The document's current values, so that a member missing from a file keeps
// what the document had.
JobContents contentsOfDocument(CTolvaneDoc& doc) {
  JobContents c;
  c.model = std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
  c.relief = std::dynamic_pointer_cast<tvReliefModel>(doc.GetGeometry());
  c.isPoly = c.model != nullptr;
  c.units = doc.GetUnits() == 1;
  auto job = doc.GetJob();
  c.boundary = job->GetBoundaryPolylines();
  c.exclusion = job->GetExclusionPolylines();
  c.jobType = job->IsFlip() ? 1 : 0;
  if (auto stock = job->GetStock()) c.stockBox = stock->GetBounds();
  c.programZero = job->GetProgramZero();
  if (job->GetSetupCount() > 0) c.operations = job->GetSetup(0)->GetOperations();
  c.maxDepth = std::fabs(job->GetMaxDepth());
  c.retract = job->GetRetractHeight();
  c.wholeStock = job->GetMachineEntireStock() ? 1.0 : 0.0;
  c.margin = job->GetMachineMargin();
  c.tolerance = job->GetTolerance();
  c.material = doc.GetMaterial();
  return c;
}

std::wstring quotedText(const std::string& text) { return L"\"" + toWide(text) + L"\""; }

std::wstring damaged(const char* member) {
  return translateJobText(L"The job file is damaged: its entry") + L" " + quotedText(member) + L" " +
         translateJobText(L"could not be read.");
}

json_value writeContents(const JobContents& c) {
  json_value root = json_value::MakeObject();
  root["version"] = json_value::MakeInt(c.version);
  root["magic"] = json_value::MakeString(c.magic);
  root["units"] = json_value::MakeBool(c.units);
  root["isPoly"] = json_value::MakeBool(c.isPoly);
  return root;
}

bool failWith(std::wstring* message, const std::wstring& text) {
  if (message) *message = text;
  return false;
}

std::wstring joinLines(const std::vector<std::wstring>& lines) {
  std::wstring out;
  for (const auto& line : lines) {
    if (!out.empty()) out += L"\n";
    out += line;
  }
  return out;
}

// Reads and checks every member; nothing of the document changes here.
bool readContents(json_value& root, CTolvaneDoc& doc, JobContents& c,
                  std::vector<std::wstring>& warnings, std::wstring* message) {
  if (!root.IsObject())
    return failWith(message, translateJobText(L"The file is not a job file."));
  c = contentsOfDocument(doc);

  int32_t version = 0;
  std::string magic;
  if (!root.Find("magic").GetString(magic) || magic != kMagic)
    return failWith(message, translateJobText(L"The file is not a job file."));
  if (!root.Find("version").GetInt(version, true) || version != 1)
    return failWith(message,
                    translateJobText(L"The job file was written by a version of the program that "
                                     L"this one cannot read."));
  bool units = false;
  if (!root.Find("units").GetBool(units, true) || !units)
    return failWith(message, translateJobText(L"The job file's units cannot be read."));

  bool isPoly = !root.HasMember("relief");
  root.Find("isPoly").GetBool(isPoly, true);
  c.model.reset();
  c.relief.reset();
  if (!isPoly) {
    if (!readJobFileRelief(root, c.relief, warnings)) return failWith(message, damaged("relief"));
  } else {
    c.model = std::make_shared<CPolygonModel2>();
    if (!root.HasMember("model") || !c.model->Serialize(root["model"], 1))
      return failWith(message, damaged("model"));
  }

  if (!root.Find("machineBoundary").IsArray()) return failWith(message, damaged("machineBoundary"));
  if (!root.Find("machineExclusion").IsArray())
    return failWith(message, damaged("machineExclusion"));
  serializePolylineList(root["machineBoundary"], 1, c.boundary, &warnings);
  serializePolylineList(root["machineExclusion"], 1, c.exclusion, &warnings);

  if (!root.Find("jobType").GetInt(c.jobType, true)) return failWith(message, damaged("jobType"));

  const json_value& stock = root.Find("stock");
  Point lo, hi;
  if (!stock.IsObject() || !pointFromJson(stock.Find("min"), lo) ||
      !pointFromJson(stock.Find("max"), hi))
    return failWith(message, damaged("stock"));
  c.stockBox = Box3(lo, hi);

  const json_value& zero = root.Find("programZero");
  zero.Find("x").GetDouble(c.programZero.x, true);
  zero.Find("y").GetDouble(c.programZero.y, true);
  zero.Find("z").GetDouble(c.programZero.z, true);

  if (root.Find("machineOps").IsArray())
    serializeOperationList(root["machineOps"], 1, c.operations, &warnings);
  else
    c.operations.clear();

  root.Find("maxDepth").GetDouble(c.maxDepth, true);
  root.Find("retract").GetDouble(c.retract, true);
  root.Find("machineWholeStock").GetDouble(c.wholeStock, true);
  root.Find("machineMargin").GetDouble(c.margin, true);
  root.Find("tolerance").GetDouble(c.tolerance, true);

  if (root.HasMember("material")) {
    CMaterial material = c.material;
    if (CMaterial::Serialize(root["material"], 1, material))
      c.material = material;
    else
      warnings.push_back(translateJobText(L"The material in the job file could not be read; the "
                                          L"current material is kept."));
  }
  return true;
}

// Applies checked contents to the document, in the order of the file.
void applyContents(JobContents& c, CTolvaneDoc& doc) {
  if (c.model)
    doc.SetGeometry(c.model);
  else
    doc.SetGeometry(c.relief);
  auto job = doc.GetJob();
  job->GetBoundaryPolylines() = c.boundary;
  job->GetExclusionPolylines() = c.exclusion;
  if (c.jobType == 1)
    job->MakeFlipJob();
  else
    job->Reset();
  const auto current = job->GetStock();
  job->SetStock(current ? current->FromBox(c.stockBox) : makeRectStock(c.stockBox.min, c.stockBox.max));
  job->SetProgramZeroPoint(c.programZero);
  job->ClearOperations();
  for (auto& op : c.operations) job->AddOperation(op);
  job->SetMaxDepth(c.maxDepth);
  job->SetRetractHeight(c.retract);
  job->SetMachineEntireStock(c.wholeStock != 0.0);  // NaN counts as set
  job->SetMachineMargin(c.margin);
  job->SetTolerance(c.tolerance);
  doc.SetMaterial(c.material);
}

bool writeDocument(json_value& root, CTolvaneDoc& doc, std::wstring* message) {
  JobContents c = contentsOfDocument(doc);
  if (!c.model && !c.relief)
    return failWith(message,
                    translateJobText(L"Only polygon models and reliefs can be saved in a job file."));
  root = writeContents(c);
  bool ok = c.model ? c.model->Serialize(root["model"], 0) : writeJobFileRelief(root, *c.relief);
  ok = serializePolylineList(root["machineBoundary"], 0, c.boundary) && ok;
  ok = serializePolylineList(root["machineExclusion"], 0, c.exclusion) && ok;
  root["jobType"] = json_value::MakeInt(c.jobType);
  json_value stock = json_value::MakeObject();
  stock["min"] = pointToJson(c.stockBox.min);
  stock["max"] = pointToJson(c.stockBox.max);
  root["stock"] = stock;
  root["programZero"] = pointToJson(c.programZero);
  ok = serializeOperationList(root["machineOps"], 0, c.operations) && ok;
  root["maxDepth"] = json_value::MakeDouble(c.maxDepth);
  root["retract"] = json_value::MakeDouble(c.retract);
  root["machineWholeStock"] = json_value::MakeDouble(c.wholeStock);
  root["machineMargin"] = json_value::MakeDouble(c.margin);
  root["tolerance"] = json_value::MakeDouble(c.tolerance);
  CMaterial material = c.material;
  ok = CMaterial::Serialize(root["material"], 0, material) && ok;
  if (!ok) return failWith(message, translateJobText(L"The job could not be written."));
  return true;
}

std::wstring systemError(const std::wstring& what, const std::string& path, int err) {
  return translateJobText(what) + L" " + quotedText(path) + L": " + toWide(std::strerror(err));
}

// Writes the bytes to a temporary file beside the target, then renames it over
// the target.
bool writeFileSafely(const std::string& path, const std::string& bytes, std::wstring* message) {
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return failWith(message, systemError(L"Could not create the file", temp, errno));
  const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  int err = 0;
  if (written != bytes.size()) err = errno ? errno : EIO;
  if (!err && std::fflush(file) != 0) err = errno;
  if (!err && ::fsync(fileno(file)) != 0) err = errno;
  if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    std::remove(temp.c_str());
    return failWith(message, systemError(L"Could not write the job file", path, err));
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    return failWith(message, systemError(L"Could not write the job file", path, ec.value()));
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::wstring* message) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return failWith(message, systemError(L"Could not open the file", path, EISDIR));
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return failWith(message, systemError(L"Could not open the file", path, errno));
  char buffer[1024];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int err = errno;
  std::fclose(file);
  if (failed) return failWith(message, systemError(L"Could not read the file", path, err));
  return true;
}

}  // namespace

bool serializePolylineList(json_value& member, int mode, std::vector<CPolyline>& list,
                           std::vector<std::wstring>* warnings) {
  if (mode != 1) {
    member.SetArray();
    bool ok = true;
    for (auto& line : list) {
      json_value item;
      ok = serializeJson(item, 0, line) && ok;
      member.Append(item);
    }
    return ok;
  }
  list.clear();
  if (!member.IsArray()) return false;
  int skipped = 0;
  for (int i = 0; i < member.Size(); ++i) {
    CPolyline line;
    if (serializeJson(member.At(i), 1, line))
      list.push_back(line);
    else
      ++skipped;
  }
  if (skipped && warnings)
    warnings->push_back(translateJobText(L"Polylines skipped because they could not be read:") +
                        L" " + std::to_wstring(skipped));
  return skipped == 0;
}

bool serializeOperationList(json_value& member, int mode,
                            std::vector<std::shared_ptr<CMachineOp>>& list,
                            std::vector<std::wstring>* warnings) {
  if (mode != 1) {
    member.SetArray();
    bool ok = true;
    for (auto& op : list) {
      json_value item;
      ok = serializeMachineOps(item, 0, op) && ok;
      member.Append(item);
    }
    return ok;
  }
  list.clear();
  if (!member.IsArray()) return false;
  bool ok = true;
  for (int i = 0; i < member.Size(); ++i) {
    std::shared_ptr<CMachineOp> op;
    if (serializeMachineOps(member.At(i), 1, op)) {
      list.push_back(op);
      continue;
    }
    ok = false;
    if (warnings) {
      std::string type;
      member.At(i).Find("type").GetString(type);
      warnings->push_back(translateJobText(L"Skipped an operation that could not be read:") + L" " +
                          std::to_wstring(i + 1) + L" (" + quotedText(type) + L")");
    }
  }
  return ok;
}

bool serializeJobFile(json_value& root, int mode, CTolvaneDoc* doc, std::wstring* message) {
  if (message) message->clear();
  if (!doc) return failWith(message, translateJobText(L"There is no document."));
  if (mode != 1) return writeDocument(root, *doc, message);
  JobContents contents;
  std::vector<std::wstring> warnings;
  if (!readContents(root, *doc, contents, warnings, message)) return false;
  applyContents(contents, *doc);
  if (message) *message = joinLines(warnings);
  return true;
}

bool saveJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message) {
  json_value root;
  if (!serializeJobFile(root, 0, doc, message)) return false;
  std::string text;
  root.Write(text, 0);
  std::string compressed;
  if (!compressString(text, compressed))
    return failWith(message, translateJobText(L"The job could not be compressed."));
  return writeFileSafely(path, compressed, message);
}

bool saveJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message) {
  return saveJobFile(doc, toUtf8(path), message);
}

bool loadJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message) {
  if (message) message->clear();
  std::string bytes;
  if (!readWholeFile(path, bytes, message)) return false;
  // A job file is a zlib stream; plain JSON text is accepted as well.
  std::string text;
  if (decompressString(bytes, text)) bytes.swap(text);
  json_value root;
  if (!root.Parse(bytes))
    return failWith(message, translateJobText(L"The file is not a job file, or it is damaged:") +
                                 L" " + quotedText(path));
  return serializeJobFile(root, 1, doc, message);
}

bool loadJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message) {
  return loadJobFile(doc, toUtf8(path), message);
}
