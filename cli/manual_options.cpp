// Prints the OPTIONS section of the manual page, in the locale's language, from the table
// that --help is written from: script/update-man puts it into docs/vemor.1 and
// docs/vemor.ru.1, and a test checks that they hold what it prints.
#include <cstdio>

#include "options.h"
#include "translation.h"

int main() {
  vemor::cli::UseUsersLanguage();
  const std::string section = vemor::cli::ManualOptions();
  return std::fwrite(section.data(), 1, section.size(), stdout) == section.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
