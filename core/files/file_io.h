// The engine's file layer: block reads and writes on native paths. Tests replace the
// layer (SetFileLayer) to inject failures; the program uses the POSIX one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vemor {

// What tells one state of a file from another: the file itself (device and inode) and its
// size and last change. A file replaced under its name, or written to, gets another.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // last modification, nanoseconds since the epoch
  bool operator==(const FileId&) const = default;
};

// A source opened for sequential reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Size in bytes, taken when the file was opened.
  virtual std::int64_t Size() const = 0;
  // The open file's identity as it is now.
  virtual FileId Id() const = 0;
  // Reads up to buffer.size() bytes; returns 0 at the end of the file. On failure returns 0
  // and sets ec.
  virtual std::size_t Read(std::span<char> buffer, std::error_code& ec) = 0;
  // The bytes read from the file beneath so far, for an input that gives other bytes than
  // it reads (one that converts or repairs them); none where they are the bytes it gives.
  virtual std::optional<std::uint64_t> SourceBytes() const { return std::nullopt; }
};

// Whether a source that gave its last byte after bytesRead bytes ended too soon: before
// the size it had when opened, or before what was already read from it (cut while read).
// A file that reports no size (a pipe, a /proc file) has no size to fall short of.
bool EndedTooSoon(const InputFile& in, std::uint64_t bytesRead);

// A file being written beside its final name, nameless where the file system allows it
// (a killed program then leaves nothing behind), else under a temporary name. Nothing is
// visible under the final name until Commit succeeds; destroying an uncommitted file
// removes what was written, so a file that stood under the final name is left as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool Write(std::span<const char> bytes, std::error_code& ec) = 0;
  // A new descriptor of the file being written, open for reading, that stays valid
  // whatever becomes of the file: committed, dropped or replaced. -1 (errno set) on failure.
  virtual int ReadDescriptor() const = 0;
  // Flushes (and with durable set, syncs to disk), then puts the file under the final name.
  virtual bool Commit(std::error_code& ec) = 0;
  // The file's identity as written so far; after a successful Commit, the committed file's.
  virtual FileId Id() const = 0;
};

struct OutputOptions {
  // Permission bits for a file that is new; a replaced file keeps its own.
  unsigned newFileMode = 0666;  // narrowed by the umask
  // Sync the data to disk before the rename (the target file), or not (the work file).
  bool durable = true;
  // Whether a replaced file keeps its permission bits, less setuid and setgid (the target),
  // or gets newFileMode (the work file, which stays owner-only).
  bool keepMode = true;
  // A folder held open (the work folder, see OpenPrivateDir, or a target's folder where
  // its name is known to be no link): the file is the path's last name inside it, and a
  // link of that name is replaced, not followed. Without one (-1), a path that is a
  // symbolic link writes the file the link leads to, and the link stays.
  int folder = -1;
  // The caller has just found the name free in folder: it is not looked at again.
  bool seenFree = false;
  // Whether a replaced file keeps its owner and group where the system lets the user give
  // them (a file recoded in place); else the new file is the user's.
  bool keepOwner = false;
  // Whether a file standing under the name is left as it is where the new bytes turn out
  // to be its own (a file recoded in place that the recoding does not change): its time,
  // inode and other names stay, and no backup is made. The bytes are compared with it as
  // they come and are not written while they match; at the first that differs, those
  // matched are copied from it.
  bool leaveIfSame = false;
  // When not empty, the file replaced is kept beside the new one under its name plus this
  // suffix once the new one is complete. A file that stands under that name already is
  // never replaced (unless it is the same file): the commit fails instead
  // (FileError::BackupNameTaken), and so it does where the backup cannot be made.
  std::string backupSuffix;
  // A durable file whose caller flushes many files at once (a sync of their file system)
  // before their commits, and once more after them: the commit then flushes neither the
  // file nor its folder itself.
  bool flushedTogether = false;
  // Whether the stale temporaries of the target's name are looked for beside it, which
  // lists its folder. A caller writing many targets into one folder removes them for all
  // at once instead (RemoveStaleTemporariesOf); the work folder's are cleared by WorkSlot.
  bool sweepStale = true;
  // Whether the file stays nameless until its commit where the system allows (a killed
  // program then leaves nothing), or has a temporary name from the start. A nameless file
  // whose name is free takes it directly at the commit, the cheapest way; one that replaces
  // a file is linked in under a temporary name and renamed, which makes a named temporary
  // from the start cheaper for many small files (a killed run leaves it for a later run
  // to remove).
  bool nameless = true;
};

