// What only the POSIX shared memory does: a block of another user that others may only read
// opens and maps, as the bridge's may; one this user may not read, or a name taken by no block,
// does not open and says why, without hanging; a block that shrinks, goes or is replaced under
// its view is told apart and never kills the reader. What every system's does is in
// shared_memory_contract_test.cpp.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/test_block.h"
#include "telemetry/mapped_block.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::TestBlock;
namespace fs = std::filesystem;

// Runs `body` in a child that, when the test runs as root, has become the unprivileged user
// "nobody", so permission bits hold. Gives the child's exit code; 100: privileges not dropped.
template <class Body>
int runUnprivileged(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      _exit(100);
    }
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  if (child < 0) return -1;
  const int status = test_support::reapChild(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes what it names when the test ends, however it ends.
struct RemovedAtEnd {
  std::vector<std::string> paths;
  ~RemovedAtEnd() {
    for (const std::string& path : paths) unlink(path.c_str());
  }
};

// A fresh object of the block's size at `at`.
void makeObject(const std::string& at) {
  const int fd = open(at.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(layout::blockSize)), 0);
  close(fd);
}

class PosixReadOnlyTest : public ::testing::TestWithParam<mode_t> {};

// The bridge's block may belong to another user and grant others only reading.
TEST_P(PosixReadOnlyTest, AnObjectOthersMayOnlyReadOpensAndMaps) {
  TestBlock object(layout::blockSize, GetParam());
  object.write<std::int32_t>(8, 5);

  // In this process first: neither the open nor the mapping may ask for write access.
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  EXPECT_EQ(viewOwner->view().gameState(), 5);
  viewOwner.reset();

  const int code = runUnprivileged([&] {
    const std::optional<MappingHandle> childHandle =
        systemSharedMemory().openMapping(object.name().c_str());
    if (!childHandle) return 1;
    const std::optional<MappedBlock> childView = std::move(mapSharedMemory(*childHandle).block);
    if (!childView) return 2;
    return childView->view().gameState() == 5 ? 0 : 3;
  });
  if (code == 100) GTEST_SKIP() << "could not drop root privileges";
  EXPECT_EQ(code, 0) << "1: open failed, 2: map failed, 3: wrong value, other: child died";
}

INSTANTIATE_TEST_SUITE_P(Modes, PosixReadOnlyTest, ::testing::Values(mode_t{0444}, mode_t{0644}));

TEST(PosixBlockOpen, ABlockThisUserMayNotReadStaysUnopenedAndSaysSo) {
  TestBlock object(layout::blockSize, 0600);
  const int code = runUnprivileged([&] {
    const OpenResult opened = systemSharedMemory().openBlock(object.name().c_str());
    if (opened.handle) return 1;
    if (opened.failure != OpenFailure::AccessDenied || opened.errorCode != EACCES) return 2;
    return 0;
  });
  if (code == 100) GTEST_SKIP() << "could not drop root privileges";
  EXPECT_EQ(code, 0) << "1: it opened, 2: another reason, other: child died";
  EXPECT_EQ(systemSharedMemory().openBlock(test_support::absentBlockName().c_str()).failure,
            OpenFailure::Absent);
}

