#include "telemetry/shared_memory.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "link/window.h"
#include "support/recording_window.h"
#include "telemetry/block_fixture.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;

using test_support::RecordingWindow;

// Answers as told and writes down every call, with its arguments, in order.
class FakeSharedMemorySystem final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    calls.push_back("open " + std::string(name));
    return openResult;
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    calls.push_back("map " + std::to_string(handle.value) + " " + std::to_string(bytes));
    return mapResult;
  }
  void closeHandle(MappingHandle handle) override {
    calls.push_back("close " + std::to_string(handle.value));
  }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    calls.push_back("unmap " + std::to_string(bytes));
    unmappedView = view;
  }

  std::optional<MappingHandle> openResult;
  MapResult mapResult{nullptr, 0};
  std::vector<std::string> calls;
  const std::byte* unmappedView = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Field reads, the viewed participant and its name, over a block in test memory.

struct Int32Field {
  const char* name;
  std::size_t offset;
  std::int32_t (SharedMemory::*read)() const;
};

struct FloatField {
  const char* name;
  std::size_t offset;
  float (SharedMemory::*read)() const;
};

// Offsets written out as the simulator lays the block out, not taken from the layout header,
// so a wrong constant there shows up here.
constexpr Int32Field int32Fields[] = {
    {"gameState", 8, &SharedMemory::gameState},
    {"raceState", 16, &SharedMemory::raceState},
    {"viewedParticipantIndex", 20, &SharedMemory::viewedParticipantIndex},
    {"numParticipants", 24, &SharedMemory::numParticipants},
    {"gear", 6872, &SharedMemory::gear},
};

constexpr FloatField floatFields[] = {
    {"bestLapTime", 6712, &SharedMemory::bestLapTime},
    {"lastLapTime", 6716, &SharedMemory::lastLapTime},
    {"currentTime", 6720, &SharedMemory::currentTime},
    {"splitTimeAhead", 6724, &SharedMemory::splitTimeAhead},
    {"splitTimeBehind", 6728, &SharedMemory::splitTimeBehind},
    {"oilTempCelsius", 6816, &SharedMemory::oilTempCelsius},
    {"oilPressureKPa", 6820, &SharedMemory::oilPressureKPa},
    {"waterTempCelsius", 6824, &SharedMemory::waterTempCelsius},
    {"waterPressureKPa", 6828, &SharedMemory::waterPressureKPa},
    {"fuelPressureKPa", 6832, &SharedMemory::fuelPressureKPa},
    {"fuelLevel", 6836, &SharedMemory::fuelLevel},
    {"fuelCapacity", 6840, &SharedMemory::fuelCapacity},
    {"speed", 6844, &SharedMemory::speed},
    {"rpm", 6848, &SharedMemory::rpm},
    {"maxRpm", 6852, &SharedMemory::maxRpm},
    {"indicatorLevel", 7284, &SharedMemory::indicatorLevel},
};

// A distinct value per field, so a reader at a neighbour's offset reads the wrong one.
std::int32_t int32ValueAt(std::size_t offset) {
  return -7 * static_cast<std::int32_t>(offset) - 1;
}
float floatValueAt(std::size_t offset) {
  return static_cast<float>(offset) + 0.25f;
}

TEST(SharedMemoryView, EveryFieldReadsItsOwnOffset) {
  TestBlock block;
  for (const auto& field : int32Fields) block.setInt32(field.offset, int32ValueAt(field.offset));
  for (const auto& field : floatFields) block.setFloat(field.offset, floatValueAt(field.offset));
  // The bytes around the indicator byte are set too: a wider or signed load shows.
  block.setByte(6883, 0x5A);
  block.setByte(6884, 0xC8);
  block.setByte(6885, 0xFF);

  const SharedMemory view = block.view();
  for (const auto& field : int32Fields) {
    EXPECT_EQ((view.*field.read)(), int32ValueAt(field.offset)) << field.name;
  }
  for (const auto& field : floatFields) {
    EXPECT_EQ((view.*field.read)(), floatValueAt(field.offset)) << field.name;
  }
  EXPECT_EQ(view.indicatorByte(), 200);
}

