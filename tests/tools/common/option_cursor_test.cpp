#include "common/option_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra::tools {
namespace {

// Each step of a walk: the name next() gives, what was written, the attached value, and the
// value the option then takes ("-" for a flag, whose value is not asked for).
struct Step {
  std::string name;
  std::string written;
  std::optional<std::string> attached;
  std::optional<std::string> value;
};

std::vector<Step> walk(const std::vector<std::string_view>& arguments, AttachedValues attached,
                       const std::vector<bool>& takesValue) {
  OptionCursor cursor(arguments, attached);
  std::vector<Step> steps;
  while (!cursor.atEnd()) {
    Step step;
    step.name = cursor.next();
    step.written = cursor.written();
    if (const auto given = cursor.attached()) step.attached = std::string(*given);
    if (steps.size() < takesValue.size() && takesValue[steps.size()]) {
      if (const auto value = cursor.value()) step.value = std::string(*value);
    } else {
      step.value = "-";
    }
    steps.push_back(step);
  }
  return steps;
}

void expectSteps(const std::vector<Step>& got, const std::vector<Step>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t at = 0; at < want.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(got[at].name, want[at].name);
    EXPECT_EQ(got[at].written, want[at].written);
    EXPECT_EQ(got[at].attached, want[at].attached);
    EXPECT_EQ(got[at].value, want[at].value);
  }
}

TEST(OptionCursor, AValueFollowsAsTheNextArgumentTakenWhole) {
  expectSteps(walk({"--port", "--keep-going", "--loop"}, AttachedValues::no, {true, false}),
              {{"--port", "--port", std::nullopt, "--keep-going"},
               {"--loop", "--loop", std::nullopt, "-"}});
  expectSteps(walk({"--port", ""}, AttachedValues::no, {true}),
              {{"--port", "--port", std::nullopt, ""}});
  expectSteps(walk({"--port"}, AttachedValues::no, {true}),
              {{"--port", "--port", std::nullopt, std::nullopt}});
}

TEST(OptionCursor, AttachedValuesSplitAtTheFirstEqualsOfADoubleDashArgument) {
  expectSteps(walk({"--block-name=a=b", "next"}, AttachedValues::afterEquals, {true, false}),
              {{"--block-name", "--block-name=a=b", "a=b", "a=b"}, {"next", "next", {}, "-"}});
  expectSteps(walk({"--port="}, AttachedValues::afterEquals, {true}),
              {{"--port", "--port=", "", ""}});
  // A flag keeps what was attached, for the tool to refuse.
  expectSteps(walk({"--help=1"}, AttachedValues::afterEquals, {false}),
              {{"--help", "--help=1", "1", "-"}});
  expectSteps(walk({"--=x"}, AttachedValues::afterEquals, {false}), {{"--", "--=x", "x", "-"}});
  // Single-dash and plain arguments stay whole.
  expectSteps(walk({"-h=1", "a=b"}, AttachedValues::afterEquals, {false, false}),
              {{"-h=1", "-h=1", std::nullopt, "-"}, {"a=b", "a=b", std::nullopt, "-"}});
}

TEST(OptionCursor, WithoutAttachedValuesEqualsIsPartOfTheName) {
  expectSteps(walk({"--rate=5", "10"}, AttachedValues::no, {true}),
              {{"--rate=5", "--rate=5", std::nullopt, "10"}});
}

}  // namespace
}  // namespace tachyra::tools
