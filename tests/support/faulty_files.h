// A file layer over the real one that fails on command: an open refused, a read or a
// write failing after so many bytes, a commit failing, a source reporting another size, or
// a source that another program appends to while it is read.
// Works the same as root, where permission bits stop nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "core/files/file_io.h"

namespace vemor::test {

class FaultyFiles : public FileLayer {
 public:
  FaultyFiles();
  ~FaultyFiles() override;  // puts the real layer back

  // Failures, each for paths that contain `match` (empty: every path).
  std::string match;
  std::optional<std::errc> openReadError;
  std::optional<std::errc> createError;
  std::optional<std::errc> dirError;
  std::optional<std::int64_t> readFailsAfter;   // EIO once this many bytes were read
  std::optional<std::int64_t> writeFailsAfter;  // ENOSPC once this many bytes were written
  bool commitFails = false;                     // EIO at commit
  std::optional<std::int64_t> reportedSize;     // the size an opened source claims
  std::string appendAfterFirstRead;             // added to the file's end after its first read

  std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) override;
  std::unique_ptr<InputFile> OpenReadIn(int folder, const std::string& path,
                                        std::error_code& ec) override;
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path, const OutputOptions& options,
                                              std::error_code& ec) override;
  int OpenPrivateDir(const std::string& dir, std::error_code& ec) override;

 private:
  bool Matches(const std::string& path) const;
  std::unique_ptr<InputFile> Wrap(std::unique_ptr<InputFile> real, const std::string& path);
};

}  // namespace vemor::test
