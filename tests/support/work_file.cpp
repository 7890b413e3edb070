#include "work_file.h"

#include <stdexcept>
#include <system_error>

#include "controller/app_state.h"
#include "core/files/file_io.h"

namespace vemor::test {

void AdoptWorkFile() {
  std::error_code ec;
  auto file = PosixFiles().OpenReadIn(AppState.Slot.FolderFd(), WorkFileName(), ec);
  if (!file) throw std::runtime_error("no work file to adopt: " + ec.message());
  AppState.WorkFileId = file->Id();
}

}  // namespace vemor::test
