#include "bridge_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "known_blocks.h"

namespace tachyra::bridge {
namespace {

ParsedOptions parse(const std::vector<std::string_view>& arguments) {
  return parseBridgeOptions(arguments);
}

TEST(BridgeOptions, DefaultsToEveryKnownBlockInDevShm) {
  const ParsedOptions parsed = parse({});
  ASSERT_TRUE(parsed.options);
  // Every block the bridge knows.
  EXPECT_FALSE(parsed.options->blockName);
  EXPECT_EQ(parsed.options->shmFolder, "/dev/shm");
  EXPECT_FALSE(parsed.options->endWithInput);
}

TEST(BridgeOptions, TakesEachOptionWithItsValue) {
  const ParsedOptions parsed =
      parse({"--block-name", "race", "--shm-folder=/run/shm", "--end-with-input"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->blockName, "race");
  EXPECT_EQ(parsed.options->shmFolder, "/run/shm");
  EXPECT_TRUE(parsed.options->endWithInput);
}

TEST(BridgeOptions, RefusesWhatWouldNotNameOneFileInTheFolder) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string error;
  } cases[] = {
      {{"--block-name"}, "--block-name needs a value"},
      {{"--block-name", ""}, "--block-name takes a name without / or \\: "},
      {{"--block-name", "a/b"}, "--block-name takes a name without / or \\: a/b"},
      {{"--block-name", "a\\b"}, "--block-name takes a name without / or \\: a\\b"},
      {{"--block-name", ".."}, "--block-name takes a name without / or \\: .."},
      {{"--shm-folder", "dev/shm"}, "--shm-folder takes a Linux path from /: dev/shm"},
      {{"--end-with-input=yes"}, "unknown argument: --end-with-input=yes"},
      {{"--loop"}, "unknown argument: --loop"},
  };
  for (const auto& row : cases) {
    const ParsedOptions parsed = parse(row.arguments);
    EXPECT_FALSE(parsed.options) << row.error;
    EXPECT_EQ(parsed.error, row.error);
  }
}

TEST(KnownBlocks, TheGamesBlockHasItsFullSizeAndOtherNamesItsLayout) {
  for (const std::string_view name : {"$pcars$", "tachyra-test-block"}) {
    const KnownBlock block = knownBlock(name);
    EXPECT_EQ(block.fullSize, 7316u) << name;
    EXPECT_EQ(block.gameStateAt, 8u) << name;
  }
  // The later games' block: at least as large as its header's version 9, whose game keeps its
  // state where the first game does.
  const KnownBlock later = knownBlock("$pcars2$");
  EXPECT_GE(later.fullSize, laterLayout::version9Size);
  EXPECT_EQ(later.gameStateAt, 8u);
}

}  // namespace
}  // namespace tachyra::bridge
