/*
 * Reads and writes a relief as JSON: its picture, its grid of heights and the lattice that places
 * them. The same functions serve both ways, direction 1 reading from the JSON and other values
 * writing to it. serializeReliefModel works in place on an existing relief, which may be left
 * partly read when the result is false. readJobFileRelief fills a fresh relief instead and hands
 * it over once the heights and lattice have passed their checks.
 */
#include "tolvane/ReliefJobFile.h"

#include <cmath>
#include <new>

#include "tolvane/Job.h"
#include "tv/Exception.h"

namespace {

// "startPoint", "dx" and "dy".
bool serializeLattice(json_value& json, int direction, tvReliefModel& relief) {
  // A read sets the lattice even when a field failed, so the caller has to heed the result.
  Point origin = relief.GetOrigin();
  double dx = relief.GetDx(), dy = relief.GetDy();
  bool ok = json["startPoint"].SerializePoint(direction, origin);
  // The call stands left of `&& ok` so that it runs even after an earlier field failed.
  ok = json["dx"].SerializeDouble(direction, dx) && ok;
  ok = json["dy"].SerializeDouble(direction, dy) && ok;
  if (direction == 1) relief.SetLattice(origin, dx, dy);
  return ok;
}

// Every cached view of the relief (extents, display) is rebuilt after a read.
void finishRead(tvReliefModel& relief) { relief.IncrementChangeCount(); }

// Works on a copy, so a failed read leaves the relief the picture it had.
bool serializePicture(json_value& json, int direction, tvReliefModel& relief) {
  ReliefImage picture = relief.GetImage();
  const bool ok = serializeReliefImage(json, direction, picture);
  if (direction == 1 && ok) relief.SetImage(std::move(picture));
  return ok;
}

bool allFinite(const Point& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

// A read assigns the image only after every check has passed. At three bytes a pixel a 2 x 2
// picture needs 12 bytes: 11 are refused, and a 13th is dropped.
bool serializeReliefImage(json_value& json, int direction, ReliefImage& image) {
  if (direction != 1) {
    int32_t w = image.width, h = image.height;
    json["w"].SerializeInt(direction, w);
    json["h"].SerializeInt(direction, h);
    const size_t n = image.IsOk() ? ReliefImage::ByteCount(w, h) : 0;
    json["data"].SetString(base64Encode(image.rgb.data(), static_cast<int>(n)));
    return true;
  }
  int32_t w = image.width, h = image.height;
  const bool okW = json["w"].SerializeInt(direction, w);
  const bool okH = json["h"].SerializeInt(direction, h);
  std::vector<uint8_t> bytes;
  const bool okData = json["data"].SerializeBytes(direction, bytes);
  if (!okW || !okH || !okData || w <= 0 || h <= 0) return false;
  // Multiplied in 64 bits: 50000 x 50000 is 2500000000, more than an int32_t holds.
  if (static_cast<int64_t>(w) * h > ReliefImage::kMaxPixels) return false;
  const size_t n = ReliefImage::ByteCount(w, h);
  if (bytes.size() < n) return false;
  bytes.resize(n);
  image.width = w;
  image.height = h;
  image.rgb = std::move(bytes);
  return true;
}

// A 3 x 2 grid needs six numbers: five are refused, a seventh is ignored. The grid is replaced
// before the results for "w" and "h" are weighed, so false does not mean it is unchanged.
bool serializeReliefGrid(json_value& json, int direction, ReliefGrid& grid) {
  if (direction != 1) {
    int32_t w = grid.GetWidth(), h = grid.GetHeight();
    json["w"].SerializeInt(direction, w);
    json["h"].SerializeInt(direction, h);
    json_value& data = json["data"];
    data.SetArray();
    data.Reserve(static_cast<int>(grid.GetCells().size()));
    for (const ReliefPoint v : grid.GetCells()) data.AppendDouble(v);
    return true;
  }
  int32_t w = grid.GetWidth(), h = grid.GetHeight();
  const bool okW = json["w"].SerializeInt(direction, w);
  const bool okH = json["h"].SerializeInt(direction, h);
  json_value& data = json["data"];
  if (!data.IsArray() || w < 0 || h < 0) return false;
  // Checked against the numbers present before anything is allocated: a
  // short list is refused rather than read as a flat relief.
  const int64_t count = static_cast<int64_t>(w) * h;
  if (count > data.Size()) return false;
  std::vector<ReliefPoint> values(static_cast<size_t>(count));
  for (int i = 0; i < static_cast<int>(count); ++i)
    data.At(i).SerializeDoubleStrict(direction, values[static_cast<size_t>(i)]);
  grid.Assign(w, h, values);
  return okW && okH;
}

bool serializeReliefModel(json_value& json, int direction, tvReliefModel& relief) {
  bool ok = serializePicture(json["image"], direction, relief);
  auto grid = relief.GetGrid();
  ok = (grid && serializeReliefGrid(json["relief"], direction, *grid)) && ok;
  ok = serializeLattice(json, direction, relief) && ok;
  // Done after a failed read too, since some parts may already have been replaced.
  if (direction == 1) finishRead(relief);
  return ok;
}

bool readJobFileRelief(json_value& root, std::shared_ptr<tvReliefModel>& relief,
                       std::vector<std::wstring>& warnings) {
  if (!root.Find("relief").IsObject()) return false;
  json_value& member = root["relief"];
  auto made = std::make_shared<tvReliefModel>();
  try {
    if (!member.Find("relief").IsObject()) return false;
    ReliefGrid& grid = *made->GetGrid();
    if (!serializeReliefGrid(member["relief"], 1, grid) || grid.GetWidth() <= 0 ||
        grid.GetHeight() <= 0)
      return false;
    // SetLattice takes any numbers, so they are checked once they are in the new relief.
    if (!serializeLattice(member, 1, *made) || !allFinite(made->GetOrigin()) ||
        !std::isfinite(made->GetDx()) || !std::isfinite(made->GetDy()))
      return false;
    // A false result here costs only a warning, and the relief keeps the picture its constructor
    // made. An exception from the picture still refuses the whole relief.
    if (!serializePicture(member["image"], 1, *made))
      warnings.push_back(translateJobText(
          L"The picture of the relief could not be read; its heights are loaded."));
  } catch (const json_archive_error&) {
    return false;
  } catch (const tv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The caller's pointer is replaced only here, so every refusal above leaves its relief as it
  // was.
  finishRead(*made);
  relief = std::move(made);
  return true;
}

bool writeJobFileRelief(json_value& root, tvReliefModel& relief) {
  json_value& member = root["relief"];
  member.SetObject();
  return serializeReliefModel(member, 0, relief);
}