struct LookupCase {
  std::int32_t index;
  std::int32_t numParticipants;
  std::optional<std::size_t> recordOffset;  // from the block's first byte; none: no record
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << "index " << c.index << " of " << c.numParticipants;
}

class ViewedParticipantTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ViewedParticipantTest, GivesTheRecordOnlyForAValidIndex) {
  const LookupCase& c = GetParam();
  TestBlock block;
  block.setInt32(20, c.index);
  block.setInt32(24, c.numParticipants);
  const SharedMemory view = block.view();

  const std::optional<ParticipantInfo> record = viewedParticipant(view);
  ASSERT_EQ(record.has_value(), c.recordOffset.has_value());
  if (record) {
    EXPECT_EQ(record->data() - view.data(), static_cast<std::ptrdiff_t>(*c.recordOffset));
  }
}

INSTANTIATE_TEST_SUITE_P(
    IndexAgainstCountAndTable, ViewedParticipantTest,
    ::testing::Values(LookupCase{-1, 20, std::nullopt},  // no participant viewed
                      LookupCase{19, 20, 1928}, LookupCase{20, 20, std::nullopt},
                      LookupCase{63, 70, 6328},          // the table's last record
                      LookupCase{64, 70, std::nullopt},  // beyond the table, whatever the count
                      LookupCase{-2, 20, std::nullopt}, LookupCase{INT32_MIN, 20, std::nullopt},
                      LookupCase{0, 0, std::nullopt}, LookupCase{0, 1, 28},
                      LookupCase{0, -5, std::nullopt}));  // the count compares signed

TEST(ViewedParticipant, ReadsPositionAndLapOfTheViewedRecord) {
  TestBlock block;
  block.setParticipant(4, "Other", 9, 9);
  block.setParticipant(6, "Other", 9, 9);
  block.setInt32(528 + 84, 3);  // record 5 starts at 28 + 5 * 100
  block.setInt32(528 + 92, 12);
  block.setInt32(20, 5);
  block.setInt32(24, 8);

  const std::optional<ParticipantInfo> record = viewedParticipant(block.view());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->racePosition(), 3);
  EXPECT_EQ(record->currentLap(), 12);
}

struct NameCase {
  const char* label;
  std::string_view nameArea;  // the bytes from record offset 1
  std::string expected;       // UTF-8
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t n = 0; n < count; ++n) text += static_cast<char>('a' + n % 26);
  return text;
}

const std::string fullNameArea = letters(83);

class ParticipantNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParticipantNameTest, DecodesTheNameAreaUpToItsNul) {
  const NameCase& c = GetParam();
  TestBlock block;
  constexpr std::size_t record = 28 + 2 * 100;
  for (std::size_t n = 0; n < c.nameArea.size(); ++n) {
    block.setByte(record + 1 + n, static_cast<std::uint8_t>(c.nameArea[n]));
  }
  // Byte 0 of the record and the race position right after the name area are not part of the
  // name; both are made printable so that reading them would show.
  block.setByte(record, 'X');
  block.setInt32(record + 84, 0x41414141);

