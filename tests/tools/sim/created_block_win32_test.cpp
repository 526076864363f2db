// The Win32 named mapping as the tool creates it: a name lives while any handle to it is open,
// so every path that gives up a mapping must close its handle, or the name outlives the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "created_block.h"
#include "support/tools/sim_block.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {
namespace {

using test::blockExists;
using test::uniqueBlockName;

TEST(CreatedWin32Block, ARefusedExistingBlockKeepsNoHandleOfIt) {
  const std::string name = uniqueBlockName();
  CreateResult first = createBlock(name, false);
  ASSERT_TRUE(first.block) << first.message;
  const CreateResult refused = createBlock(name, false);
  ASSERT_FALSE(refused.block);
  EXPECT_EQ(refused.failure, CreateFailure::AlreadyExists);
  EXPECT_NE(refused.message.find("file mapping \"" + name + "\""), std::string::npos)
      << refused.message;

  first.block.reset();
  EXPECT_FALSE(blockExists(name));
}

// A mapping cannot grow: one smaller than the block, made by someone else, is not taken over.
TEST(CreatedWin32Block, ASmallerMappingIsNotTakenOverAndKeepsNoHandleOfIt) {
  const std::string name = uniqueBlockName();
  const HANDLE other =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_NE(other, nullptr) << GetLastError();

  const CreateResult taken = createBlock(name, true);
  EXPECT_FALSE(taken.block);
  EXPECT_EQ(taken.failure, CreateFailure::System);
  EXPECT_NE(taken.message.find("cannot map the file mapping \"" + name + "\""), std::string::npos)
      << taken.message;
  EXPECT_NE(taken.message.find("(error 5)"), std::string::npos) << taken.message;

  CloseHandle(other);
  EXPECT_FALSE(blockExists(name));
}

}  // namespace
}  // namespace tachyra::sim