// Removes from the folder held open as folder the stale temporaries of targets of these
// names, as CreateReplacing does for one target: with one listing of the folder for them
// all. With a backup suffix, those of the targets' backups too (an older version made a
// backup through a temporary link), where they are only a second name of their file.
void RemoveStaleTemporariesOf(int folder, const std::vector<std::string>& names,
                              const std::string& backupSuffix = {});

// Opens the folder `relative` (names parted by '/'; empty: root itself) beneath the folder
// held open as root, one name at a time, never following a symbolic link: a link on the way
// fails with FileError::LinkOnTheWay, whatever it leads to. With create, a missing folder is
// made (0777 less the umask). Returns the open folder (the caller closes it), or -1 and ec.
int OpenFolderBeneath(int root, const std::string& relative, bool create, std::error_code& ec);

// Follows path while it names a symbolic link, relative links counting from the link's
// folder, as a target without a folder held open is followed (CreateReplacing): path ends
// as the name of the file a write reaches, which st tells of; exists is false when nothing
// stands there (the file is to be made there). False and ec where a link cannot be read,
// or links lead on too far.
bool FollowLinks(std::string& path, struct stat& st, bool& exists, std::error_code& ec);

// The process's umask. Read once, from /proc where it can be (which changes nothing);
// elsewhere reading it means setting it for a moment, so the first call must come before
// any thread that makes files starts.
unsigned ProcessUmask();

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Opens an existing regular file for reading; nullptr and ec on failure.
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) = 0;
  // Opens the regular file named by path's last name inside the folder held open by
  // folder, without following a link; path itself only names the file to the test layers.
  virtual std::unique_ptr<InputFile> OpenReadIn(int folder, const std::string& path,
                                                std::error_code& ec) = 0;
  // Starts writing a file that will replace path when committed; nullptr and ec on failure.
  // A FIFO, socket or device under the name is refused: only regular files are replaced.
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::string& path,
                                                      const OutputOptions& options,
                                                      std::error_code& ec) = 0;
  // Opens the user's private folder dir, creating missing levels (the last one owner-only).
  // It must be a real folder, not a link, owned by the user; if others may use it, it is
  // narrowed to owner-only. Returns the open folder (the caller closes it), or -1 and ec.
  virtual int OpenPrivateDir(const std::string& dir, std::error_code& ec) = 0;
};

// The layer in force; the POSIX one unless a test has put another in place.
FileLayer& Files();
// Puts a layer in place (nullptr restores the POSIX one). The caller keeps ownership.
void SetFileLayer(FileLayer* layer);
// The POSIX layer itself, for test layers that wrap it.
FileLayer& PosixFiles();

// Whether the POSIX layer writes through nameless temporary files where the file system
// has them (the default). Tests turn it off to run the named fallback on any file system.
void UseNamelessTemporaries(bool use);

// The names in the folder held open as folder, but "." and ".."; none when it cannot be
// read.
std::vector<std::string> NamesIn(int folder);

// True when both names lead to the same file: the same device and inode when both exist,
// else the same canonical absolute path (for a name still to be created).
bool SameFile(const std::string& a, const std::string& b);

// Failures of the file layer that the system has no code for. Their messages are
// English; each face words them in its own language.
enum class FileError {
  NotRegularFile = 1,
  WorkFileChanged,
  WorkFolderIsLink,
  WorkFolderForeign,
  NoFreeWorkFile,
  ShrankWhileRead,   // a source ended before its size when opened, or before what was read
  BackupNameTaken,   // another file stands under the backup's name, and is kept
  LinkOnTheWay,      // a folder on the way to a target is a symbolic link, not followed
  FolderRemoved,     // the target's folder was removed while the target was written
  FolderNotSynced,   // a target is in place, but the sync of its folder failed
  ChangedMeanwhile,  // the file a target replaces was changed while the target was written
};
std::error_code make_error_code(FileError e);

// Size of the blocks the passes read and write.
inline constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace vemor

template <>
struct std::is_error_code_enum<vemor::FileError> : std::true_type {};
