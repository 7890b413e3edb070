// The engine's file layer: block reads and writes on native paths. Tests replace the
// layer (SetFileLayer) to inject failures; the program uses the POSIX one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace vemor {

// A source opened for sequential reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Size in bytes, taken when the file was opened.
  virtual std::int64_t Size() const = 0;
  // Reads up to buffer.size() bytes; returns 0 at the end of the file. On failure returns 0
  // and sets ec.
  virtual std::size_t Read(std::span<char> buffer, std::error_code& ec) = 0;
};

// A file being written under a temporary name beside its final one. Nothing is visible
// under the final name until Commit succeeds; destroying an uncommitted file removes the
// temporary one, so a file that stood under the final name is left as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool Write(std::span<const char> bytes, std::error_code& ec) = 0;
  // A new descriptor of the file being written, open for reading, that stays valid
  // whatever becomes of the file: committed, dropped or replaced. -1 (errno set) on failure.
  virtual int ReadDescriptor() const = 0;
  // Flushes (and with durable set, syncs to disk), then renames over the final name.
  virtual bool Commit(std::error_code& ec) = 0;
};

struct OutputOptions {
  // Permission bits for a file that is new; a replaced file keeps its own.
  unsigned newFileMode = 0666;  // narrowed by the umask
  // Sync the data to disk before the rename (the target file), or not (the work file).
  bool durable = true;
  // Whether a replaced file keeps its permission bits (the target) or gets newFileMode
  // (the work file, which stays owner-only).
  bool keepMode = true;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Opens an existing regular file for reading; nullptr and ec on failure.
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) = 0;
  // Starts writing a file that will replace path when committed; nullptr and ec on failure.
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::string& path,
                                                      const OutputOptions& options,
                                                      std::error_code& ec) = 0;
  // Makes sure the folder exists, creating it (owner-only) when it is missing.
  virtual bool EnsurePrivateDir(const std::string& dir, std::error_code& ec) = 0;
};

// The layer in force; the POSIX one unless a test has put another in place.
FileLayer& Files();
// Puts a layer in place (nullptr restores the POSIX one). The caller keeps ownership.
void SetFileLayer(FileLayer* layer);
// The POSIX layer itself, for test layers that wrap it.
FileLayer& PosixFiles();

// Failures of the file layer that the system has no code for.
enum class FileError { NotRegularFile = 1 };
std::error_code make_error_code(FileError e);

// Size of the blocks the passes read and write.
inline constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace vemor

template <>
struct std::is_error_code_enum<vemor::FileError> : std::true_type {};
