#include "command_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commit_batch.h"
#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/encoding/utf8.h"
#include "core/files/file_io.h"
#include "core/files/naming.h"
#include "core/files/streams.h"
#include "core/recode/block_driver.h"
#include "core/recode/utf16_input.h"
#include "core/repair/repair.h"
#include "core/repair/repair_input.h"
#include "encoding_list.h"
#include "options.h"
#include "progress.h"
#include "quoting.h"
#include "side_guess.h"

namespace vemor::cli {
namespace {

// The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP), 0 while none has.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnSignal(int signal) { gSignal = signal; }

// An interrupt ends the file in hand cleanly (its target dropped, the bar erased) before
// the program ends by the signal as it would have. Blocking reads return to check it.
void CatchSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting on a pipe is interrupted
    ::sigaction(signal, &action, nullptr);
  }
}

void EndBySignal() {
  const int signal = gSignal;
  (void)::signal(signal, SIG_DFL);
  (void)::raise(signal);
}

// False, errno set, when the bytes could not all be written.
bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The reason as the command line words it: the system's text, or the file layer's own.
std::string Reason(const std::error_code& ec) { return ec.message(); }

// Which standard streams the program was started without.
struct ClosedStreams {
  bool input = false;
  bool output = false;
};

// Takes each closed standard stream's number with /dev/null opened the wrong way round:
// no file opened later gets that number (and is taken for the stream), and any use of the
// stream still fails as on a closed descriptor.
ClosedStreams HoldClosedStreams() {
  ClosedStreams closed;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the lower ones are open by now.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == STDIN_FILENO) closed.input = true;
    if (fd == STDOUT_FILENO) closed.output = true;
  }
  return closed;
}

// Writes a report to standard output; a failure (a full disk, a closed pipe) is named on
// standard error and makes the exit status 1.
int Report(std::string_view text) {
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  (void)WriteAll(STDERR_FILENO, "vemor: write error: " + Reason(LastError()) + "\n");
  return 1;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  std::size_t operator()(const Identity& id) const {
    // Inodes come in runs, devices are few: a multiply spreads both over the buckets.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(id.inode) ^ static_cast<std::uint64_t>(id.device) << 48) *
            0x9E3779B97F4A7C15U >>
        16);
  }
};

// The file a target reaches: its folder and its name there, or where the folder cannot be
// looked at (or no link is followed), its whole path and no folder.
struct TargetKey {
  Identity folder;
  std::string name;
  bool operator==(const TargetKey&) const = default;
};

struct TargetKeyHash {
  std::size_t operator()(const TargetKey& key) const {
    return IdentityHash()(key.folder) ^ std::hash<std::string>()(key.name);
  }
};

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
Identity IdentityOf(const FileId& id) {
  return {static_cast<dev_t>(id.device), static_cast<ino_t>(id.inode)};
}

// The bytes of a regular file from where its descriptor stands to its end: standard input
// may already have been read in part by the commands before.
std::int64_t SizeAhead(int fd, const struct stat& st) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at > 0 && at <= st.st_size ? st.st_size - at : st.st_size;
}

// Reads up to kDetectSampleSize bytes for the guess (a pipe gives them in pieces).
std::string ReadHead(InputFile& in, std::error_code& ec) {
  std::string head(kDetectSampleSize, '\0');
  std::size_t have = 0;
  while (have < head.size()) {
    const std::size_t n = in.Read({head.data() + have, head.size() - have}, ec);
    if (n == 0) break;
    have += n;
  }
  head.resize(have);
  return head;
}

std::string Percent(double probability) {
  return std::to_string(static_cast<int>(std::floor(probability * 100 + 1e-9))) + "%";
}

// The leading readings, most probable first: those of at least 1%, at most three.
// Encodings that read the text alike share one probability and are named once.
std::string Candidates(const Detection& d) {
  std::string list;
  std::vector<double> named;
  for (Encoding enc : d.ranking) {
    const double p = d.probability[enc];
    if (named.size() == 3) break;
    // The guess leads the ranking however unlikely its own reading is (one that has a
    // letter where the likelier one has nothing): it is not named below 1% either.
    if (p < 0.01 || std::find(named.begin(), named.end(), p) != named.end()) continue;
    named.push_back(p);
    if (!list.empty()) list += ", ";
    list += std::string(InfoOf(enc).name) + " " + Percent(p);
  }
  return list;
}

std::string NameOf(Encoding encoding) { return std::string(InfoOf(encoding).name); }

// Where a file's reading changes: "866 up to line 11, koi8 from line 12", and on for every
// part told.
std::string Parts(const FileVerdict& v) {
  if (v.parts.size() < 2) {
    return NameOf(v.encoding) + " up to line " + std::to_string(v.changeLine - 1) + ", " +
           NameOf(v.other) + " from line " + std::to_string(v.changeLine);
  }
  std::string text =
      NameOf(v.parts[0].encoding) + " up to line " + std::to_string(v.parts[1].firstLine - 1);
  for (std::size_t i = 1; i < v.parts.size(); ++i) {
    text +=
        ", " + NameOf(v.parts[i].encoding) + " from line " + std::to_string(v.parts[i].firstLine);
  }
  return text;
}

// Whether a file whose parts read in different encodings is as sure of each as a whole
// file's guess must be: then each part is recoded from its encoding.
bool SureInParts(const FileVerdict& v) {
  // (Not where a part reads in a Latin code: that part is no Cyrillic text.)
  return v.status == DetectStatus::Mixed && v.partsSure && v.parts.size() >= 2 &&
         std::none_of(v.parts.begin(), v.parts.end(),
                      [](const FilePart& part) { return IsLatin(part.encoding); });
}

// Whether a file reads as text of Latin letters in a Latin code, sure of that if not of the
// code: no Cyrillic text, which --from auto leaves as it is.
bool NotCyrillic(const FileVerdict& v) {
  const bool read = v.status == DetectStatus::Ok || v.status == DetectStatus::Unsure;
  return read && IsLatin(v.encoding) && v.detail.latin >= kSureOdds * (1.0 - v.detail.latin);
}

// The least confidence in a Latin code for --from auto to recode its text from it into
// UTF-8, which has every letter of it: a wrong code would turn marked letters into others.
constexpr double kLatinRecodeConfidence = 0.99;

// Whether --from auto recodes a file of Latin text from its own code: into UTF-8 only, and
// where the guess is sure of the code.
bool RecodesLatin(const FileVerdict& v, Encoding target) {
  return target == encUtf8 && NotCyrillic(v) && v.status == DetectStatus::Ok &&
         v.confidence >= kLatinRecodeConfidence;
}

// A short text that the repair finds to be letters that a wrong reading swapped reads as
// text in no code, however sure the guess: the verdict over it (the whole of it) says so, so
// that --from auto refuses it and points to --repair.
void LookForSwappedLetters(std::string_view whole, FileVerdict& v) {
  const bool read = v.status == DetectStatus::Ok || v.status == DetectStatus::Unsure;
  if (!read || NotCyrillic(v) || v.detail.noTextReading) return;
  if (!repair::LooksSwapped(whole, v.encoding)) return;
  v.status = DetectStatus::Unsure;
  v.detail.status = DetectStatus::Unsure;
  v.detail.noTextReading = true;
}

// Whether the guess over the whole file lets it be recoded at all: from one encoding, or
// part by part.
bool Readable(const FileVerdict& v) {
  if (NotCyrillic(v)) return false;
  return SureInParts(v) || v.status == DetectStatus::Ok || v.status == DetectStatus::Empty;
}

// The encoding of the part that a line of the file is in.
Encoding PartOfLine(const FileVerdict& v, std::uint64_t line) {
  Encoding encoding = v.parts.front().encoding;
  for (const FilePart& part : v.parts) {
    if (part.firstLine <= line) encoding = part.encoding;
  }
  return encoding;
}

// --detect's line for a file.
std::string DetectLine(const std::string& name, const FileVerdict& v) {
  switch (v.status) {
    case DetectStatus::Ok:
      if (NotCyrillic(v)) return name + ": not Cyrillic (reads as " + NameOf(v.encoding) + ")\n";
      return name + ": " + NameOf(v.encoding) + " (" + Percent(v.confidence) + ")\n";
    case DetectStatus::Unsure:
      if (NotCyrillic(v)) return name + ": not Cyrillic (reads as " + Candidates(v.detail) + ")\n";
      if (v.detail.noTextReading) {
        return name + ": no encoding reads it as text (likeliest " + Candidates(v.detail) + ")\n";
      }
      return name + ": unsure: " + Candidates(v.detail) + "\n";
    case DetectStatus::Empty:
      // Every encoding reads the file alike: it has letters of ASCII only, or none.
      return name + ": " + NameOf(v.encoding) +
             (v.detail.letters > 0 ? " (plain ASCII)\n" : " (no letters)\n");
    case DetectStatus::Binary:
      return name + ": binary: not a text\n";
    case DetectStatus::Mixed:
      return name + ": mixed: " + Parts(v) + "\n";
  }
  return name + "\n";
}