  std::string name = "what the last pass held, longer than any name here";
  participantName(ParticipantInfo(block.view().data() + record), name);
  EXPECT_EQ(name, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    NameAreas, ParticipantNameTest,
    ::testing::Values(NameCase{"EndsAtTheFirstNul", std::string_view("Alice\0Bob", 9), "Alice"},
                      NameCase{"EmptyWhenTheFirstByteIsNul", std::string_view("\0Alice", 6), ""},
                      NameCase{"StopsAtOffset84WithoutANul", fullNameArea, fullNameArea},
                      NameCase{"DecodesWindows1252", "Ren\xE9", "Ren\xC3\xA9"},
                      NameCase{"DecodesWindows1252BeyondLatin1", "\x80", "\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// The calls to the operating system, through a fake system.

TEST(OpenSharedMemory, AsksForTheSimulatorsBlockByName) {
  FakeSharedMemorySystem fake;
  fake.openResult = MappingHandle{42};

  const std::optional<MappingHandle> handle = openSharedMemory(fake);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->value, 42);
  // The fake reads the name up to its NUL, so this pins the seven characters and their ending.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"open $pcars$"});
}

TEST(OpenSharedMemory, GivesNoneAndDoesNothingElseWhileTheBlockIsAbsent) {
  FakeSharedMemorySystem fake;
  EXPECT_FALSE(openSharedMemory(fake).has_value());
  EXPECT_EQ(fake.calls, std::vector<std::string>{"open $pcars$"});
}

TEST(MapSharedMemory, MapsTheBlocksSizeAndShowsNothing) {
  TestBlock block;
  FakeSharedMemorySystem fake;
  fake.mapResult = {block.view().data(), 0};
  RecordingWindow window;

  const std::optional<SharedMemory> view = mapSharedMemory(MappingHandle{7}, window, fake);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->data(), block.view().data());
  EXPECT_EQ(fake.calls, std::vector<std::string>{"map 7 7316"});
  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(window.statuses.empty());
}

class MapFailureTest : public ::testing::TestWithParam<std::pair<std::uint32_t, const char*>> {};

TEST_P(MapFailureTest, ShowsOneSystemErrorWithTheUnsignedCodeAndClosesTheHandle) {
  const auto [code, expectedText] = GetParam();
  FakeSharedMemorySystem fake;
  fake.mapResult = {nullptr, code};
  RecordingWindow window;

  EXPECT_FALSE(mapSharedMemory(MappingHandle{7}, window, fake).has_value());
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, expectedText);
  EXPECT_EQ(window.messages[0].caption, "System error");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(window.statuses.empty());
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"map 7 7316", "close 7"}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MapFailureTest,
    ::testing::Values(std::pair{5u, "Could not open file mapping object (5)."},
                      std::pair{0u, "Could not open file mapping object (0)."},
                      std::pair{2147483648u, "Could not open file mapping object (2147483648)."},
                      std::pair{4294967295u, "Could not open file mapping object (4294967295)."}),
    [](const auto& info) { return "Code" + std::to_string(info.param.first); });

TEST(ReleaseSharedMemory, ClosesTheHandleAndThenUnmapsTheView) {
  TestBlock block;
  FakeSharedMemorySystem fake;

  releaseSharedMemory(MappingHandle{7}, block.view(), fake);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"close 7", "unmap 7316"}));
  EXPECT_EQ(fake.unmappedView, block.view().data());
}

// ---------------------------------------------------------------------------------------------
// The POSIX system over real shared-memory objects. Each test makes its own object under a
// name of its own, never the simulator's, so tests can run side by side and beside a bridge.

bool descriptorIsOpen(std::intptr_t fd) {
  return fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF;
}

// Waits for the child within a deadline; a child that hangs is killed. Gives the wait status.
int reapChild(pid_t child, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child) return status;
    if (reaped < 0) return -1;  // not a status of any exit
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// A shared-memory object the test creates, writes through its own read-write mapping and
// removes again.
class TestObject {
 public:
  TestObject(std::size_t size, mode_t mode) : size_(size) {
    static int count = 0;
    name_ = "tachyra-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    fd_ = shm_open(path().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd_ < 0) throw std::runtime_error("shm_open: " + std::string(std::strerror(errno)));
    // The creating descriptor stays writable whatever the mode; fchmod sets it past the umask.
    if (fchmod(fd_, mode) != 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw std::runtime_error("set up: " + std::string(std::strerror(errno)));
    }
    if (size > 0) {
      void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (bytes == MAP_FAILED)
        throw std::runtime_error("mmap: " + std::string(std::strerror(errno)));
      bytes_ = static_cast<std::byte*>(bytes);
    }
  }
  ~TestObject() {
    if (bytes_ != nullptr) munmap(bytes_, size_);
    if (fd_ >= 0) close(fd_);
    shm_unlink(path().c_str());
  }
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;

