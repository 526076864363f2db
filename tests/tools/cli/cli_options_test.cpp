#include "cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tachyra::cli {
namespace {

ParsedOptions parse(std::vector<std::string_view> arguments) {
  return parseOptions(arguments);
}

TEST(CliOptions, NoArgumentsRunTheBridgeWithTheSavedChoices) {
  const ParsedOptions parsed = parse({});
  ASSERT_TRUE(parsed.options);
  EXPECT_FALSE(parsed.options->help);
  EXPECT_FALSE(parsed.options->listPorts);
  EXPECT_FALSE(parsed.options->keepGoing);
  EXPECT_FALSE(parsed.options->port);
  EXPECT_FALSE(parsed.options->blockName);
}

TEST(CliOptions, ValuesComeAsTheNextArgumentOrAfterEquals) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::string> port;
    std::optional<std::string> blockName;
    bool keepGoing;
    std::optional<BlockKind> blockLayout = std::nullopt;
  };
  const Case cases[] = {
      {{"--port", "/dev/ttyUSB0"}, "/dev/ttyUSB0", std::nullopt, false},
      {{"--port=/dev/ttyACM1"}, "/dev/ttyACM1", std::nullopt, false},
      // A value is taken whole, even when it looks like an option.
      {{"--port", "--keep-going"}, "--keep-going", std::nullopt, false},
      {{"--block-name", "bridge-2", "--keep-going"}, std::nullopt, "bridge-2", true},
      {{"--keep-going", "--block-name=a=b"}, std::nullopt, "a=b", true},
      {{"--port", "COM1", "--port", "COM3"}, "COM3", std::nullopt, false},
      {{"--block-name", "b", "--block-layout", "later"},
       std::nullopt,
       "b",
       false,
       BlockKind::Later},
      {{"--block-layout=first", "--block-name=b"}, std::nullopt, "b", false, BlockKind::First},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedOptions parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, c.port);
    EXPECT_EQ(parsed.options->blockName, c.blockName);
    EXPECT_EQ(parsed.options->keepGoing, c.keepGoing);
    EXPECT_EQ(parsed.options->blockLayout, c.blockLayout);
  }
}

TEST(CliOptions, FlagsAreRecognized) {
  EXPECT_TRUE(parse({"--help"}).options->help);
  EXPECT_TRUE(parse({"-h"}).options->help);
  EXPECT_TRUE(parse({"--list-ports"}).options->listPorts);
}

TEST(CliOptions, BadCommandLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--bogus"},
      {"COM3"},                 // no positional arguments
      {"-p", "COM3"},           // no short form of --port
      {"--port"},               // value missing at the end
      {"--port="},              // empty value
      {"--port", ""},           //
      {"--block-name"},         //
      {"--block-name", "a/b"},  // one path component only
      {"--block-name=/pcars"},  //
      {"--keep-going=yes"},     // flags take no value
      {"--help=1"},             //
      {"--list-ports", "--frobnicate"},
      {"--block-name", "b", "--block-layout", "second"},
      {"--block-layout", "later"},  // a layout names no block of its own
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ParsedOptions parsed = parse(arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(CliOptions, TheProgramNamesItselfWithoutItsFolderOrExe) {
  const struct {
    std::string_view argv0;
    std::string_view name;
  } cases[] = {
      {"tachyra-cli", "tachyra-cli"},
      {"./build/tools/cli/tachyra-cli", "tachyra-cli"},
      {"C:\\Program Files\\Tachyra\\tachyra-cli.exe", "tachyra-cli"},
      {"Z:/work/build-win/tools/cli/TACHYRA-CLI.EXE", "TACHYRA-CLI"},
      {"bridge.exe.backup", "bridge.exe.backup"},
      {".exe", ".exe"},
      {"C:\\Tachyra\\", "tachyra-cli"},
      {"", "tachyra-cli"},
  };
  for (const auto& c : cases) EXPECT_EQ(programName(c.argv0), c.name) << c.argv0;
  EXPECT_TRUE(usageText(programName("C:\\Tachyra\\tachyra-cli.exe"))
                  .starts_with("Usage: tachyra-cli [OPTION]...\n"));
}

}  // namespace
}  // namespace tachyra::cli