// Whether --detect told a file: its encoding, or its parts each sure of its own, or that it
// is sure to be no Cyrillic text, in a Latin code it is sure of.
bool Told(const FileVerdict& v) {
  return Readable(v) || (NotCyrillic(v) && v.status == DetectStatus::Ok);
}

// --detect --iconv-names: a file told in one Cyrillic encoding is named as iconv names it,
// for "iconv -f"; one whose encoding iconv lacks keeps its own name (which iconv refuses),
// and other lines are as without.
std::string IconvDetectLine(const std::string& name, const FileVerdict& v) {
  std::string line = DetectLine(name, v);
  const std::string_view iconv = InfoOf(v.encoding).iconvName;
  if ((v.status != DetectStatus::Ok && v.status != DetectStatus::Empty) || NotCyrillic(v) ||
      iconv.empty()) {
    return line;
  }
  // "name: 866 (98%)" becomes "name: CP866 (98%)".
  return name + ": " + std::string(iconv) +
         line.substr(name.size() + 2 + NameOf(v.encoding).size());
}

// Why a file told cannot be named for iconv, or empty.
std::string IconvRefusal(const FileVerdict& v) {
  if (SureInParts(v)) return "read in parts, and iconv reads a file in one encoding";
  if (NotCyrillic(v)) return "not Cyrillic, and not named for iconv";
  if (InfoOf(v.encoding).iconvName.empty()) {
    return "iconv has no name for " + NameOf(v.encoding) + "; recode it with vemor --from " +
           NameOf(v.encoding);
  }
  return {};
}

// Why --from auto does not recode a file from what the guess over the whole of it says.
std::string Refusal(const FileVerdict& v) {
  switch (v.status) {
    case DetectStatus::Ok:
      if (NotCyrillic(v)) {
        return "not Cyrillic: reads as " + NameOf(v.encoding) + ", and is left as it is";
      }
      return {};
    case DetectStatus::Empty:
      return {};
    case DetectStatus::Unsure:
      if (NotCyrillic(v)) {
        return "not Cyrillic: reads as " + Candidates(v.detail) + ", and is left as it is";
      }
      if (v.detail.noTextReading) {
        return "no encoding reads it as text (likeliest " + Candidates(v.detail) +
               "); if its letters were read in a wrong code and saved so, --repair may mend "
               "it; else give the encoding with --from";
      }
      return "cannot tell the encoding for sure (" + Candidates(v.detail) +
             "); give it with --from";
    case DetectStatus::Mixed:
      return "reads as " + Parts(v) + "; give --from, or split the file there";
    case DetectStatus::Binary:
      return "not a text (NUL bytes or many control codes); give --from to recode it anyway";
  }
  return "cannot tell the encoding";
}

// Whether the guess over the whole file lets a recoding from an encoding stand: the file
// reads as that encoding reads it, or has no letters that any encoding reads otherwise.
bool Agrees(const FileVerdict& v, Encoding used, Encoding target) {
  if (v.status == DetectStatus::Empty) return true;
  if (NotCyrillic(v)) return RecodesLatin(v, target) && v.encoding == used;
  return v.status == DetectStatus::Ok &&
         (v.encoding == used || (v.detail.sameReading >> used & 1U) != 0);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder a path's last name stands in.
std::string FolderName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where and why a strict recoding failed: "line 3: '≠' (U+2260) has no place in koi8".
std::string LossText(const Loss& loss, const Settings& settings) {
  std::string text = "line " + std::to_string(loss.line) + ": ";
  char hex[16];
  if (loss.character != kNoChar) {
    (void)std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(loss.character));
    // The character itself only where a terminal shows it as one.
    if (loss.character >= 0xA0) {
      char utf8[4];
      text += "'" + std::string(utf8, EncodeUtf8(loss.character, utf8)) + "' ";
    }
    return text + "(" + hex + ") has no place in " + std::string(InfoOf(settings.DstCode).name);
  }
  std::string bytes;
  for (char b : loss.bytes) {
    (void)std::snprintf(hex, sizeof hex, "%s0x%02X", bytes.empty() ? "" : " ",
                        static_cast<unsigned char>(b));
    bytes += hex;
  }
  const std::string source(InfoOf(settings.SrcCode).name);
  const EncodingForm form = InfoOf(settings.SrcCode).form;
  if ((form == EncodingForm::Utf16Le || form == EncodingForm::Utf16Be) && loss.bytes.size() == 1) {
    // The bytes stand for what the UTF-16 source had there, which had no UTF-8 form.
    if (loss.bytes[0] == Utf16Input::kOddByte) {
      return text + "the file ends in an odd byte, half of a UTF-16 unit, which is not valid " +
             source;
    }
    return text + "half of a surrogate pair stands alone, which is not valid " + source;
  }
  if (IsOneByte(settings.SrcCode))
    return text + "byte " + bytes + " has no equivalent in " + source;
  return text + (loss.bytes.size() == 1 ? "byte " + bytes + " is" : "bytes " + bytes + " are") +
         " not valid " + source;
}

// A folder a worker holds open for the targets it writes there, one folder at a time: a
// folder's files mostly come one after another, and a look or a new file inside a folder
// held open costs no walk along its path.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { Close(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder, open; -1 when it cannot be opened.
  int Open(const std::string& path) {
    if (fd_ >= 0 && path == path_) return fd_;
    Close();
    return Keep(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
  }
  // The folder `relative` beneath the folder held open as root, opened one name at a time
  // with no link followed (see OpenFolderBeneath), and made where missing with create; -1
  // and ec when it cannot be opened.
  int OpenBeneath(int root, const std::string& relative, bool create, std::error_code& ec) {
    if (fd_ >= 0 && relative == path_) return fd_;
    Close();
    return Keep(OpenFolderBeneath(root, relative, create, ec), relative);
  }
  // The file system of the folder open.
  std::uint64_t Device() const { return device_; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Keep(int fd, const std::string& key) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
      ::close(fd);
      fd = -1;
    }
    fd_ = fd;
    if (fd_ >= 0) {
      path_ = key;
      device_ = st.st_dev;
    }
    return fd_;
  }

  std::string path_;
  int fd_ = -1;
  std::uint64_t device_ = 0;
};

// What a worker keeps from one file to the next: the folder of its last target, and the
// plan of its last pass, which the files of a run mostly share.
struct Worker {
  HeldFolder folder;
  std::optional<PassPlan> plan;

  const PassPlan& PlanFor(const Settings& settings, const PassOptions& options) {
    if (!plan || plan->PlanSettings() != settings) {
      plan.emplace(PassKind::Recode, settings, options);
    }
    return *plan;
  }
};

// What stands under a target's name.
struct TargetState {
  bool exists = false;  // the name leads to a file, whose status st is
  struct stat st {};
  // The target's folder held open, where the name is free or a regular file in it (no link):
  // the target is then made through the folder, on this file system.
  int folder = -1;
  std::uint64_t device = 0;
};

// A file to recode or guess: its path, the path of its target under --output-dir, and
// whether a folder's walk found it (rather than the command line naming it).
struct Job {
  std::string path;
  std::string underOutputDir;
  bool walked = false;
};

// Whether a name is a backup's: it ends in the suffix of --backup, after a name of its own.
bool IsBackupName(const std::string& path, const std::optional<std::string>& suffix) {
  return suffix && path.size() > suffix->size() && path.ends_with(*suffix) &&
         path[path.size() - suffix->size() - 1] != '/';
}