  // The name as openMapping takes it, without the leading slash.
  const std::string& name() const { return name_; }
  std::string path() const { return "/" + name_; }

  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }

 private:
  std::string name_;
  std::size_t size_;
  int fd_ = -1;
  std::byte* bytes_ = nullptr;
};

class PosixSharedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { object_.reset(); }

  TestObject& createObject(std::size_t size = layout::blockSize, mode_t mode = 0600) {
    object_.emplace(size, mode);
    return *object_;
  }

  std::optional<TestObject> object_;
  RecordingWindow window_;
};

TEST_F(PosixSharedMemoryTest, AnAbsentObjectDoesNotOpen) {
  const std::string name = "tachyra-test-" + std::to_string(getpid()) + "-absent";
  shm_unlink(("/" + name).c_str());
  EXPECT_FALSE(systemSharedMemory().openMapping(name.c_str()).has_value());
}

TEST_F(PosixSharedMemoryTest, TheViewReadsWhatWasWrittenAtEachOffset) {
  TestObject& object = createObject();
  object.write<std::int32_t>(8, 2);
  object.write<std::int32_t>(16, 3);
  object.write<std::int32_t>(6872, -1);
  object.write<float>(6848, 7512.3f);
  object.write<float>(6844, 34.2f);
  object.write<float>(7284, 0.75f);
  object.write<std::uint8_t>(6884, 0xC8);
  object.write<std::uint8_t>(6885, 0xFF);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  const std::optional<SharedMemory> view = mapSharedMemory(*handle, window_);
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(window_.messages.empty());

  EXPECT_EQ(view->gameState(), 2);
  EXPECT_EQ(view->raceState(), 3);
  EXPECT_EQ(view->gear(), -1);
  EXPECT_EQ(view->rpm(), 7512.3f);
  EXPECT_EQ(view->speed(), 34.2f);
  EXPECT_EQ(view->indicatorLevel(), 0.75f);
  EXPECT_EQ(view->indicatorByte(), 200);

  // Nothing is cached: a write after mapping shows in the next read.
  object.write<std::int32_t>(8, 0);
  object.write<float>(6848, 1250.5f);
  EXPECT_EQ(view->gameState(), 0);
  EXPECT_EQ(view->rpm(), 1250.5f);

  releaseSharedMemory(*handle, *view);
}

TEST_F(PosixSharedMemoryTest, ABiggerObjectMapsItsFirstBytes) {
  TestObject& object = createObject(8192);
  object.write<float>(7284, 0.5f);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  const std::optional<SharedMemory> view = mapSharedMemory(*handle, window_);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->indicatorLevel(), 0.5f);
  releaseSharedMemory(*handle, *view);
}

TEST_F(PosixSharedMemoryTest, ReleaseClosesTheDescriptorAndUnmapsTheWholeView) {
  TestObject& object = createObject();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  const std::optional<SharedMemory> view = mapSharedMemory(*handle, window_);
  ASSERT_TRUE(view.has_value());
  const std::byte* base = view->data();

  releaseSharedMemory(*handle, *view);
  EXPECT_FALSE(descriptorIsOpen(handle->value));
  // msync fails with ENOMEM on a page that is no longer mapped; the view spans two pages.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t offset = 0; offset < layout::blockSize; offset += page) {
    void* address = const_cast<std::byte*>(base + offset);
    const int result = msync(address, page, MS_ASYNC);
    const int error = errno;
    EXPECT_EQ(result, -1) << "page at " << offset;
    EXPECT_EQ(error, ENOMEM) << "page at " << offset;
  }
}

