// Target naming and the About text.
#include <string>
#include <vector>

#include "core/files/naming.h"
#include "pass_fixture.h"

namespace vemor::test {
namespace {

using Lines = std::vector<std::string>;

// Dots in folder names do not count: my.books and .local survive whole. Everything from the first
// dot of the file name is cut, so tale.part1.txt gives tale.lit, and a name that starts with its
// dot keeps an empty stem: .txt gives .lit.
TEST(ProposeTargetName, TakesTheFirstDotOfTheFileNameOnly) {
  // The home folder matters to the last case: an empty source has no folder of its own and gets
  // default.lit there.
  SetPathsForTest("/tmp/w/", "/home/u");
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/default.txt", "/home/u/default.lit"},
      {"/books/tale.txt", "/books/tale.lit"},
      {"/books/tale.part1.txt", "/books/tale.lit"},
      {"/home/user/my.books/tale.txt", "/home/user/my.books/tale.lit"},
      {"/home/u/.local/share/tale", "/home/u/.local/share/tale.lit"},
      {"/books/tale", "/books/tale.lit"},
      {"/books/tale.", "/books/tale.lit"},
      {".txt", ".lit"},
      {"tale", "tale.lit"},
      {"", "/home/u/default.lit"},
  };
  for (auto [source, proposal] : cases) EXPECT_EQ(ProposeTargetName(source), proposal) << source;
  // The paths outlive the test, and this one has no fixture whose TearDown would reset them.
  SetPathsForTest("", "");
}

class NamingTest : public PassFixture {
 protected:
  // The four lines a completed choice adds to the lower list; the tests compare whole lists, so an
  // extra or missing blank line fails too.
  Lines Chosen(const std::string& name) const {
    return {"", W("Будет сохранён файл: - "), "", name};
  }
};

TEST_F(NamingTest, OkWithAnotherName) {
  S().SourceName = tmp / "book.txt";
  window.textNew = {"earlier"};
  window.saveAnswer = tmp / "other.lit";
  controller.KeyReNameClick();
  EXPECT_EQ(window.savePrompts, Lines{tmp / "book.lit"});
  EXPECT_EQ(S().TargetName, tmp / "other.lit");
  Lines want = Chosen(tmp / "other.lit");
  want.insert(want.begin(), "earlier");  // the list is not cleared
  EXPECT_EQ(window.textNew, want);
}

// The three warning lines come before the usual four, so the choice is still reported after the
// warning.
TEST_F(NamingTest, OkWithTheSourceNameWarns) {
  S().SourceName = tmp / "book.txt";
  window.saveAnswer = tmp / "book.txt";
  controller.KeyReNameClick();
  Lines want = {"", W("!!!      Осторожно         !!! "), W("!!! Имена файлов совпадают !!! ")};
  for (const auto& line : Chosen(tmp / "book.txt")) want.push_back(line);
  EXPECT_EQ(window.textNew, want);
}

// Names are compared by exact case: Book.txt against book.txt brings no warning, just the four
// lines.
TEST_F(NamingTest, LetterCaseMakesAnotherName) {
  S().SourceName = tmp / "book.txt";
  window.saveAnswer = tmp / "Book.txt";
  controller.KeyReNameClick();
  EXPECT_EQ(window.textNew, Chosen(tmp / "Book.txt"));
}

// With no source opened the prompt proposes default.lit in the fixture's home, and cancelling
// stores that proposal as the target instead of leaving it empty.
TEST_F(NamingTest, FirstUseCancelledTakesTheDefault) {
  controller.KeyReNameClick();
  EXPECT_EQ(window.savePrompts, Lines{tmp / "home/default.lit"});
  EXPECT_EQ(S().TargetName, tmp / "home/default.lit");
  EXPECT_EQ(window.textNew,
            (Lines{"", W(" !!! Осторожно !!!"), W(" Файл выбран не был! Предыдущее значение:"), "",
                   tmp / "home/default.lit"}));
}

TEST_F(NamingTest, CancelKeepsAnEarlierChoice) {
  window.saveAnswer = tmp / "chosen.lit";
  controller.KeyReNameClick();
  // Emptied so that the size checked below counts the second command's lines alone.
  window.textNew.clear();
  // An answer without a value stands for a cancelled dialog.
  window.saveAnswer.reset();
  controller.KeyReNameClick();
  EXPECT_EQ(S().TargetName, tmp / "chosen.lit");
  EXPECT_EQ(window.textNew.back(), tmp / "chosen.lit");
  // Five lines mean the cancel notice, which ends with the kept name; a completed choice would
  // have added four.
  EXPECT_EQ(window.textNew.size(), 5u);
}

TEST_F(NamingTest, NamingAndAboutTouchNoFileAndNotTheImport) {
  Import("text");
  const std::string work = ReadFile(WorkFile());
  window.saveAnswer = tmp / "out.lit";
  controller.KeyReNameClick();
  controller.KeyAboutClick();
  EXPECT_TRUE(S().SourceReady);
  EXPECT_EQ(ReadFile(WorkFile()), work);
  // out.lit is missing here although it has been chosen: naming only stores the name, and the
  // export creates the file.
  EXPECT_EQ(ListFolder(tmp.path()), "home source.txt work ");
  // The export still runs after the About text, and replaces it.
  controller.Export();
  // The export has a closing line end that the source lacked: 4 bytes became 6.
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "text\r\n");

