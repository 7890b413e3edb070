// What the command line makes of the guess's verdict over a file, and how it words it:
// whether --from auto may recode the file and from what, why not, --detect's line, and
// where a strict recoding failed.
//
// Threads: plain functions of their arguments, called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/encoding/encodings.h"
#include "core/recode/block_driver.h"
#include "core/repair/repair.h"

namespace vemor::cli {

std::string NameOf(Encoding encoding);

// Where a file's reading changes: "866 up to line 11, koi8 from line 12", and on for every
// part told.
std::string Parts(const FileVerdict& v);

// Whether a file whose parts read in different encodings is as sure of each as a whole
// file's guess must be: then each part is recoded from its encoding.
bool SureInParts(const FileVerdict& v);
// Whether a file reads as text of Latin letters in a Latin code, sure of that if not of the
// code: no Cyrillic text, which --from auto leaves as it is.
bool NotCyrillic(const FileVerdict& v);
// Whether --from auto recodes a file of Latin text from its own code: into UTF-8 only, and
// where the guess is sure of the code.
bool RecodesLatin(const FileVerdict& v, Encoding target);
// A short text that the repair finds to be letters that a wrong reading swapped reads as
// text in no code, however sure the guess: the verdict over it (the whole of it) says so, so
// that --from auto refuses it and points to --repair.
void LookForSwappedLetters(std::string_view whole, FileVerdict& v);
// Whether the guess over the whole file lets it be recoded at all: from one encoding, or
// part by part.
bool Readable(const FileVerdict& v);
// The encoding of the part that a line of the file is in.
Encoding PartOfLine(const FileVerdict& v, std::uint64_t line);
// Whether the guess over the whole file lets a recoding from an encoding stand: the file
// reads as that encoding reads it, or has no letters that any encoding reads otherwise.
bool Agrees(const FileVerdict& v, Encoding used, Encoding target);
// The verdict over an input that the guess's start holds whole: known before a byte is
// written, which matters where the target is standard output or a pipe, and cannot be
// taken back.
FileVerdict JudgedWhole(std::string_view whole);

// Why --from auto does not recode a file from what the guess over the whole of it says.
std::string Refusal(const FileVerdict& v);

// --detect's line for a file (name as shown), and with --iconv-names: a file told in one
// Cyrillic encoding is named as iconv names it, for "iconv -f"; one whose encoding iconv
// lacks keeps its own name (which iconv refuses), and other lines are as without.
std::string DetectLine(const std::string& name, const FileVerdict& v);
std::string IconvDetectLine(const std::string& name, const FileVerdict& v);
// Whether --detect told a file: its encoding, or its parts each sure of its own, or that it
// is sure to be no Cyrillic text, in a Latin code it is sure of.
bool Told(const FileVerdict& v);
// Why a file told cannot be named for iconv, or empty.
std::string IconvRefusal(const FileVerdict& v);

// Where and why a strict recoding from source into target failed: "line 3: '≠' (U+2260)
// has no place in koi8".
std::string LossText(const Loss& loss, Encoding source, Encoding target);

// --detect --repair's words for the damage found: "utf8 read as 1251 (99%)", "1251 read as
// koi8, saved as 1251 (99%)", "…, and 3 lines otherwise" (a found chain only).
std::string RepairPlanText(const repair::RepairPlan& plan);

}  // namespace vemor::cli
