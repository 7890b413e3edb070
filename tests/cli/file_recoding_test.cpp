// One file's recoding as a value, where a run of the program cannot show it: a target held
// for its batch is written in full but takes its name only when it is put in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commit_batch.h"
#include "cli/file_recoding.h"
#include "cli/options.h"
#include "temp_dir.h"

namespace vemor::cli {
namespace {

Options Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& arg : args) argv.push_back(arg.data());
  const Parsed parsed = ParseArguments(argv);
  EXPECT_FALSE(parsed.wrong) << parsed.error;
  return parsed.options;
}

TEST(FileRecodingTest, AHeldTargetTakesItsNameOnlyWhenPutInPlace) {
  const test::TempDir dir;
  // "Привет" in 866, and in 1251.
  const std::string source866 = "\x8F\xE0\xA8\xA2\xA5\xE2\r\n";
  const std::string target1251 = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
  test::WriteFile(dir / "kept.txt", source866);
  test::WriteFile(dir / "dropped.txt", source866);
  const Options options =
      Parse({"--from", "866", "--to", "1251", dir / "kept.txt", dir / "dropped.txt"});
  const std::vector<Job> jobs = JobsOf(options, [](const std::string&, const std::error_code&) {
    ADD_FAILURE() << "no folder is walked";
  });
  ASSERT_EQ(jobs.size(), 2U);
  Targets targets(options, jobs);
  targets.ClaimFiles(1);
  Reporter reporter(/*verbose=*/false);
  const RunContext context{.options = &options,
                           .targets = &targets,
                           .reporter = &reporter,
                           .files = jobs.size(),
                           .batching = true,
                           .closed = {}};
  Worker worker;
  std::vector<FileOutcome> outcomes;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const FileTask task{i, &jobs[i], options.settings, targets.TargetOf(jobs[i])};
    outcomes.push_back(RecodeFile(task, context, worker));
    EXPECT_EQ(outcomes.back().step, FileEnd::Held) << jobs[i].path;
    EXPECT_TRUE(outcomes.back().messages.empty());
    EXPECT_EQ(outcomes.back().bytesRead, source866.size());
    EXPECT_EQ(outcomes.back().bytesWritten, target1251.size());
    ASSERT_NE(outcomes.back().out, nullptr);
  }
  // Written in full, neither target has its name yet.
  EXPECT_FALSE(test::Exists(dir / "kept.lit"));
  EXPECT_FALSE(test::Exists(dir / "dropped.lit"));

  // A target dropped before its batch leaves nothing; one put in place takes its name.
  outcomes[1].out.reset();
  CommitBatch batch(/*held=*/4);
  batch.Add({.job = 0,
             .out = std::move(outcomes[0].out),
             .bytes = outcomes[0].bytesWritten,
             .device = outcomes[0].device});
  batch.End();
  std::vector<CommitBatch::Target> placed = batch.Next();
  ASSERT_EQ(placed.size(), 1U);
  batch.PutInPlace(placed);
  EXPECT_FALSE(placed[0].error) << placed[0].error.message();
  EXPECT_FALSE(batch.SyncNames());
  EXPECT_EQ(test::ReadFile(dir / "kept.lit"), target1251);
  EXPECT_EQ(test::ListFolder(dir.path()), "dropped.txt kept.lit kept.txt ");
  EXPECT_EQ(test::ReadFile(dir / "kept.txt"), source866);
}

}  // namespace
}  // namespace vemor::cli