  // The flag was true above; checking false as well shows that the About command leaves it alone
  // rather than setting it.
  S().SourceReady = false;
  controller.KeyAboutClick();
  EXPECT_FALSE(S().SourceReady);
}

TEST_F(NamingTest, AboutFillsTenLinesInEachList) {
  // Both lists start with a line that must vanish: appending would give 11 lines, and the second
  // click would double the text.
  window.viewText = {"old"};
  window.textNew = {"old"};
  controller.KeyAboutClick();
  const Lines upper = window.viewText;
  const Lines lower = window.textNew;
  controller.KeyAboutClick();
  EXPECT_EQ(window.viewText, upper);
  EXPECT_EQ(window.textNew, lower);
  ASSERT_EQ(upper.size(), 10u);
  ASSERT_EQ(lower.size(), 10u);
  EXPECT_EQ(upper[0], W("       Данная софтинка рисовалась как приложение к библиотеке "));
  EXPECT_EQ(upper[2], W("  страдают красивостями, разношёрстием и просто халатностью,"));
  EXPECT_EQ(upper[3], W("  тогда как разные редакторы и вьюверы даже из нередкого "));
  EXPECT_EQ(upper[4], W("  нынче числа автоопределяющих кодировку, частенько \"пасуют\""));
  EXPECT_EQ(upper[5], W("  перед служебными символами с кодами меньше x020h. Некоторые"));
  EXPECT_EQ(upper[7], W("  из-за встречающегося там кода x09h :-) К сожалению даже при"));
  EXPECT_EQ(upper[8], W("  сохранении вордовского DOC или RTF как \"просто текст\" мелкие"));
  EXPECT_EQ(upper[9], W("  коды \"просачиваются\". Вот и возникла мысль их \"отфильтрить\""));
  // A zero marks a line whose length is not compared, here 1 and 6; the tab check below still
  // covers them.
  const std::size_t upperLengths[] = {62, 0, 60, 57, 60, 61, 0, 61, 62, 61};
  for (std::size_t i = 0; i < 10; ++i) {
    if (upperLengths[i] != 0) {
      EXPECT_EQ(upper[i].size(), upperLengths[i]) << i;
    }
    EXPECT_EQ(upper[i].find('\t'), std::string::npos);
  }
  // Three bytes hold two spaces and one Cyrillic letter, as the text is in a single-byte code; the
  // lengths compared here therefore equal character counts.
  EXPECT_EQ(upper[1].substr(0, 3), "  " + W("ф"));
  EXPECT_NE(upper[6].find(".example"), std::string::npos);
  EXPECT_EQ(lower[3], W("                Корректор текстовых файлов в 8-битных форматах"));
  EXPECT_EQ(lower[4], W("              Версия третья, водоэмульсионная, почти подсохшая..."));
  EXPECT_EQ(lower[7],
            W("   Прошу за глюки не винить - я не программист а только пописать вышел..."));
  EXPECT_EQ(lower[3].size(), 62u);
  EXPECT_EQ(lower[4].size(), 65u);
  EXPECT_EQ(lower[7].size(), 73u);
  for (std::size_t i : {0, 2, 5, 6, 8, 9}) EXPECT_EQ(lower[i], "") << i;
  EXPECT_FALSE(lower[1].empty());
}

}  // namespace
}  // namespace vemor::test
