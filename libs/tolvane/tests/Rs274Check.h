#pragma once
// Runs G-code through LinuxCNC's stand-alone interpreter, the independent
// check that a post's output is a program the machine controller accepts.

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "tv/str.h"

namespace rs274check {

inline const char* const kRs274 = "/usr/bin/rs274";

inline bool interpreterInstalled() { return std::filesystem::exists(kRs274); }

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the interpreter over a G-code file with a tool table holding tools 1
// (6 mm) and 2 (3 mm), or the table given, writing its files into `dir`; true
// when it exits with 0 and prints nothing on its error stream but its
// "executing" banner. `report` gets the exit status and the error lines;
// `listing`, when given, the canonical calls the interpreter printed, one a line.
inline bool interpreterAccepts(const std::filesystem::path& dir, const std::filesystem::path& gcode,
                               std::string& report, std::string* listing = nullptr,
                               const std::string& toolTable = std::string()) {
  const std::filesystem::path table = dir / "tools.tbl";
  std::ofstream(table) << (toolTable.empty() ? "T1 P1 Z0 D6 ;6 mm end mill\nT2 P2 Z0 D3 ;3 mm end mill\n" : toolTable);
  const std::filesystem::path out = dir / "rs274.out", err = dir / "rs274.err";
  // The interpreter shares its tool table through a file in the home
  // folder; interpreters running side by side (tests run in parallel) would
  // share one and lose each other's tools, so each gets `dir` as its home.
  const std::string command = "HOME='" + std::filesystem::absolute(dir).string() + "' " + std::string(kRs274) +
                              " -g -t '" + table.string() + "' '" + gcode.string() +
                              "' >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  std::string errors;
  for (const std::string& l : separateIntoLines(fileText(err)))
    if (l != "executing" && !trimmed(l).empty()) errors += l + "\n";
  report = "exit status " + std::to_string(status) + "\n" + errors;
  if (listing) *listing = fileText(out);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && errors.empty();
}

// The arguments of a canonical call of the listing.
inline std::vector<double> callArguments(const std::string& line) {
  std::vector<double> args;
  std::istringstream in(line.substr(line.find('(') + 1));
  for (std::string item; std::getline(in, item, ',');) {
    std::istringstream number(item);
    number.imbue(std::locale::classic());
    double v = 0;
    number >> v;
    args.push_back(v);
  }
  return args;
}

// Where the tool stood at a tool change of a listing, and the end of the first
// motion after the change (in the program's unit).
struct ToolChangeMotion {
  double before[3] = {0, 0, 0};
  double after[3] = {0, 0, 0};
  std::string line;  // the listing line of that motion
};

// Every tool change of a listing that a motion follows: an automatic change
// (CHANGE_TOOL) or, for a machine that changes tools by hand, the program
// pause (PROGRAM_STOP) the post writes for it.
inline std::vector<ToolChangeMotion> firstMotionsAfterToolChanges(const std::string& listing) {
  std::vector<ToolChangeMotion> changes;
  double at[3] = {0, 0, 0};
  bool waiting = false;
  for (const std::string& line : separateIntoLines(listing)) {
    if (line.find("CHANGE_TOOL(") != std::string::npos || line.find("PROGRAM_STOP(") != std::string::npos) {
      changes.emplace_back();
      std::copy(at, at + 3, changes.back().before);
      waiting = true;
      continue;
    }
    const bool straight = line.find("STRAIGHT_TRAVERSE(") != std::string::npos ||
                          line.find("STRAIGHT_FEED(") != std::string::npos;
    const bool arc = line.find("ARC_FEED(") != std::string::npos;
    if (!straight && !arc) continue;
    // Arguments: X, Y, Z first for a straight move; for an arc in the XY plane
    // the end's X and Y first and its Z sixth.
    const std::vector<double> args = callArguments(line);
    if (args.size() < 6) continue;
    at[0] = args[0];
    at[1] = args[1];
    at[2] = straight ? args[2] : args[5];
    if (waiting) {
      std::copy(at, at + 3, changes.back().after);
      changes.back().line = line;
      waiting = false;
    }
  }
  if (waiting) changes.pop_back();
  return changes;
}

}  // namespace rs274check
