// Every Windows program of ours carries an application manifest, an icon and its version
// information, as Explorer, the program loader and the file's properties read them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;
  const char* path;
};
const Program programs[] = {TACHYRA_PROGRAMS};

// The program's file loaded as data only: its resources are read, nothing of it runs.
struct ResourceFile {
  explicit ResourceFile(const char* path)
      : module(::LoadLibraryExA(path, nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module != nullptr) ::FreeLibrary(module);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  std::string manifest() const {
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    return bytes != nullptr ? std::string(bytes, ::SizeofResource(module, found)) : std::string();
  }
  int iconGroups() const {
    int count = 0;
    ::EnumResourceNamesA(
        module, MAKEINTRESOURCEA(14),
        [](HMODULE, LPCSTR, LPSTR, LONG_PTR counter) -> BOOL {
          ++*reinterpret_cast<int*>(counter);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&count));
    return count;
  }

  HMODULE module;
};

std::string versionText(const std::vector<char>& info, const char* key) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
  if (!::VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  return std::string(static_cast<const char*>(value));
}

TEST(WindowsProgramTest, EveryProgramCarriesItsManifestIconAndVersion) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const ResourceFile file(program.path);
    ASSERT_NE(file.module, nullptr) << program.path << ": " << ::GetLastError();

    const std::string manifest = file.manifest();
    EXPECT_NE(manifest.find("name=\"Tachyra." + std::string(program.name) + "\""),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    // Windows 10 and 11 share one entry.
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);

    EXPECT_EQ(file.iconGroups(), 1);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(program.path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(program.path, 0, size, info.data()));
    EXPECT_EQ(versionText(info, "OriginalFilename"), std::string(program.name) + ".exe");
    EXPECT_EQ(versionText(info, "InternalName"), program.name);
    EXPECT_EQ(versionText(info, "ProductName"), "Tachyra");
    EXPECT_EQ(versionText(info, "FileVersion"), TACHYRA_VERSION);
    EXPECT_FALSE(versionText(info, "FileDescription").empty());
  }
}

// The setup program (made by the target windows-downloads) and the uninstaller it writes, which
// shares its manifest, draw at the screen's own resolution too.
TEST(WindowsProgramTest, TheSetupProgramIsDpiAwareWithTheProgramsIcon) {
  if (::GetFileAttributesA(TACHYRA_SETUP) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "make it with: cmake --build --preset windows --target windows-downloads";
  }
  const ResourceFile file(TACHYRA_SETUP);
  ASSERT_NE(file.module, nullptr) << ::GetLastError();
  const std::string manifest = file.manifest();
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos) << manifest;
  EXPECT_EQ(file.iconGroups(), 1);
}

}  // namespace
