// The install rule the README gives: `cmake --install <build folder> --prefix <folder>` puts the
// program at <folder>/bin/kelvarin, ready to run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallRule, PutsTheProgramInTheBinFolderOfThePrefix) {
  testing_support::TemporaryFolder prefix("kelvarin-install");
  fs::path buildFolder = fs::path(KELVARIN_BINARY).parent_path();
  testing_support::CommandResult result = testing_support::runCommand(
      {"cmake", "--install", buildFolder.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(result.status, 0) << result.output;
  fs::path installed = prefix.path() / "bin" / "kelvarin";
  ASSERT_TRUE(fs::is_regular_file(installed)) << result.output;
  EXPECT_EQ(::access(installed.c_str(), X_OK), 0) << "not executable";
  EXPECT_EQ(fs::file_size(installed), fs::file_size(KELVARIN_BINARY));
}

}  // namespace
