/*
 * Opens the session's work file by name inside its slot folder and stores that file's id in the
 * session.
 */
#include "work_file.h"

#include <stdexcept>
#include <system_error>

#include "controller/session.h"
#include "core/files/file_io.h"

namespace vemor::test {

void AdoptWorkFile(Session& session) {
  std::error_code ec;
  auto file = PosixFiles().OpenReadIn(session.Slot.FolderFd(), session.WorkFileName(), ec);
  // Throwing here leaves the previous WorkFileId unchanged.
  if (!file) throw std::runtime_error("no work file to adopt: " + ec.message());
  session.WorkFileId = file->Id();
}

}  // namespace vemor::test
