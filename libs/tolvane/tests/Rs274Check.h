#pragma once
// Runs G-code through LinuxCNC's stand-alone interpreter, the independent
// check that a post's output is a program the machine controller accepts.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
// (6 mm) and 2 (3 mm), writing its files into `dir`; true when it exits with 0
// and prints nothing on its error stream but its "executing" banner. `report`
// gets the exit status and the error lines; `listing`, when given, the
// canonical calls the interpreter printed, one a line.
inline bool interpreterAccepts(const std::filesystem::path& dir, const std::filesystem::path& gcode,
                               std::string& report, std::string* listing = nullptr) {
  const std::filesystem::path table = dir / "tools.tbl";
  std::ofstream(table) << "T1 P1 Z0 D6 ;6 mm end mill\nT2 P2 Z0 D3 ;3 mm end mill\n";
  const std::filesystem::path out = dir / "rs274.out", err = dir / "rs274.err";
  const std::string command = std::string(kRs274) + " -g -t '" + table.string() + "' '" + gcode.string() +
                              "' >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  std::string errors;
  for (const std::string& l : separateIntoLines(fileText(err)))
    if (l != "executing" && !trimmed(l).empty()) errors += l + "\n";
  report = "exit status " + std::to_string(status) + "\n" + errors;
  if (listing) *listing = fileText(out);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && errors.empty();
}

}  // namespace rs274check
