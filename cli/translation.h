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

// Takes the language of the messages, and the code their characters are shown in, from the
// locale (LC_ALL, LC_MESSAGES, LC_CTYPE, LANG and LANGUAGE, as gettext reads them); numbers
// and the order of names stay as in the C locale. The catalogues are looked for in
// share/locale beside the program's folder (as installed, or in the build tree), else in
// the folder the program was built to be installed under.
void UseUsersLanguage();

// The text of `english` in the user's language. xgettext finds the calls by this name
// (--keyword=Tr), so its argument is a literal. Where the translation has a character that
// the locale's code lacks (a Russian text under the C locale), the English is shown.
const char* Tr(const char* english);

// Marks a literal for the catalogue where it is kept to be translated later, by Tr, where
// it is shown (xgettext --keyword=TrLater).
constexpr const char* TrLater(const char* english) { return english; }

// The first line of --help after its usage, which every catalogue translates: where the
// locale's code cannot show its translation, the messages are all shown in English.
inline constexpr const char* kProgramSummary =
    TrLater("Recode Russian plain-text files between Cyrillic encodings and clean them.");

// `pattern` with each {1}, {2}, … replaced by the value of that number, so that a
// translation may put the values in another order. {{ stands for a lone brace; a place
// with no value is left as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace vemor::cli
