// The command line's words in the user's language. Every message, the summary and --help
// are written in English in the code, looked up by that English text in the program's
// message catalogue (gettext, domain "vemor"), and shown as written where the catalogue has
// no entry or the locale asks for none.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vemor::cli {

inline constexpr const char* kTextDomain = "vemor";

// The text of `english` in the user's language. xgettext finds the calls by this name
// (--keyword=Tr), so its argument is a literal.
const char* Tr(const char* english);

// `pattern` with each {1}, {2}, … replaced by the value of that number, so that a
// translation may put the values in another order. {{ stands for a lone brace; a place
// with no value is left as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace vemor::cli
