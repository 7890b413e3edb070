// Adding program texts (UTF-8 in the source code) and native names to the lists, which
// hold Windows-1251.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "controller/window_port.h"
#include "core/encoding/cp1251.h"

namespace vemor {

inline void AddText(WindowPort& window, ListId list, std::string_view utf8) {
  window.AddLine(list, Utf8ToCp1251(utf8));
}

// A native file name, as NameToCp1251 shows it.
inline void AddName(WindowPort& window, ListId list, std::string_view name) {
  window.AddLine(list, NameToCp1251(name));
}

inline void AddTexts(WindowPort& window, ListId list,
                     std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) AddText(window, list, line);
}

// Why a file operation failed, as the lists word it (UTF-8): the file layer's own failures
// in Russian, the system's in the words of its own messages.
std::string WindowReason(const std::error_code& ec);

}  // namespace vemor