// Waiting for the game, each pass opens the block by its name until the game makes it: however
// the name appears after failed opens, the next open finds it.
TEST(PosixBlockOpen, ABlockMadeAfterFailedOpensOpensAtTheNext) {
  const std::string name = test_support::absentBlockName();
  const std::string path = "/dev/shm/" + name;
  const std::string elsewhere = path + "-elsewhere";
  const struct {
    const char* how;
    std::function<void()> make;
  } cases[] = {
      {"made", [&] { makeObject(path); }},
      {"moved in",
       [&] {
         makeObject(elsewhere);
         ASSERT_EQ(rename(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"linked in",
       [&] {
         makeObject(elsewhere);
         ASSERT_EQ(link(elsewhere.c_str(), path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const RemovedAtEnd made{{path, elsewhere}};
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_EQ(systemSharedMemory().openBlock(name.c_str()).failure, OpenFailure::Absent);
    }
    c.make();
    const OpenResult opened = systemSharedMemory().openBlock(name.c_str());
    ASSERT_TRUE(opened.handle);
    systemSharedMemory().closeHandle(*opened.handle);
  }
}

// A waiting worker asks for both games' names in turn: a block made under either, at any point
// of a round, is found by the round after it at the latest.
TEST(PosixBlockOpen, NamesAskedInTurnEachFindTheirBlockWhenItIsMade) {
  const std::string first = test_support::absentBlockName() + "-first";
  const std::string later = test_support::absentBlockName() + "-later";
  const struct {
    const char* when;
    const std::string& made;
    bool beforeRound;  // else between the round's two asks
  } cases[] = {{"the first before a round", first, true},
               {"the later before a round", later, true},
               {"the first within a round", first, false},
               {"the later within a round", later, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string path = "/dev/shm/" + c.made;
    const RemovedAtEnd made{{path}};
    auto open = [](const std::string& name) {
      return systemSharedMemory().openBlock(name.c_str());
    };
    for (int round = 0; round < 3; ++round) {
      ASSERT_FALSE(open(first).handle);
      ASSERT_FALSE(open(later).handle);
    }
    if (c.beforeRound) makeObject(path);
    std::optional<MappingHandle> found = open(first).handle;
    if (!c.beforeRound) makeObject(path);
    if (!found) found = open(later).handle;
    for (int round = 0; round < 1 && !found; ++round) {
      found = open(first).handle;
      if (!found) found = open(later).handle;
    }
    ASSERT_TRUE(found);
    systemSharedMemory().closeHandle(*found);
  }
}

// A child forked by a program shares what the program watches the blocks with: what the child
// does must not hide a change from the program.
TEST(PosixBlockOpen, AChildsOpensHideNoBlockFromItsParent) {
  const std::string name = test_support::absentBlockName();
  ASSERT_EQ(systemSharedMemory().openBlock(name.c_str()).failure, OpenFailure::Absent);
  ASSERT_EQ(systemSharedMemory().openBlock(name.c_str()).failure, OpenFailure::Absent);
  const std::string path = "/dev/shm/" + name;
  const RemovedAtEnd made{{path}};
  makeObject(path);
  const pid_t child = fork();
  if (child == 0) {
    systemSharedMemory().openBlock((name + "-not-there").c_str());
    _exit(0);
  }
  ASSERT_GT(child, 0);
  test_support::reapChild(child);
  const OpenResult opened = systemSharedMemory().openBlock(name.c_str());
  EXPECT_TRUE(opened.handle);
  if (opened.handle) systemSharedMemory().closeHandle(*opened.handle);
}

// Anyone may put something else under the block's name in /dev/shm. A FIFO held open() until a
// writer came, so each open runs in a child that must end within the limit.
TEST(PosixBlockOpen, ANameTakenByNoBlockDoesNotOpenAndNeverWaits) {
  namespace fs = std::filesystem;
  const TestBlock real(layout::blockSize);
  const std::string name = test_support::absentBlockName();
  const fs::path path = fs::path("/dev/shm") / name;
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a folder", [&] { fs::create_directory(path); }},
      {"a link to a block", [&] { fs::create_symlink(fs::path("/dev/shm") / real.name(), path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const pid_t child = fork();
    if (child == 0) {
      const OpenResult opened = systemSharedMemory().openBlock(name.c_str());
      _exit(opened.handle ? 1 : opened.failure == OpenFailure::NotABlock ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    const int status = test_support::reapChild(child, std::chrono::seconds(3));
    fs::remove(path);
    ASSERT_TRUE(WIFEXITED(status)) << "the open hung or died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it opened, 2: another reason";
  }
}

// The block as the worker holds it, changed under its view by another user's program.
class PosixBlockChange : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.write<std::int32_t>(layout::gameState, 1);
    block_.write<float>(layout::rpm, 4000.0f);
    const std::optional<MappingHandle> handle =
        systemSharedMemory().openMapping(block_.name().c_str());
    ASSERT_TRUE(handle);
    mapped_ = std::move(mapSharedMemory(*handle).block);
    ASSERT_TRUE(mapped_);
    ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  }

  void resize(off_t size) {
    const int fd = shm_open(block_.path().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }

  // A new block under the same name, as a restarted game makes it. The old one stays linked
  // under `kept` when that is given, so only its name tells the change.
  void replace(const char* kept = nullptr) {
    const std::string shm = "/dev/shm/";
    if (kept != nullptr) {
      ASSERT_EQ(link((shm + block_.name()).c_str(), (shm + kept).c_str()), 0);
    }
    const std::string fresh = block_.name() + "-new";
    const int fd = shm_open(("/" + fresh).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(layout::blockSize)), 0);
    close(fd);
    ASSERT_EQ(rename((shm + fresh).c_str(), (shm + block_.name()).c_str()), 0);
  }

  TestBlock block_{layout::blockSize};
  std::optional<MappedBlock> mapped_;
};

// Within the view's last page (its pages all still there, the rest reading as zeros), past a
// page, and to nothing; each told again at the next pass.
constexpr off_t shrunkSizes[] = {5000, 4096, 0};

TEST_F(PosixBlockChange, AShrunkenBlockIsToldAndReadingItNeverKills) {
  for (const off_t size : shrunkSizes) {
    SCOPED_TRACE(size);
    resize(size);
    EXPECT_EQ(mapped_->refresh(), BlockPresence::Shrunk);
    EXPECT_EQ(mapped_->refresh(), BlockPresence::Shrunk);
  }
  // Grown back, its lost bytes read as zero: the game is over, which the pass then sees.
  resize(static_cast<off_t>(layout::blockSize));
  ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  EXPECT_EQ(mapped_->passView().gameState(), 0);
  EXPECT_EQ(mapped_->passView().rpm(), 0.0f);
}

TEST_F(PosixBlockChange, AGrownBlockIsStillTheBlock) {
  resize(65536);
  block_.write<float>(layout::rpm, 6500.0f);
  ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  EXPECT_EQ(mapped_->passView().rpm(), 6500.0f);
}

TEST_F(PosixBlockChange, ARemovedBlockIsToldSoIsOneMadeAnewUnderItsName) {
  ASSERT_EQ(shm_unlink(block_.path().c_str()), 0);
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Removed);
  replace();
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Removed);
}

TEST_F(PosixBlockChange, ABlockStillLinkedElsewhereIsToldReplacedByItsName) {
  const std::string kept = block_.name() + "-kept";
  replace(kept.c_str());
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Replaced);
  shm_unlink(("/" + kept).c_str());
}

// What another program may do to the block's name while it is mapped, and what each pass
// must tell: most of these change nothing the block's own watch misses, some change only its
// metadata, and the last look must still be right after any number of them.
struct NameChange {
  const char* what;
  std::function<void(const std::string& path, const std::string& other)> change;
  BlockPresence told;
};

class PosixBlockNameChange : public PosixBlockChange,
                             public ::testing::WithParamInterface<NameChange> {};

TEST_P(PosixBlockNameChange, EachPassTellsWhatTheNameNowLeadsTo) {
  const std::string path = "/dev/shm/" + block_.name();
  const std::string other = path + "-other";
  const RemovedAtEnd made{{other}};
  GetParam().change(path, other);
  EXPECT_EQ(mapped_->refresh(), GetParam().told);
  // Told again on the next pass, with nothing further happening.
  EXPECT_EQ(mapped_->refresh(), GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PosixBlockNameChange,
    ::testing::Values(
        NameChange{"Unlinked", [](auto& path, auto&) { ASSERT_EQ(unlink(path.c_str()), 0); },
                   BlockPresence::Removed},
        NameChange{
            "RenamedAway",
            [](auto& path, auto& other) { ASSERT_EQ(rename(path.c_str(), other.c_str()), 0); },
            BlockPresence::Removed},
        NameChange{"RenamedOver",
                   [](auto& path, auto& other) {
                     makeObject(other);
                     ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
                   },
                   BlockPresence::Removed},
        NameChange{"ExchangedWithAnother",
                   [](auto& path, auto& other) {
                     makeObject(other);
                     ASSERT_EQ(renameat2(AT_FDCWD, other.c_str(), AT_FDCWD, path.c_str(),
                                         RENAME_EXCHANGE),
                               0);
                   },
                   BlockPresence::Replaced},
        NameChange{"LinkedElsewhereToo",
                   [](auto& path, auto& other) { ASSERT_EQ(link(path.c_str(), other.c_str()), 0); },
                   BlockPresence::Present},
        NameChange{"ItsModeChanged",
                   [](auto& path, auto&) { ASSERT_EQ(chmod(path.c_str(), 0644), 0); },
                   BlockPresence::Present},
        NameChange{"ItsModeChangedThenUnlinked",
                   [](auto& path, auto&) {
                     ASSERT_EQ(chmod(path.c_str(), 0644), 0);
                     ASSERT_EQ(unlink(path.c_str()), 0);
                   },
                   BlockPresence::Removed},
        NameChange{"NothingDone", [](auto&, auto&) {}, BlockPresence::Present}),
    [](const auto& change) { return std::string(change.param.what); });

TEST_F(PosixBlockChange, AChildsPassesHideNoChangeFromItsParent) {
  ASSERT_EQ(shm_unlink(block_.path().c_str()), 0);
  const pid_t child = fork();
  if (child == 0) _exit(mapped_->refresh() == BlockPresence::Removed ? 0 : 1);
  ASSERT_GT(child, 0);
  const int status = test_support::reapChild(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Removed);
}

// Passes that found nothing changed, then a change: a look that trusts an earlier pass must
// still see it.
TEST_F(PosixBlockChange, AChangeAfterQuietPassesIsToldOnTheNextPass) {
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  ASSERT_EQ(chmod(("/dev/shm/" + block_.name()).c_str(), 0644), 0);
  ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  replace();
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Removed);
}

// A name that became a link to the block before it was mapped: what happens to the name then
// says nothing of the block, nor what happens to the block of the name, so each pass must
// still follow the link.
class PosixBlockLinkedName : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<MappingHandle> handle =
        systemSharedMemory().openMapping(block_.name().c_str());
    ASSERT_TRUE(handle);
    ASSERT_EQ(rename(path_.c_str(), real_.c_str()), 0);
    ASSERT_EQ(symlink(real_.c_str(), path_.c_str()), 0);
    mapped_ = std::move(mapSharedMemory(*handle).block);
    ASSERT_TRUE(mapped_);
    ASSERT_EQ(mapped_->refresh(), BlockPresence::Present);
  }

  void TearDown() override {
    mapped_.reset();
    fs::remove(path_);
    fs::remove(fresh_);
    // The test block removes its own name.
    if (rename(real_.c_str(), path_.c_str()) != 0) makeObject(path_);
  }

  TestBlock block_{layout::blockSize};
  const std::string path_ = "/dev/shm/" + block_.name();
  const std::string real_ = path_ + "-real";
  const std::string fresh_ = path_ + "-fresh";
  std::optional<MappedBlock> mapped_;
};

TEST_F(PosixBlockLinkedName, TheLinkPointedElsewhereIsToldReplaced) {
  makeObject(fresh_);
  const std::string relinked = path_ + "-link";
  ASSERT_EQ(symlink(fresh_.c_str(), relinked.c_str()), 0);
  ASSERT_EQ(rename(relinked.c_str(), path_.c_str()), 0);
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Replaced);
}

TEST_F(PosixBlockLinkedName, TheBlockBehindTheLinkUnlinkedIsToldRemoved) {
  ASSERT_EQ(unlink(real_.c_str()), 0);
  EXPECT_EQ(mapped_->refresh(), BlockPresence::Removed);
}

TEST_F(PosixBlockLinkedName, TheBlockBehindTheLinkShrunkenIsTold) {
  for (const off_t size : shrunkSizes) {
    SCOPED_TRACE(size);
    ASSERT_EQ(truncate(real_.c_str(), size), 0);
    EXPECT_EQ(mapped_->refresh(), BlockPresence::Shrunk);
    EXPECT_EQ(mapped_->refresh(), BlockPresence::Shrunk);
  }
}

}  // namespace
}  // namespace tachyra