// The folder's files as they are now, in name order, a folder's own files before those of
// its subfolders. Hidden names (the temporary files of running programs among them),
// links and special files are left out; the files of a subfolder keep its path under
// the folder. A folder that cannot be read is reported through fail.
void Walk(const std::string& folder, const std::string& under, std::vector<Job>& jobs,
          const std::function<void(const std::string&, const std::error_code&)>& fail) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return fail(folder, LastError());
  // The listing tells most entries' kinds itself; only where it does not is one looked at.
  std::vector<std::pair<std::string, bool>> entries;  // a name, and whether it is a folder
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
    }
    if (type == DT_REG || type == DT_DIR) entries.emplace_back(entry->d_name, type == DT_DIR);
  }
  if (errno != 0) return fail(folder, LastError());
  dir.reset();
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> subfolders;
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      subfolders.push_back(name);
    } else {
      jobs.push_back({JoinPath(folder, name), under + name, true});
    }
  }
  for (const std::string& name : subfolders) {
    Walk(JoinPath(folder, name), under + name + "/", jobs, fail);
  }
}

class Run {
 public:
  Run(const Options& options, ClosedStreams closed)
      : o_(options), bar_(STDERR_FILENO), closed_(closed) {}

  ~Run() {
    if (outputRoot_ >= 0) ::close(outputRoot_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int Recode() {
    // Read before any thread makes a file, where reading it means setting it.
    (void)ProcessUmask();
    if (o_.outputDir && !MakeOutputDir()) return 1;
    MakeJobs();
    std::size_t workers = std::min<std::size_t>(
        o_.jobs > 0 ? o_.jobs : std::max(1U, std::thread::hardware_concurrency()), jobs_.size());
    ClaimFiles(workers);
    messages_.assign(jobs_.size(), {});
    ended_.assign(jobs_.size(), false);
    held_.assign(jobs_.size(), {});
    // Several files are put in place in batches, with one flush a batch; several at once
    // share one bar, which counts the files done.
    batching_ = jobs_.size() > 1;
    if (jobs_.size() > 1) bar_.Start({}, 0, 0, jobs_.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      Worker worker;
      for (std::size_t i = next++; i < jobs_.size() && gSignal == 0; i = next++) {
        try {
          {
            const std::lock_guard lock(mutex_);
            working_[std::this_thread::get_id()] = i;
          }
          RecodeFile(i, worker);
        } catch (const std::exception& e) {
          FailedBy(i, e);
        }
        const std::lock_guard lock(mutex_);
        working_.erase(std::this_thread::get_id());
        if (jobs_.size() > 1) bar_.FileDone();
        if (!held_[i].target) EndJob(i);
      }
    };
    // Batches are put in place by threads of their own, so that no file waits for a flush:
    // as many as there are workers, so that one puts a batch in place while another waits
    // for the next one's flush. A thread that cannot be started means fewer of them; with
    // no committer, each file is flushed and put in place by itself.
    std::vector<std::jthread> committers;
    if (batching_) {
      const CommitBatch::Budget budget = CommitBatch::BudgetFor(workers);
      workers = budget.workers;
      batch_.emplace(budget.held);
      StartThreads(committers, workers, [this] { Commit(); });
      if (committers.empty()) {
        batch_.reset();
        batching_ = false;
      }
    }
    {
      std::vector<std::jthread> threads;
      if (workers > 1) StartThreads(threads, workers, work);
      if (threads.empty()) work();
    }
    // What is written is put in place, also after an interrupt, and the names made durable.
    std::error_code unsynced;
    if (batch_) {
      batch_->End();
      committers.clear();
      unsynced = batch_->SyncNames();
    }
    const std::lock_guard lock(mutex_);
    allHandled_ = std::all_of(ended_.begin(), ended_.end(), [](bool e) { return e; }) && !cutShort_;
    PrintMessages(/*all=*/true);
    if (unsynced) {
      failed_ = true;
      bar_.End();
      (void)WriteAll(STDERR_FILENO,
                     "vemor: the targets are in place, but their names could not be synced to "
                     "disk: " +
                         Reason(unsynced) + "\n");
    }
    return Finish();
  }

  int Detect() {
    MakeJobs();
    std::size_t next = 0;
    for (; next < jobs_.size() && gSignal == 0; ++next) {
      const std::string& file = jobs_[next].path;
      Source source = Open(file);
      if (!source.in) continue;
      // The whole file is read and judged, a block at a time.
      std::error_code ec;
      if (o_.repair) {
        if (!DetectRepair(file, *source.in)) break;
        continue;
      }
      FileGuess guess;
      std::vector<char> block(kBlockSize);
      std::string start;  // the file's first block: all of a short file
      while (std::size_t n = source.in->Read(block, ec)) {
        if (start.empty()) start.assign(block.data(), n);
        guess.Feed({block.data(), n});
      }
      FileVerdict verdict = guess.Finish();
      if (!ec && EndedTooSoon(*source.in, verdict.bytes)) ec = FileError::ShrankWhileRead;
      if (verdict.bytes == start.size()) LookForSwappedLetters(start, verdict);
      if (Interrupted()) {
        cutShort_ = true;
        break;
      }
      if (ec) {
        Fail(file, Reason(ec));
        continue;
      }
      const std::string name = QuoteName(file);
      if (Report(o_.iconvNames ? IconvDetectLine(name, verdict) : DetectLine(name, verdict)) != 0) {
        failed_ = true;
        break;
      }
      // The exit status tells a script whether every file was told (and with
      // --iconv-names, named as iconv names it).
      if (!Told(verdict)) {
        failed_ = true;
      } else if (const std::string why = o_.iconvNames ? IconvRefusal(verdict) : ""; !why.empty()) {
        Fail(file, why);
      }
    }
    allHandled_ = next == jobs_.size() && !cutShort_;
    return Finish();
  }

 private:
  // The files named, with each folder named walked under -r (else it fails as a folder
  // does). Under -r a file whose target beside it would have its own name (an earlier run's
  // target) is left out where targets go beside their sources.
  void MakeJobs() {
    for (const std::string& file : o_.files) {
      struct stat st {};
      if (o_.recursive && file != "-" && ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::size_t first = jobs_.size();
        Walk(file, "", jobs_, [&](const std::string& folder, const std::error_code& ec) {
          Fail(folder, Reason(ec));
        });
        const auto walked = jobs_.begin() + static_cast<std::ptrdiff_t>(first);
        if (!o_.outputDir && !o_.inPlace && o_.action == Action::Recode) {
          jobs_.erase(std::remove_if(walked, jobs_.end(),
                                     [&](const Job& job) {
                                       return TargetBeside(job.path, o_.targetExtension) ==
                                              job.path;
                                     }),
                      jobs_.end());
        } else if (o_.backupSuffix) {
          // Nor are the backups of an earlier run in place recoded again.
          jobs_.erase(std::remove_if(
                          walked, jobs_.end(),
                          [&](const Job& job) { return IsBackupName(job.path, o_.backupSuffix); }),
                      jobs_.end());
        }
      } else {
        jobs_.push_back({file, BaseName(file), false});
      }
    }
  }

  struct Source {
    std::unique_ptr<InputFile> in;
    std::optional<Identity> id;  // of a regular file: a pipe or device is never replaced
  };

  // A signal ends the program by the signal, unless every file had been done when it came
  // (during the last target's flush, say): then the run has done all it was asked.
  int Finish() {
    bar_.End();
    if (o_.action == Action::Recode && ShowsSummary()) {
      (void)WriteAll(STDERR_FILENO, Summary());
    }
    if (gSignal != 0 && !allHandled_) EndBySignal();
    return failed_ ? 1 : 0;
  }

  bool ShowsSummary() const { return bar_.Enabled() || o_.verbose; }

  // The run in one line: "vemor: 3 files written, 1 skipped, 0 failed; 12.5 MB read;
  // 4 characters replaced".
  std::string Summary() const {
    char megabytes[32];
    (void)std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytesRead_) / 1e6);
    return "vemor: " + std::to_string(writtenCount_) +
           (writtenCount_ == 1 ? " file written, " : " files written, ") +
           std::to_string(skippedCount_) + " skipped, " + std::to_string(failedCount_) +
           " failed; " + megabytes + " MB read; " + std::to_string(replacedCount_) +
           (replacedCount_ == 1 ? " character replaced\n" : " characters replaced\n");
  }

  // Tells why a file failed: at once, or where files are recoded, with its file's other
  // messages once every file before it is done, so that they come in the files' order.
  void Fail(const std::string& file, const std::string& reason) {
    const std::string line = "vemor: " + QuoteName(file) + ": " + reason + "\n";
    const std::lock_guard lock(mutex_);
    failed_ = true;
    ++failedCount_;
    if (const auto job = working_.find(std::this_thread::get_id()); job != working_.end()) {
      messages_[job->second] += line;
      return;
    }
    bar_.End();
    (void)WriteAll(STDERR_FILENO, line);
  }

