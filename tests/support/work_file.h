// For tests that put bytes in the work file by hand, as if an import had written them.
#pragma once

namespace vemor {
struct Session;
}

namespace vemor::test {

// Records the work file as it stands now as the one this window's last import wrote, as
// the import does at its commit, so that the export takes it. Throws when there is none.
void AdoptWorkFile(Session& session);

}  // namespace vemor::test
