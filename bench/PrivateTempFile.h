#pragma once
// A file in the temporary folder whose name carries the process id, removed
// when the benchmark program ends: benchmark runs side by side (or one cut
// short earlier) never read one another's half-written files.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class PrivateTempFile {
public:
  explicit PrivateTempFile(const std::string& stem, const std::string& extension)
      : path_((std::filesystem::temp_directory_path() /
               (stem + "_" + std::to_string(static_cast<long>(getpid())) + extension))
                  .string()) {}
  ~PrivateTempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
};
