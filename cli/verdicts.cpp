/*
 * Judges what a finished FileVerdict allows and words the answer for the user. The tests build on
 * one another: the Latin test screens most of the others, since a file sure to be Latin can carry
 * the same Ok status as a Cyrillic one. For a text held whole, the guess is fed and finished, then
 * the check for swapped letters may lower its verdict; that must happen before a test or a message
 * reads the verdict. The functions keep no state between calls, and their messages go through Tr
 * and Fill, so that a translation can reorder the values.
 */
#include "verdicts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/encoding/utf8.h"
#include "core/recode/utf16_input.h"
#include "core/repair/repair.h"
#include "translation.h"

namespace vemor::cli {
namespace {

// Rounds down, so that 0.999 shows as 99% and not as a certainty. The 1e-9 makes up for binary
// fractions: 0.29 * 100 comes out just under 29 and would show as 28%.
std::string Percent(double probability) {
  return std::to_string(static_cast<int>(std::floor(probability * 100 + 1e-9))) + "%";
}

// The leading readings, most probable first: those of at least 1%, at most three.
// Encodings that read the text alike share one probability and are named once.
std::string Candidates(const Detection& d) {
  std::string list;
  // The probabilities already listed, compared exactly to find encodings that read alike. A
  // ranking of 0.6, 0.6, 0.3 names the first and the third.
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

// --detect's line, the encoding of a file told in one named as `encoding`.
std::string DetectLineNaming(const std::string& name, const FileVerdict& v,
                             const std::string& encoding) {
  switch (v.status) {
    case DetectStatus::Ok:
      if (NotCyrillic(v))
        return Fill(Tr("{1}: not Cyrillic (reads as {2})"), {name, NameOf(v.encoding)});
      return Fill(Tr("{1}: {2} ({3})"), {name, encoding, Percent(v.confidence)});
    case DetectStatus::Unsure:
      // Here the guess is sure of Latin text but not of its code, so the candidates are listed
      // instead of one name.
      if (NotCyrillic(v)) {
        return Fill(Tr("{1}: not Cyrillic (reads as {2})"), {name, Candidates(v.detail)});
      }
      if (v.detail.noTextReading) {
        return Fill(Tr("{1}: no encoding reads it as text (likeliest {2})"),
                    {name, Candidates(v.detail)});
      }
      return Fill(Tr("{1}: unsure: {2}"), {name, Candidates(v.detail)});
    case DetectStatus::Empty:
      // Every encoding reads the file alike: it has letters of ASCII only, or none.
      if (v.detail.letters > 0) return Fill(Tr("{1}: {2} (plain ASCII)"), {name, encoding});
      return Fill(Tr("{1}: {2} (no letters)"), {name, encoding});
    case DetectStatus::Binary:
      return Fill(Tr("{1}: binary: not a text"), {name});
    case DetectStatus::Mixed:
      return Fill(Tr("{1}: mixed: {2}"), {name, Parts(v)});
  }
  return name;
}

}  // namespace

std::string NameOf(Encoding encoding) { return std::string(InfoOf(encoding).name); }

std::string Parts(const FileVerdict& v) {
  const char* const kUpTo = Tr("{1} up to line {2}");
  const char* const kFrom = Tr("{1} from line {2}");
  if (v.parts.size() < 2) {
    return Fill(kUpTo, {NameOf(v.encoding), std::to_string(v.changeLine - 1)}) + ", " +
           Fill(kFrom, {NameOf(v.other), std::to_string(v.changeLine)});
  }
  std::string text =
      Fill(kUpTo, {NameOf(v.parts[0].encoding), std::to_string(v.parts[1].firstLine - 1)});
  for (std::size_t i = 1; i < v.parts.size(); ++i) {
    text += ", " + Fill(kFrom, {NameOf(v.parts[i].encoding), std::to_string(v.parts[i].firstLine)});
  }
  return text;
}

bool SureInParts(const FileVerdict& v) {
  // (Not where a part reads in a Latin code: that part is no Cyrillic text.)
  return v.status == DetectStatus::Mixed && v.partsSure && v.parts.size() >= 2 &&
         std::none_of(v.parts.begin(), v.parts.end(),
                      [](const FilePart& part) { return IsLatin(part.encoding); });
}

// The odds are compared by multiplying, so a Latin probability of 1 causes no division by zero.
// Odds of K to 1 mean a probability of at least K / (K + 1). An Empty, Mixed or Binary verdict
// gives false whatever its Latin share.
bool NotCyrillic(const FileVerdict& v) {
  const bool read = v.status == DetectStatus::Ok || v.status == DetectStatus::Unsure;
  return read && IsLatin(v.encoding) && v.detail.latin >= kSureOdds * (1.0 - v.detail.latin);
}

// The least confidence in a Latin code for --from auto to recode its text from it into
// UTF-8, which has every letter of it: a wrong code would turn marked letters into others.
constexpr double kLatinRecodeConfidence = 0.99;

bool RecodesLatin(const FileVerdict& v, Encoding target) {
  return target == encUtf8 && NotCyrillic(v) && v.status == DetectStatus::Ok &&
         v.confidence >= kLatinRecodeConfidence;
}

void LookForSwappedLetters(std::string_view whole, FileVerdict& v) {
  const bool read = v.status == DetectStatus::Ok || v.status == DetectStatus::Unsure;
  if (!read || NotCyrillic(v) || v.detail.noTextReading) return;
  if (!repair::LooksSwapped(whole, v.encoding)) return;
  // Both copies of the status change together, so that readers of either agree. The encoding and
  // the ranking stay, because the messages still name the likeliest readings.
  v.status = DetectStatus::Unsure;
  v.detail.status = DetectStatus::Unsure;
  v.detail.noTextReading = true;
}

bool Readable(const FileVerdict& v) {
  // Must come first: a Latin file can have status Ok and would pass the test below. RecodesLatin
  // is the separate way in for such a file.
  if (NotCyrillic(v)) return false;
  return SureInParts(v) || v.status == DetectStatus::Ok || v.status == DetectStatus::Empty;
}

Encoding PartOfLine(const FileVerdict& v, std::uint64_t line) {
  Encoding encoding = v.parts.front().encoding;
  for (const FilePart& part : v.parts) {
    if (part.firstLine <= line) encoding = part.encoding;
  }
  return encoding;
}

bool Agrees(const FileVerdict& v, Encoding used, Encoding target) {
  if (v.status == DetectStatus::Empty) return true;
  if (NotCyrillic(v)) return RecodesLatin(v, target) && v.encoding == used;
  // sameReading holds one bit for each encoding, at the position of its number: a mask of binary
  // 1010 accepts encodings 1 and 3 beside the guessed one.
  return v.status == DetectStatus::Ok &&
         (v.encoding == used || (v.detail.sameReading >> used & 1U) != 0);
}

FileVerdict JudgedWhole(std::string_view whole) {
  FileGuess guess;
  guess.Feed(whole);
  FileVerdict verdict = guess.Finish();
  LookForSwappedLetters(whole, verdict);
  return verdict;
}

// Empty means there is nothing to refuse. A reason alone does not settle the matter: a Mixed file
// gets one even where SureInParts holds, and an Ok Latin file even where RecodesLatin does.
std::string Refusal(const FileVerdict& v) {
  switch (v.status) {
    case DetectStatus::Ok:
      if (NotCyrillic(v)) {
        return Fill(Tr("not Cyrillic: reads as {1}, and is left as it is"), {NameOf(v.encoding)});
      }
      return {};
    case DetectStatus::Empty:
      return {};
    case DetectStatus::Unsure:
      if (NotCyrillic(v)) {
        return Fill(Tr("not Cyrillic: reads as {1}, and is left as it is"), {Candidates(v.detail)});
      }
      if (v.detail.noTextReading) {
        return Fill(Tr("no encoding reads it as text (likeliest {1}); if its letters were read "
                       "in a wrong code and saved so, --repair may mend it; else give the "
                       "encoding with --from"),
                    {Candidates(v.detail)});
      }
      return Fill(Tr("cannot tell the encoding for sure ({1}); give it with --from"),
                  {Candidates(v.detail)});
    case DetectStatus::Mixed:
      return Fill(Tr("reads as {1}; give --from, or split the file there"), {Parts(v)});
    case DetectStatus::Binary:
      return Tr("not a text (NUL bytes or many control codes); give --from to recode it anyway");
  }
  return Tr("cannot tell the encoding");
}

std::string DetectLine(const std::string& name, const FileVerdict& v) {
  return DetectLineNaming(name, v, NameOf(v.encoding)) + "\n";
}

std::string IconvDetectLine(const std::string& name, const FileVerdict& v) {
  const std::string_view iconv = InfoOf(v.encoding).iconvName;
  if ((v.status != DetectStatus::Ok && v.status != DetectStatus::Empty) || NotCyrillic(v) ||
      iconv.empty()) {
    return DetectLine(name, v);
  }
  // "name: 866 (98%)" becomes "name: CP866 (98%)".
  return DetectLineNaming(name, v, std::string(iconv)) + "\n";
}

bool Told(const FileVerdict& v) {
  return Readable(v) || (NotCyrillic(v) && v.status == DetectStatus::Ok);
}

std::string IconvRefusal(const FileVerdict& v) {
  // Asked first because a file in parts has no single encoding for the iconv name below to be
  // looked up by.
  if (SureInParts(v)) return Tr("read in parts, and iconv reads a file in one encoding");
  if (NotCyrillic(v)) return Tr("not Cyrillic, and not named for iconv");
  if (InfoOf(v.encoding).iconvName.empty()) {
    return Fill(Tr("iconv has no name for {1}; recode it with vemor --from {1}"),
                {NameOf(v.encoding)});
  }
  return {};
}

std::string LossText(const Loss& loss, Encoding source, Encoding target) {
  const std::string line = std::to_string(loss.line);
  char hex[16];
  if (loss.character != kNoChar) {
    (void)std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(loss.character));
    // The character itself only where a terminal shows it as one.
    if (loss.character >= 0xA0) {
      // Four bytes hold the longest UTF-8 form. There is no terminating NUL, so the view takes its
      // length from EncodeUtf8, which fills the buffer before Fill reads it.
      char utf8[4];
      return Fill(
          Tr("line {1}: '{2}' ({3}) has no place in {4}"),
          {line, std::string_view(utf8, EncodeUtf8(loss.character, utf8)), hex, NameOf(target)});
    }
    // Below U+00A0 lie the control codes, which could disturb a terminal, so only the number is
    // shown, as in "(U+0085)".
    return Fill(Tr("line {1}: ({2}) has no place in {3}"), {line, hex, NameOf(target)});
  }
  std::string bytes;
  // The cast to unsigned char keeps a byte such as 0xD0 from being sign-extended to 0xFFFFFFD0
  // where char is signed. Bytes D0 41 become "0xD0 0x41".
  for (char b : loss.bytes) {
    (void)std::snprintf(hex, sizeof hex, "%s0x%02X", bytes.empty() ? "" : " ",
                        static_cast<unsigned char>(b));
    bytes += hex;
  }
  const std::string from = NameOf(source);
  const EncodingForm form = InfoOf(source).form;
  // Must precede the general wordings below, which would print this single marker byte as if it
  // stood in the file.
  if ((form == EncodingForm::Utf16Le || form == EncodingForm::Utf16Be) && loss.bytes.size() == 1) {
    // The bytes stand for what the UTF-16 source had there, which had no UTF-8 form.
    if (loss.bytes[0] == Utf16Input::kOddByte) {
      return Fill(Tr("line {1}: the file ends in an odd byte, half of a UTF-16 unit, which is "
                     "not valid {2}"),
                  {line, from});
    }
    return Fill(Tr("line {1}: half of a surrogate pair stands alone, which is not valid {2}"),
                {line, from});
  }
  if (IsOneByte(source)) {
    return Fill(Tr("line {1}: byte {2} has no equivalent in {3}"), {line, bytes, from});
  }
  if (loss.bytes.size() == 1) {
    return Fill(Tr("line {1}: byte {2} is not valid {3}"), {line, bytes, from});
  }
  return Fill(Tr("line {1}: bytes {2} are not valid {3}"), {line, bytes, from});
}

std::string RepairPlanText(const repair::RepairPlan& plan) {
  const auto name = [](repair::Code code) { return std::string(repair::CodeName(code)); };
  const repair::Chain& chain = plan.chain;
  // The chain must have at least one layer, as the last is read below at depth - 1; a depth other
  // than 1 is worded as two layers.
  std::string text =
      chain.depth == 1
          ? Fill(Tr("{1} read as {2}"), {name(chain.layers[0].written), name(chain.layers[0].read)})
          : Fill(Tr("{1} read as {2}, then {3} read as {4}"),
                 {name(chain.layers[0].written), name(chain.layers[0].read),
                  name(chain.layers[1].written), name(chain.layers[1].read)});
  // Kept in a one-byte code, the text was written in it anew, whatever code it was first in.
  if (repair::EncodingOf(chain.layers[chain.depth - 1].written) != plan.stored ||
      IsOneByte(plan.stored)) {
    // The text so far goes in as a value of the next pattern, so a translation can place it
    // freely. Fill returns a new string before text is assigned, so the view of the old one stays
    // valid while it is read.
    text = Fill(Tr("{1}, saved as {2}"), {text, NameOf(plan.stored)});
  }
  const int percent = static_cast<int>(std::floor(plan.confidence * 100.0));
  text = Fill(Tr("{1} ({2}%)"), {text, std::to_string(percent)});
  // One line has its own pattern because the noun changes with the number; with no other lines
  // nothing is added.
  if (plan.otherLines == 1) text = Fill(Tr("{1}, and 1 line otherwise"), {text});
  if (plan.otherLines > 1) {
    text = Fill(Tr("{1}, and {2} lines otherwise"), {text, std::to_string(plan.otherLines)});
  }
  return text;
}

}  // namespace vemor::cli