  // A file whose recoding threw (no memory, no thread for its guess): it fails, named, and
  // its target, if any was written, is dropped. Should even the telling fail, it is counted.
  void FailedBy(std::size_t index, const std::exception& e) noexcept {
    try {
      {
        const std::lock_guard lock(mutex_);
        held_[index] = {};  // a target that threw on its way into a batch is not in one
      }
      const std::string& file = jobs_[index].path;
      if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        Fail(file, Reason(system->code()));
      } else if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        Fail(file, Reason(std::make_error_code(std::errc::not_enough_memory)));
      } else {
        Fail(file, e.what());
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failed_ = true;
      ++failedCount_;
    }
  }

  // Starts up to count threads running f: as many as the system lets start, none where it
  // lets none (the caller then does the work itself).
  template <class F>
  static void StartThreads(std::vector<std::jthread>& threads, std::size_t count, const F& f) {
    try {
      threads.reserve(count);
      for (std::size_t i = 0; i < count; ++i) threads.emplace_back(f);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

  // Tells something of a file done as asked (no failure), in the files' order as Fail does.
  void Note(const std::string& file, const std::string& text) {
    const std::string line = "vemor: " + QuoteName(file) + ": " + text + "\n";
    const std::lock_guard lock(mutex_);
    if (const auto job = working_.find(std::this_thread::get_id()); job != working_.end()) {
      messages_[job->second] += line;
      return;
    }
    bar_.End();
    (void)WriteAll(STDERR_FILENO, line);
  }

  // --repair: characters that the damage had lost, told with the first line that has one.
  // The target is written all the same; the exit status is 1.
  void TellLost(const std::string& file, const repair::RepairStats& stats) {
    if (stats.lost == 0) return;
    const std::string line =
        "vemor: " + QuoteName(file) + ": line " + std::to_string(stats.firstLostLine) + ": " +
        std::to_string(stats.lost) + (stats.lost == 1 ? " character" : " characters") +
        " lost before the repair, written as the replacement character\n";
    const std::lock_guard lock(mutex_);
    failed_ = true;
    if (const auto job = working_.find(std::this_thread::get_id()); job != working_.end()) {
      messages_[job->second] += line;
      return;
    }
    bar_.End();
    (void)WriteAll(STDERR_FILENO, line);
  }

  // --detect --repair: the damage found in a file's start, after its stored code. False
  // when the output fails.
  bool DetectRepair(const std::string& file, InputFile& in) {
    std::error_code ec;
    const std::string head = ReadHead(in, ec);
    if (Interrupted()) {
      cutShort_ = true;
      return false;
    }
    if (ec) {
      Fail(file, Reason(ec));
      return true;
    }
    const Encoding stored = o_.guessSource ? repair::StoredCodeOf(head) : o_.settings.SrcCode;
    std::string line = QuoteName(file) + ": ";
    if (!IsOneByte(stored) && stored != encUtf8) {
      line += NameOf(stored) + ", not repaired\n";
    } else if (const repair::RepairPlan plan = repair::FindLayers(head, stored);
               plan.chain.depth == 0) {
      line += NameOf(stored) + ", no damage found\n";
    } else {
      line += repair::PlanText(plan) + "\n";
    }
    if (Report(line) != 0) {
      failed_ = true;
      return false;
    }
    return true;
  }

  // A file is done with (its target in place, or failed): its messages, and those of the
  // files after it that are done, go out. Called with mutex_ held.
  void EndJob(std::size_t job) {
    ended_[job] = true;
    PrintMessages(/*all=*/false);
  }

  void PrintMessages(bool all) {
    for (; printed_ < messages_.size() && (all || ended_[printed_]); ++printed_) {
      if (messages_[printed_].empty()) continue;
      bar_.End();
      (void)WriteAll(STDERR_FILENO, messages_[printed_]);
    }
  }

  // Each source file as it is now is claimed by the first file of the run that names it,
  // however (a link, a second hard link, a folder walked twice): it is recoded once, and no
  // target replaces it. Each target is claimed by the first file to propose it, as the file
  // it reaches: a later file of the same target is refused, whichever is written first,
  // whether it names the target alike or through a link. A file passed over claims nothing.
  // The files are looked at by as many threads as will recode them, as a look costs a
  // moment and a run may have a million files. The targets of each folder are also
  // gathered, for one look for stale temporaries there.
  void ClaimFiles(std::size_t threads) {
    namespace fs = std::filesystem;
    std::error_code unknown;  // then targets are named from an empty folder
    here_ = fs::current_path(unknown);
    std::vector<std::optional<Identity>> seen(jobs_.size());
    // Beneath the output folder no link is followed, and a target's path tells its file.
    std::vector<TargetKey> reached(o_.outputDir ? 0 : jobs_.size());
    std::mutex backupLinksMutex;
    constexpr std::size_t kChunk = 512;
    std::atomic<std::size_t> nextChunk{0};
    const auto look = [&] {
      LookedFolder folder;
      for (std::size_t first = nextChunk++ * kChunk; first < jobs_.size();
           first = nextChunk++ * kChunk) {
        for (std::size_t i = first; i < std::min(first + kChunk, jobs_.size()); ++i) {
          const std::string& path = jobs_[i].path;
          if (IsBackupName(path, o_.backupSuffix)) continue;  // passed over, not recoded
          struct stat st {};
          if (path == "-") {
            if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) seen[i] = IdentityOf(st);
            continue;
          }
          std::string file = path;
          bool exists = false;
          std::error_code ec;
          const bool followed = FollowLinks(file, st, exists, ec);
          // A link to a backup's name leads to a backup, or to where one will be made.
          if (followed && file != path && IsBackupName(file, o_.backupSuffix)) {
            const std::lock_guard lock(backupLinksMutex);
            backupLinks_.emplace(i, file);
            continue;
          }
          if (!followed || !exists || !S_ISREG(st.st_mode)) continue;  // fails as it is opened
          seen[i] = IdentityOf(st);
          if (!reached.empty() && o_.inPlace) reached[i] = ReachedTarget(file, folder);
        }
        if (reached.empty() || o_.inPlace) continue;
        for (std::size_t i = first; i < std::min(first + kChunk, jobs_.size()); ++i) {
          std::optional<std::string> target = TargetOf(jobs_[i]);
          if (!target) continue;
          struct stat st {};
          bool exists = false;
          std::error_code ec;
          (void)FollowLinks(*target, st, exists, ec);  // as far as the links can be read
          reached[i] = ReachedTarget(*target, folder);
        }
      }
    };
    {
      std::vector<std::jthread> lookers;
      const std::size_t all =
          std::max<std::size_t>(1, std::min(threads, jobs_.size() / kChunk + 1));
      StartThreads(lookers, all - 1, look);  // and this thread
      look();
    }
    claims_.reserve(2 * jobs_.size());  // each source, and each target
    targetClaims_.assign(jobs_.size(), std::nullopt);
    std::unordered_map<TargetKey, std::size_t, TargetKeyHash> claimed;
    claimed.reserve(jobs_.size());
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      bool passedOver = IsBackupName(jobs_[i].path, o_.backupSuffix) || backupLinks_.contains(i);
      if (seen[i]) passedOver = !claims_.emplace(*seen[i], Claim{i, /*target=*/false}).second;
      const std::optional<std::string> target = TargetOf(jobs_[i]);
      if (!target) continue;
      const fs::path path = (here_ / *target).lexically_normal();
      targetsIn_[path.parent_path().string()].push_back(path.filename().string());
      if (passedOver) continue;
      TargetKey key = reached.empty() || (o_.inPlace && !seen[i]) ? TargetKey{{}, path.string()}
                                                                  : std::move(reached[i]);
      const auto [first, fresh] = claimed.emplace(std::move(key), i);
      if (!fresh) targetClaims_[i] = first->second;
    }
  }

  // The last folder a look found a target in.
  struct LookedFolder {
    std::string path;
    std::optional<Identity> id;
  };

  // The file a target reaches, with the links under its name followed (path): its folder
  // as the system finds it, and its name there; its path from the working folder where the
  // folder cannot be looked at (the target then fails).
  TargetKey ReachedTarget(const std::string& path, LookedFolder& folder) const {
    const std::string folderName = FolderName(path);
    if (folderName != folder.path || folder.path.empty()) {
      struct stat st {};
      folder.path = folderName;
      folder.id.reset();
      if (::stat(folderName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder.id = IdentityOf(st);
    }
    if (folder.id) return {*folder.id, BaseName(path)};
    return {{}, (here_ / path).lexically_normal().string()};
  }

  // Whether a file is passed over, told why: a backup's name, or a file that another file
  // of the run has claimed (the same file under another name, or a target written by the
  // run). Else the file, as just opened, is claimed for it.
  bool PassedOver(std::size_t index, const std::optional<Identity>& id) {
    const std::string& file = jobs_[index].path;
    std::string why;
    if (IsBackupName(file, o_.backupSuffix)) {
      why = "a backup's name (it ends in " + *o_.backupSuffix + "); passed over";
    } else if (const auto link = backupLinks_.find(index); link != backupLinks_.end()) {
      why = "a link to " + QuoteName(Shown(link->second)) + ", a backup's name (it ends in " +
            *o_.backupSuffix + "); passed over";
    } else if (id) {
      const std::lock_guard lock(mutex_);
      const auto [claim, fresh] = claims_.emplace(*id, Claim{index, /*target=*/false});
      if (fresh || claim->second.job == index) return false;
      // In place, a file's target is that file, as it is now.
      const std::string other = QuoteName(jobs_[claim->second.job].path);
      why = claim->second.target && !o_.inPlace ? "the target written from " + other
                                                : "the same file as " + other;
      why += "; passed over";
    } else {
      return false;
    }
    ++skippedCount_;
    Note(file, why);
    return true;
  }

  // A target being written is claimed for its file before it has a name: whatever name
  // leads to it later, no file of the run reads it, and no target replaces it.
  void ClaimTarget(std::size_t index, const OutputFile& out) {
    const std::lock_guard lock(mutex_);
    claims_.insert_or_assign(IdentityOf(out.Id()), Claim{index, /*target=*/true});
  }

  // Removes the stale temporaries of this run's targets (and of their backups) in a target's
  // folder, on the first target there; dir is the folder held open, or -1.
  void SweepOnce(const std::string& target, int dir) {
    // The folder as ClaimTargets names it ("a.txt" stands in "/here", not "/here/").
    const std::filesystem::path folder = (here_ / target).lexically_normal().parent_path();
    std::vector<std::string> names;
    {
      const std::lock_guard lock(mutex_);
      const auto entry = targetsIn_.find(folder.string());
      if (entry == targetsIn_.end()) return;
      names = std::move(entry->second);
      targetsIn_.erase(entry);
    }
    const int opened = dir >= 0 ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && opened < 0) return;
    RemoveStaleTemporariesOf(dir >= 0 ? dir : opened, names, o_.backupSuffix.value_or(""));
    if (opened >= 0) ::close(opened);
  }

  // Puts written targets in place, and counts them.
  void PutInPlace(std::vector<CommitBatch::Target> targets) {
    if (targets.empty()) return;
    batch_->PutInPlace(targets);
    const std::lock_guard lock(mutex_);
    for (const CommitBatch::Target& target : targets) {
      if (target.error) {
        failed_ = true;
        ++failedCount_;
        try {
          messages_[target.job] += "vemor: " + QuoteName(jobs_[target.job].path) + ": " +
                                   WriteFailure(*held_[target.job].target, target.error) + "\n";
        } catch (const std::bad_alloc&) {  // the failure is counted, if not told
        }
      } else {
        const Held& held = held_[target.job];
        Written(held.bytesRead, held.replaced);
      }
      EndJob(target.job);
    }
  }

  // A target in place. Called with mutex_ held.
  void Written(std::uint64_t bytesRead, std::uint64_t replaced) {
    ++writtenCount_;
    bytesRead_ += bytesRead;
    replacedCount_ += replaced;
  }

  // Why a target could not be written, in the words of the command line.
  std::string WriteFailure(const std::string& target, const std::error_code& ec) const {
    if (ec == FileError::BackupNameTaken) return BackupTaken(target);
    return "cannot write " + QuoteName(target) + ": " + Reason(ec);
  }

  // A file in place whose backup's name another file holds, as an earlier run leaves it.
  // A target that is a link has its backup beside the file it leads to.
  std::string BackupTaken(const std::string& target) const {
    std::error_code ec;
    const std::string file = std::filesystem::is_symlink(target, ec) ? Shown(target) : target;
    return "left as it is: " + QuoteName(file + *o_.backupSuffix) +
           ", its backup's name, holds a file from before this run (remove that, or give "
           "--backup another suffix)";
  }

  // The file a name leads to, links followed, as a message names it: from the working
  // folder where it is inside it; the name itself where its folder cannot be found.
  std::string Shown(const std::string& name) const {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(name, ec);
    if (ec) return name;
    const std::filesystem::path inside = real.lexically_relative(here_);
    if (!here_.empty() && !inside.empty() && *inside.begin() != "..") return inside.string();
    return real.string();
  }

  // Makes the output folder where it is missing, and holds it open: the folders beneath it
  // are reached from it. The folder named is followed where it is a link, as the user
  // chose it.
  bool MakeOutputDir() {
    std::error_code ec;
    std::filesystem::create_directories(*o_.outputDir, ec);
    if (!ec && !std::filesystem::is_directory(*o_.outputDir, ec) && !ec) {
      ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (!ec) {
      outputRoot_ = ::open(o_.outputDir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (outputRoot_ >= 0) return true;
      ec = LastError();
    }
    Fail(*o_.outputDir, Reason(ec));
    return false;
  }

  // Opens a source; a failure is reported and gives no input.
  Source Open(const std::string& file) {
    Source source;
    const bool standardInput = file == "-";
    if (standardInput && closed_.input) {
      Fail(file, "standard input is closed");
      return source;
    }
    // In place only a regular file will do: anything else is refused before it is opened,
    // since opening a FIFO would complete a writer's open, whose bytes would then be lost.
    static constexpr std::string_view kNotRegular =
        "not a regular file, which alone can be recoded in place";
    struct stat st {};
    if (o_.inPlace && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
      Fail(file, std::string(kNotRegular));
      return source;
    }
    // Opening a FIFO waits for its writer; an interrupt then ends the program quietly. In
    // place nothing waits, should the file have become a FIFO since.
    const int fd = standardInput
                       ? STDIN_FILENO
                       : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (o_.inPlace ? O_NONBLOCK : 0));
    if (fd < 0) {
      if (Interrupted()) {
        cutShort_ = true;
      } else {
        Fail(file, Reason(LastError()));
      }
      return source;
    }
    const bool looked = ::fstat(fd, &st) == 0;
    const bool refused = looked && o_.inPlace && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!looked || S_ISDIR(st.st_mode) || refused ||
        (o_.inPlace && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
      const bool walkable = !standardInput && !o_.recursive;  // a folder named without -r
      Fail(file, refused               ? std::string(kNotRegular)
                 : S_ISDIR(st.st_mode) ? Reason(std::make_error_code(std::errc::is_a_directory)) +
                                             (walkable ? "; -r walks it" : "")
                                       : Reason(LastError()));
      if (!standardInput) ::close(fd);
      return source;
    }
    // The size only scales the bar: a pipe, or a /proc file that reports 0, shows the
    // megabytes read instead.
    const bool regular = S_ISREG(st.st_mode);
    // Read-ahead helps a large file; a small one is read in one go anyway.
    if (regular && st.st_size > static_cast<off_t>(kBlockSize)) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // Standard input may stand past its start; a file opened here stands at it.
    const std::int64_t size = !regular        ? 0
                              : standardInput ? SizeAhead(fd, st)
                                              : static_cast<std::int64_t>(st.st_size);
    source.in = DescriptorInput(fd, !standardInput, size, &gSignal);
    if (regular) source.id = IdentityOf(st);
    return source;
  }

  // The target's path, or nullopt for standard output.
  std::optional<std::string> TargetOf(const Job& job) const {
    if (o_.output) return *o_.output == "-" ? std::nullopt : o_.output;
    if (job.path == "-") return std::nullopt;
    if (o_.inPlace) return job.path;
    // Under --output-dir a target keeps its source's name; beside it, a new extension.
    if (o_.outputDir) return JoinPath(*o_.outputDir, job.underOutputDir);
    return TargetBeside(job.path, o_.targetExtension);
  }

  // Why the target may not be written, or empty. Called with mutex_ held.
  std::string TargetRefusal(std::size_t index, const std::optional<std::string>& target,
                            const TargetState& state, const std::optional<Identity>& self) {
    struct stat st {};
    if (!target) {
      if (closed_.output) return "standard output is closed";
      if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == self) {
        return "standard output is the source itself";
      }
      return {};
    }
    const std::optional<std::size_t> earlier = targetClaims_[index];
    std::string claimed = earlier
                              ? "the target " + QuoteName(*target) + " was already written from " +
                                    QuoteName(jobs_[*earlier].path)
                              : std::string();
    // A new file, or a FIFO or device, which is written into and replaces nothing (or under
    // --output-dir is replaced as a name, like a link).
    if (!state.exists || !S_ISREG(state.st.st_mode)) return claimed;
    const Identity id = IdentityOf(state.st);
    if (o_.inPlace && id != self) {
      return "the file was replaced while it was opened; it is left as it is";
    }
    if (const auto claim = claims_.find(id); claim != claims_.end() && claim->second.target) {
      return "the target " + QuoteName(*target) + " was already written from " +
             QuoteName(jobs_[claim->second.job].path);
    }
    if (o_.inPlace) return claimed.empty() ? BackupRefusal(*target, state) : claimed;
    if (id == self) {
      return "the target " + QuoteName(*target) +
             " is the source itself; choose another with -o or --output-dir";
    }
    if (claims_.contains(id)) {
      return "the target " + QuoteName(*target) +
             " is one of the files to recode; it is left as it is";
    }
    return claimed;
  }

  // In place with --backup: why the file may not be replaced, where a file other than it
  // stands under its backup's name (the commit checks again, whatever it finds then).
  std::string BackupRefusal(const std::string& target, const TargetState& state) const {
    if (!o_.backupSuffix || state.folder < 0) return {};
    struct stat backup {};
    const std::string name = BaseName(target) + *o_.backupSuffix;
    if (::fstatat(state.folder, name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (IdentityOf(backup) == IdentityOf(state.st)) return {};  // it is its backup already
    return BackupTaken(target);
  }

  // Looks at a target through its folder. Under --output-dir the folder is opened one name
  // at a time from the output folder down, and made where it is missing with create; a
  // link, FIFO or device under the target's name is then a name to replace, never
  // followed nor written into. Elsewhere a name that is a link is followed. ec tells why the
  // folder could not be opened, where it could not.
  TargetState LookAt(const Job& job, const std::string& target, HeldFolder& held, bool create,
                     std::error_code& ec) const {
    TargetState state;
    if (o_.outputDir) {
      const std::string& relative = job.underOutputDir;
      const std::size_t slash = relative.find_last_of('/');
      const int dir = held.OpenBeneath(
          outputRoot_, slash == std::string::npos ? std::string() : relative.substr(0, slash),
          create, ec);
      if (dir < 0) return state;
      state.folder = dir;
      state.device = held.Device();
      const std::string name = BaseName(relative);
      state.exists = ::fstatat(dir, name.c_str(), &state.st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!state.exists && errno != ENOENT) ec = LastError();
      return state;
    }
    const std::string name = BaseName(target);
    if (!name.empty() && name != "." && name != "..") {
      const int dir = held.Open(FolderName(target));
      struct stat st {};
      const int looked = dir >= 0 ? ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : -1;
      if (looked != 0 && dir >= 0 && errno == ENOENT) {
        state.folder = dir;
        state.device = held.Device();
        return state;
      }
      if (looked == 0 && !S_ISLNK(st.st_mode)) {
        state.exists = true;
        state.st = st;
        if (S_ISREG(st.st_mode)) {
          state.folder = dir;
          state.device = held.Device();
        }
        return state;
      }
    }
    state.exists = ::stat(target.c_str(), &state.st) == 0;
    return state;
  }

  // Where a target goes: standard output, a FIFO or device written into as it is, or a
  // file written safely beside its final name. Null (with the failure told) when it cannot
  // be opened.
  // held tells whether the target is a file that can wait for a batch to be put in place.
  std::unique_ptr<OutputFile> OpenTarget(std::size_t index,
                                         const std::optional<std::string>& target,
                                         TargetState& state, HeldFolder& heldFolder, bool& held) {
    held = false;
    const Job& job = jobs_[index];
    if (!target) return StreamOutput(STDOUT_FILENO, /*owned=*/false, &gSignal);
    std::error_code ec;
    if (!o_.outputDir && state.exists &&
        (S_ISFIFO(state.st.st_mode) || S_ISCHR(state.st.st_mode))) {
      // A FIFO or a device (/dev/null, a terminal) has no file to replace: it is written
      // into as a stream.
      const int fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
      if (fd < 0 && Interrupted()) {
        cutShort_ = true;
        return nullptr;
      }
      if (fd < 0) {
        Fail(job.path, "cannot write " + QuoteName(*target) + ": " + Reason(LastError()));
        return nullptr;
      }
      return StreamOutput(fd, /*owned=*/true, &gSignal);
    }
    if (o_.outputDir && state.folder < 0) {
      // The folder's tree is mirrored under the output folder.
      state = LookAt(job, *target, heldFolder, /*create=*/true, ec);
      if (state.folder < 0) {
        Fail(job.path, "cannot write " + QuoteName(*target) + ": " + Reason(ec));
        return nullptr;
      }
    }
    if (batching_) SweepOnce(*target, state.folder);
    auto out = Files().CreateReplacing(*target,
                                       OutputOptions{.folder = state.folder,
                                                     .seenFree = !state.exists,
                                                     .keepOwner = o_.inPlace,
                                                     .leaveIfSame = o_.inPlace,
                                                     .backupSuffix = o_.backupSuffix.value_or(""),
                                                     .flushedTogether = batching_,
                                                     .sweepStale = !batching_,
                                                     .nameless = !batching_ || !state.exists},
                                       ec);
    if (!out) {
      Fail(job.path, WriteFailure(*target, ec));
      return nullptr;
    }
    ClaimTarget(index, *out);
    held = batching_;
    return out;
  }

  // A file the guess over all of it cannot read: refused, or passed over where a walk met a
  // file that is no text, or no Cyrillic text.
  void Unreadable(const Job& job, const FileVerdict& verdict) {
    if (job.walked && (verdict.status == DetectStatus::Binary || NotCyrillic(verdict))) {
      ++skippedCount_;
      return;
    }
    Fail(job.path, Refusal(verdict));
  }

  // The verdict over an input that the guess's start holds whole: known before a byte is
  // written, which matters where the target is standard output or a pipe, and cannot be
  // taken back.
  static FileVerdict JudgedWhole(std::string_view whole) {
    FileGuess guess;
    guess.Feed(whole);
    FileVerdict verdict = guess.Finish();
    LookForSwappedLetters(whole, verdict);
    return verdict;
  }

  // Whether a file is judged whole before a byte of it is written, however long: where the
  // target is a stream (standard output, a FIFO or a device), which takes nothing back, and
  // the source a file that can be read twice.
  bool JudgedFirst(const Job& job, const std::optional<std::string>& target,
                   const TargetState& state, const Source& source) const {
    const bool stream = !target || (!o_.outputDir && state.exists && !S_ISREG(state.st.st_mode));
    return stream && source.id && job.path != "-";
  }

  // The verdict over a whole file read on its own, from its start, beside the source whose
  // start (head) was read; nullopt, told, where it cannot be read or is another file now.
  std::optional<FileVerdict> JudgedOnItsOwn(const Job& job, const Source& source,
                                            std::string_view head) {
    const Source again = Open(job.path);
    if (!again.in) return std::nullopt;
    std::error_code ec;
    FileGuess guess;
    std::vector<char> block(kBlockSize);
    while (std::size_t n = again.in->Read(block, ec)) guess.Feed({block.data(), n});
    FileVerdict verdict = guess.Finish();
    if (Interrupted()) {
      cutShort_ = true;
      return std::nullopt;
    }
    if (!ec && (again.id != source.id || EndedTooSoon(*again.in, verdict.bytes) ||
                verdict.bytes < head.size())) {
      ec = FileError::ShrankWhileRead;
    }
    if (ec) {
      Fail(job.path, Reason(ec));
      return std::nullopt;
    }
    return verdict;
  }

  void RecodeFile(std::size_t index, Worker& worker) {
    HeldFolder& heldFolder = worker.folder;
    const Job& job = jobs_[index];
    const std::string& file = job.path;
    if (PassedOver(index, std::nullopt)) return;
    Source source = Open(file);
    if (!source.in || PassedOver(index, source.id)) return;
    const std::optional<std::string> target = TargetOf(job);
    TargetState state;
    // A folder that cannot be opened yet is made, or its failure told, when the target is.
    std::error_code notYet;
    if (target) state = LookAt(job, *target, heldFolder, /*create=*/false, notYet);
    std::string refusal;
    {
      const std::lock_guard lock(mutex_);
      refusal = TargetRefusal(index, target, state, source.id);
    }
    if (!refusal.empty()) return Fail(file, refusal);

    std::error_code ec;
    std::string head;
    Settings settings = o_.settings;
    std::optional<SideGuess> side;
    std::optional<FileVerdict> verdict;  // the guess over the whole file
    if (o_.guessSource) {
      // The recoding starts with the guess from the file's start; the guess over the whole
      // file, made beside it (or first, where the start is all of it), decides whether its
      // target is put in place.
      head = ReadHead(*source.in, ec);
      if (ec) return Interrupted() ? void() : Fail(file, Reason(ec));
      const Detection d = DetectEncoding(head);
      if (d.status == DetectStatus::Binary) {
        // A walk meets files of every kind: one that is no text is passed over.
        if (job.walked) {
          ++skippedCount_;
          return;
        }
        FileVerdict binary;
        binary.status = DetectStatus::Binary;
        return Fail(file, Refusal(binary));
      }
      settings.SrcCode = d.encoding;
      if (o_.repair) {
        settings.SrcCode = repair::StoredCodeOf(head);
      } else if (head.size() < kDetectSampleSize || JudgedFirst(job, target, state, source)) {
        if (head.size() < kDetectSampleSize) {
          verdict = JudgedWhole(head);
        } else if (verdict = JudgedOnItsOwn(job, source, head); !verdict) {
          return;
        }
        if (RecodesLatin(*verdict, settings.DstCode)) {
          settings.SrcCode = verdict->encoding;
        } else if (!Readable(*verdict)) {
          return Unreadable(job, *verdict);
        }
      } else {
        if (d.status == DetectStatus::Ok && IsLatin(d.encoding)) {
          // A longer file that starts as text in a Latin code is judged by its start, before
          // a byte of it is recoded as Cyrillic: passed over, or into UTF-8 recoded from it.
          FileGuess start;
          start.Feed(head);
          const FileVerdict startVerdict = start.Finish();
          if (NotCyrillic(startVerdict) && !RecodesLatin(startVerdict, settings.DstCode)) {
            return Unreadable(job, startVerdict);
          }
          settings.SrcCode = startVerdict.encoding;
        }
        side.emplace();
      }
    }
    if (o_.repair && !IsOneByte(settings.SrcCode) && settings.SrcCode != encUtf8) {
      return Fail(file, "reads as " + NameOf(settings.SrcCode) +
                            ", and --repair reads only one-byte and UTF-8 text");
    }

    // A file judged in parts before a byte is written is recoded part by part at once.
    std::vector<PassPlan> partPlans;  // a file read in parts: each part's
    std::vector<PassPart> parts;
    if (verdict && !side && Readable(*verdict) &&
        !Agrees(*verdict, settings.SrcCode, settings.DstCode)) {
      settings.SrcCode = verdict->encoding;
      if (SureInParts(*verdict)) parts = PartsOf(*verdict, settings, partPlans);
    }

    bool held = false;
    std::unique_ptr<OutputFile> out = OpenTarget(index, target, state, heldFolder, held);
    if (!out) return;
    std::unique_ptr<InputFile> in = PrefixedInput(std::move(head), *source.in);
    if (side) in = TappedInput(std::move(in), *side);
    const repair::RepairingInput* repaired = nullptr;
    if (o_.repair) {
      auto repairing = std::make_unique<repair::RepairingInput>(std::move(in), settings.SrcCode);
      repaired = repairing.get();
      in = std::move(repairing);
    }
    // A file's target is put in place at the commit, or when its batch is: first the guess
    // over the whole file, if any, must agree.
    std::function<bool()> allow;
    if (side) {
      allow = [&] {
        verdict = side->Finish();
        return Agrees(*verdict, settings.SrcCode, settings.DstCode);
      };
    } else if (verdict && parts.empty()) {
      allow = [&] { return Agrees(*verdict, settings.SrcCode, settings.DstCode); };
    }
    // Strict, a character the damage lost fails the file as any other loss does.
    if (Strict() && repaired != nullptr) {
      allow = [&, guess = std::move(allow)] {
        return (!guess || guess()) && repaired->Stats().lost == 0;
      };
    }
    std::unique_ptr<OutputFile> gate = GateOutput(*out, allow, held);
    PassResult result =
        parts.empty() ? Recode(index, source, worker.PlanFor(settings, PlanOptions()), *in, *gate)
                      : Recode(index, source, parts, *in, *gate);
    gate.reset();
    if (side && result.step == PassStep::Lost && !Interrupted()) {
      // A strict pass stops at its first loss, which the encoding of the whole file (or of
      // each part) may not have: the guess reads the rest of the file first.
      std::vector<char> rest(kBlockSize);
      std::error_code ignored;  // a read that fails leaves the guess what was read
      while (in->Read(rest, ignored) != 0) {
      }
      verdict = side->Finish();
    }
    if (Strict() && repaired != nullptr && repaired->Stats().lost > 0 && !Interrupted()) {
      const repair::RepairStats stats = repaired->Stats();
      return Fail(file, LossFailure("line " + std::to_string(stats.firstLostLine) + ": " +
                                    std::to_string(stats.lost) +
                                    (stats.lost == 1 ? " character" : " characters") +
                                    " lost before the repair"));
    }
    if (verdict && parts.empty() && !Agrees(*verdict, settings.SrcCode, settings.DstCode) &&
        !Interrupted()) {
      // The whole file reads otherwise than its start.
      if (!Readable(*verdict) && !RecodesLatin(*verdict, settings.DstCode)) {
        return Unreadable(job, *verdict);
      }
      const bool inParts = SureInParts(*verdict);
      settings.SrcCode = verdict->encoding;
      if (JudgedFirst(job, target, state, source) || !target || !source.id || file == "-") {
        if (inParts) {
          return Fail(file, "reads as " + Parts(*verdict) +
                                ", and cannot be read again; give --from, or split the file");
        }
        return Fail(file, "reads as " + NameOf(settings.SrcCode) +
                              " only past its start, and cannot be read again; give --from " +
                              NameOf(settings.SrcCode));
      }
      // Once more from the start, in the encoding of the whole file, or of each part.
      out.reset();
      source = Open(file);
      if (!source.in || PassedOver(index, source.id)) return;
      state = LookAt(job, *target, heldFolder, /*create=*/false, notYet);
      out = OpenTarget(index, target, state, heldFolder, held);
      if (!out) return;
      gate = GateOutput(*out, {}, held);
      if (inParts) {
        parts = PartsOf(*verdict, settings, partPlans);
        result = Recode(index, source, parts, *source.in, *gate);
      } else {
        result = Recode(index, source, worker.PlanFor(settings, PlanOptions()), *source.in, *gate);
      }
      gate.reset();
    }
    // An interrupt drops the target with out, unless it came once the target was in place.
    if (Interrupted() && !result.ok()) {
      cutShort_ = true;
      return;
    }
    const std::string where = target ? QuoteName(*target) : "standard output";
    switch (result.step) {
      case PassStep::Done:
        break;
      case PassStep::Read:
      case PassStep::Memory:
        return Fail(file, Reason(result.error));
      case PassStep::Write:
      case PassStep::Commit:
        if (target) return Fail(file, WriteFailure(*target, result.error));
        return Fail(file, "cannot write " + where + ": " + Reason(result.error));
      case PassStep::Stopped:
        return Fail(file, "stopped");
      case PassStep::Lost:
        if (!partPlans.empty()) settings.SrcCode = PartOfLine(*verdict, result.loss.line);
        return Fail(file, LossFailure(LossText(result.loss, settings)));
    }
    if (!partPlans.empty()) Note(file, "read as " + Parts(*verdict));
    if (o_.guessSource && IsLatin(settings.SrcCode) && partPlans.empty()) {
      Note(file, "not Cyrillic: read as " + NameOf(settings.SrcCode));
    }
    if (repaired != nullptr) TellLost(file, repaired->Stats());
    WrittenInFull(index, target, result, std::move(out), held, state.device);
  }

  // The passes over a file read in parts, each from its part's encoding: plans holds their
  // plans, to which the parts point.
  std::vector<PassPart> PartsOf(const FileVerdict& verdict, const Settings& settings,
                                std::vector<PassPlan>& plans) const {
    std::vector<PassPart> parts;
    plans.clear();
    plans.reserve(verdict.parts.size());
    for (const FilePart& part : verdict.parts) {
      Settings own = settings;
      own.SrcCode = part.encoding;
      plans.emplace_back(PassKind::Recode, own, PlanOptions());
      parts.push_back({part.firstLine, &plans.back()});
    }
    return parts;
  }

  // A file whose target is written in full: in place, or waiting for its batch (or, when as
  // many as may wait do, for room) where it is held.
  void WrittenInFull(std::size_t index, const std::optional<std::string>& target,
                     const PassResult& result, std::unique_ptr<OutputFile> out, bool held,
                     std::uint64_t device) {
    if (!held) {
      const std::lock_guard lock(mutex_);
      return Written(result.bytesRead, result.replaced);
    }
    {
      const std::lock_guard lock(mutex_);
      held_[index] = {target, result.bytesRead, result.replaced};
    }
    batch_->Add(
        {.job = index, .out = std::move(out), .bytes = result.bytesWritten, .device = device});
  }

  // The committer: puts batches in place as they gather, until the workers are done and
  // none is left.
  void Commit() {
    for (;;) {
      std::vector<CommitBatch::Target> targets = batch_->Next();
      if (targets.empty()) return;
      PutInPlace(std::move(targets));
    }
  }

  // One pass over a source, with the bar: its own when it is the one file, else the bar of
  // all the files, which the files being recoded share.
  PassResult Recode(std::size_t index, const Source& source, const PassPlan& plan, InputFile& in,
                    OutputFile& out) {
    const PassPart whole{1, &plan};
    return Recode(index, source, std::span(&whole, 1), in, out);
  }
  // The same over a source in parts, each read through its own plan.
  PassResult Recode(std::size_t index, const Source& source, std::span<const PassPart> parts,
                    InputFile& in, OutputFile& out) {
    std::stop_source stop;
    const bool alone = jobs_.size() == 1;
    if (alone) bar_.Start(QuoteName(jobs_[index].path), source.in->Size(), index, 1);
    PassSinks sinks;
    std::uint64_t counted = 0;  // of this file's bytes, on the bar of all the files
    const std::string shown = !alone && bar_.Enabled() ? QuoteName(jobs_[index].path) : "";
    sinks.read = [&](std::uint64_t done) {
      if (gSignal != 0) stop.request_stop();
      if (alone) return bar_.Update(done);
      if (shown.empty()) return;
      const std::lock_guard lock(mutex_);
      bar_.Add(shown, done - counted);
      counted = done;
    };
    // A small file needs no blocks of a megabyte, whose memory many files at once would
    // take and give back over and over.
    const std::int64_t size = source.in->Size();
    const std::size_t blockSize = size > 0
                                      ? std::clamp<std::size_t>(static_cast<std::size_t>(size) + 1,
                                                                std::size_t{64} * 1024, kBlockSize)
                                      : kBlockSize;
    PassResult result = RunPass(parts, in, out, sinks, stop.get_token(), blockSize);
    if (alone) bar_.End();
    return result;
  }

  // How every file's pass is made.
  PassOptions PlanOptions() const {
    return {.countReplaced = ShowsSummary(),
            .strict = Strict(),
            .windowTables = o_.windowTables,
            .layout = o_.layout,
            .keepDel = o_.exact && o_.settings.CtrlMode == ControlCodes::Keep,
            .keepByteOrderMark = o_.exact};
  }

  // A file that would lose a character fails: with --strict, and in place without a backup,
  // which would replace the file for good.
  bool Strict() const { return o_.strict || (o_.inPlace && !o_.backupSuffix); }
  // Why a file fails for a loss, and, where only --in-place made it fail, what lets it go ahead.
  std::string LossFailure(const std::string& loss) const {
    if (o_.strict) return loss;
    return loss +
           "; --in-place without --backup loses no character, give --backup to replace "
           "it anyway";
  }

  static bool Interrupted() { return gSignal != 0; }

  const Options& o_;
  std::vector<Job> jobs_;
  ProgressBar bar_;
  // What the files being recoded at once share is guarded by mutex_: the counts, the
  // messages, the targets written, the batch and the bar.
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::size_t> working_;        // the file each worker is on
  std::vector<std::string> messages_;                     // each file's messages, in order
  std::vector<bool> ended_;                               // each file is done with
  std::size_t printed_ = 0;                               // files whose messages are out
  std::vector<std::optional<std::size_t>> targetClaims_;  // the earlier file of the same target
  // Each file the run has reached, by identity: the file of the run that reads it, or whose
  // target it is (written, or being written).
  struct Claim {
    // cppcheck-suppress unusedStructMember ; read through the map's entries
    std::size_t job;
    // cppcheck-suppress unusedStructMember
    bool target;
  };
  std::unordered_map<Identity, Claim, IdentityHash> claims_;
  // The files named that are links to a backup's name, and where they lead: passed over.
  std::unordered_map<std::size_t, std::string> backupLinks_;
  // A file written in full whose target waits for its batch: the target, and its counts.
  struct Held {
    std::optional<std::string> target;
    std::uint64_t bytesRead = 0;
    std::uint64_t replaced = 0;
  };
  std::vector<Held> held_;
  std::optional<CommitBatch> batch_;  // several files: targets are put in place in batches
  std::map<std::string, std::vector<std::string>> targetsIn_;  // folders not yet swept
  std::filesystem::path here_;                                 // the working folder
  int outputRoot_ = -1;                                        // the output folder, held open
  // For the summary.
  std::atomic<std::size_t> skippedCount_ = 0;
  std::size_t writtenCount_ = 0;
  std::size_t failedCount_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t replacedCount_ = 0;
  const ClosedStreams closed_;
  std::atomic<bool> cutShort_ = false;  // an interrupt ended a file before its end
  bool allHandled_ = false;             // every file was done, or failed, before any interrupt
  bool batching_ = false;               // several files: targets are put in place in batches
  bool failed_ = false;
};

// getopt_long has told its own errors (error empty).
void UsageError(const std::string& error) {
  if (!error.empty()) (void)WriteAll(STDERR_FILENO, "vemor: " + error + "\n");
  (void)WriteAll(STDERR_FILENO, "Try 'vemor --help' for more information.\n");
}

// The window's code that the guess over the whole file is sure of, if it is sure of one;
// a file that cannot be read leaves the window to tell why.
std::optional<Encoding> SureWindowSource(const std::string& file) {
  // Only a regular file: a FIFO's text, read here, would be gone for the window.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<InputFile> in = DescriptorInput(fd, /*owned=*/true, 0, nullptr);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileGuess guess;
  std::vector<char> block(kBlockSize);
  std::error_code ec;
  while (const std::size_t n = in->Read(block, ec)) guess.Feed({block.data(), n});
  if (ec) return std::nullopt;
  const FileVerdict verdict = guess.Finish();
  if (verdict.status != DetectStatus::Ok || !IsWindowSource(verdict.encoding)) return std::nullopt;
  return verdict.encoding;
}

}  // namespace

Start ChooseStart(std::span<char* const> args) {
  Start start;
  // A wrong command line is the command line's to tell.
  const Parsed parsed = ParseArguments(args, GetoptErrors::Quiet);
  if (parsed.wrong || parsed.options.action != Action::Window) return start;
  const Options& o = parsed.options;
  start.window = true;
  if (!o.files.empty()) start.file = o.files.front();
  if (!o.guessSource) {
    start.source = o.settings.SrcCode;
  } else if (start.file) {
    start.source = SureWindowSource(*start.file);
  }
  return start;
}

std::string WindowUnavailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return {};
  }
  return "vemor: the window needs a graphical session, and neither DISPLAY nor WAYLAND_DISPLAY\n"
         "is set. Start it from a desktop session, or in a virtual one (Debian package xvfb):\n"
         "xvfb-run -a vemor. To recode without a window, give --to ENC; see 'vemor --help'.\n";
}

int RunCommandLine(std::span<char* const> args) {
  const ClosedStreams closed = HoldClosedStreams();
  const Parsed parsed = ParseArguments(args);
  if (parsed.wrong) {
    UsageError(parsed.error);
    return 2;
  }
  const Options& o = parsed.options;
  switch (o.action) {
    case Action::Help:
      return Report(HelpText());
    case Action::Version:
      return Report(VersionText());
    case Action::List:
      return Report(EncodingList());
    case Action::Window:  // started by ChooseStart
      UsageError("missing --to ENC, the encoding to recode into");
      return 2;
    case Action::Detect:
      CatchSignals();
      return Run(o, closed).Detect();
    case Action::Recode:
      CatchSignals();
      return Run(o, closed).Recode();
  }
  return 2;
}

}  // namespace vemor::cli