class PosixShortObjectTest : public PosixSharedMemoryTest,
                             public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PosixShortObjectTest, FailsWithOneMessageAndClosesTheDescriptor) {
  TestObject& object = createObject(GetParam());
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());

  // Mapping the short object would let a later read raise SIGBUS; it must be refused.
  EXPECT_FALSE(mapSharedMemory(*handle, window_).has_value());
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Could not open file mapping object (22).");  // EINVAL
  EXPECT_EQ(window_.messages[0].caption, "System error");
  EXPECT_EQ(window_.messages[0].icon, MessageIcon::Error);
  EXPECT_FALSE(descriptorIsOpen(handle->value));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PosixShortObjectTest,
                         ::testing::Values(std::size_t{0}, std::size_t{4096},
                                           layout::blockSize - 1));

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
  const int status = reapChild(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PosixReadOnlyTest : public PosixSharedMemoryTest,
                          public ::testing::WithParamInterface<mode_t> {};

// The bridge's block may belong to another user and grant others only reading.
TEST_P(PosixReadOnlyTest, AnObjectOthersMayOnlyReadOpensAndMaps) {
  TestObject& object = createObject(layout::blockSize, GetParam());
  object.write<std::int32_t>(8, 5);

  // In this process first: neither the open nor the mapping may ask for write access.
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  const std::optional<SharedMemory> view = mapSharedMemory(*handle, window_);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->gameState(), 5);
  releaseSharedMemory(*handle, *view);

  const int code = runUnprivileged([&] {
    const std::optional<MappingHandle> childHandle =
        systemSharedMemory().openMapping(object.name().c_str());
    if (!childHandle) return 1;
    RecordingWindow childWindow;
    const std::optional<SharedMemory> childView = mapSharedMemory(*childHandle, childWindow);
    if (!childView) return 2;
    return childView->gameState() == 5 ? 0 : 3;
  });
  if (code == 100) GTEST_SKIP() << "could not drop root privileges";
  EXPECT_EQ(code, 0) << "1: open failed, 2: map failed, 3: wrong value, other: child died";
}

INSTANTIATE_TEST_SUITE_P(Modes, PosixReadOnlyTest, ::testing::Values(mode_t{0444}, mode_t{0644}));

// Waits up to `limit` for `done`; gives whether it came true.
template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST_F(PosixSharedMemoryTest, SeesEveryWriteOfAnotherProcess) {
  TestObject& object = createObject();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  const std::optional<SharedMemory> view = mapSharedMemory(*handle, window_);
  ASSERT_TRUE(view.has_value());

  int ack[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ack), 0);
  constexpr std::int32_t steps = 20;
  const std::string path = object.path();

  // The writer opens the object on its own, as the bridge does, counts gameState up and waits
  // for the reader to have seen each value before writing the next.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ack[0]);
    const int fd = shm_open(path.c_str(), O_RDWR, 0);
    if (fd < 0) _exit(1);
    void* bytes = mmap(nullptr, layout::blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) _exit(2);
    auto* gameState = reinterpret_cast<std::int32_t*>(static_cast<std::byte*>(bytes) + 8);
    for (std::int32_t value = 1; value <= steps; ++value) {
      __atomic_store_n(gameState, value, __ATOMIC_RELEASE);
      pollfd ready{ack[1], POLLIN, 0};
      char seen = 0;
      if (poll(&ready, 1, 5000) != 1 || read(ack[1], &seen, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  close(ack[1]);

  std::int32_t seen = 0;
  for (std::int32_t value = 1; value <= steps; ++value) {
    if (!waitFor([&] { return view->gameState() == value; })) break;
    seen = value;
    const char byte = 1;
    if (send(ack[0], &byte, 1, MSG_NOSIGNAL) != 1) break;
  }
  close(ack[0]);
  const int status = reapChild(child);

  EXPECT_EQ(seen, steps);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  releaseSharedMemory(*handle, *view);
}

}  // namespace
}  // namespace tachyra
