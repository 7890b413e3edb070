// Temporary: the commands are being written; these bodies are replaced before anything
// is called done.
#include "commands.h"

namespace vemor {
void KeyOpenFClick(WindowPort&) {}
void KeyReNameClick(WindowPort&) {}
void KeyCorrClick(WindowPort&) {}
void KeyAboutClick(WindowPort&) {}
}  // namespace vemor
