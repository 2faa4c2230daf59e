// What only a Windows host sees of vexlor32.dll: the export directory the
// loader binds from, the stack discipline of every export, the version
// resource, and files the host creates with _lcreat.
#include "plugin/iface_support.h"

#include <winver.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/host/binding.h"
#include "vexlor_version.h"

static_assert(sizeof(void*) == 4, "vexlor32.dll is a 32-bit library");

// Calls fn as a host does, pushing count 32-bit arguments right to left, and
// answers how many argument bytes were left on the stack when it returned: 0
// when the callee removed exactly its own arguments, as the standard calling
// convention has it; 4 * count for a callee that removes none.
extern "C" std::int32_t vexlorStackLeft(const void* fn, const std::uint32_t* args, std::int32_t count);
asm(R"(
  .text
  .globl _vexlorStackLeft
  .def _vexlorStackLeft; .scl 2; .type 32; .endef
_vexlorStackLeft:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl %esp, %esi
  movl 16(%ebp), %ecx
  movl 12(%ebp), %edx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%edx,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esi, %eax
  subl %esp, %eax
  movl %esi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

using iface::api;

// The table hosts bind against, written out here on its own so that the
// binding's copy of it is checked too.
struct Export {
  const char* name;
  WORD ordinal;
  int arguments;
};
constexpr Export kExports[] = {
    {"fioReadPalette", 1, 1},    {"fioReadHeader", 2, 3},      {"fioReadImg", 3, 2},
    {"fioSavePalette", 4, 2},    {"fioSaveHeader", 5, 4},      {"fioSaveImg", 6, 2},
    {"fioSaveData", 7, 4},       {"fioIsCorrectHeader", 8, 1}, {"fioNeedSaveOption", 9, 0},
    {"fioNeedReadOption", 10, 0}, {"fioSetSaveOption", 11, 1}, {"fioSetReadOption", 12, 1},
    {"fioGetCap", 13, 1},        {"fioReadDIBImg", 28, 3},     {"fioSaveDIBImg", 29, 3},
    {"fioSetWaitingCallback", 41, 1},
};

const Export* exportAt(DWORD ordinal) {
  for (const Export& e : kExports) {
    if (e.ordinal == ordinal) {
      return &e;
    }
  }
  return nullptr;
}

const void* procAddress(HMODULE module, LPCSTR nameOrOrdinal) {
  FARPROC proc = GetProcAddress(module, nameOrOrdinal);
  const void* address = nullptr;
  std::memcpy(&address, &proc, sizeof address);
  return address;
}

// The DLL loaded once more by its file name, as a host loads it.
class LoadedDll : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = vexlor::pluginPathForHost();
    module_ = LoadLibraryA(path_.c_str());
    ASSERT_NE(module_, nullptr) << path_ << ": error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_NE(FreeLibrary(module_), 0);
    }
  }
  std::string path_;
  HMODULE module_ = nullptr;
};

TEST_F(LoadedDll, ExportDirectoryNamesTheModuleAndKeepsEveryOrdinal) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(module_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  const IMAGE_DATA_DIRECTORY& where = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(where.VirtualAddress, 0u);
  const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + where.VirtualAddress);

  EXPECT_STREQ(reinterpret_cast<const char*>(image + dir->Name), "VEXLOR.dll");
  EXPECT_EQ(dir->Base, 1u);
  ASSERT_EQ(dir->NumberOfFunctions, 41u);
  ASSERT_EQ(dir->NumberOfNames, 16u);

  // Every slot, filled or empty, as the loader's ordinal lookup answers it.
  const auto* functions = reinterpret_cast<const DWORD*>(image + dir->AddressOfFunctions);
  for (DWORD slot = 0; slot < dir->NumberOfFunctions; ++slot) {
    const DWORD ordinal = slot + dir->Base;
    SCOPED_TRACE(testing::Message() << "ordinal " << ordinal);
    const void* byOrdinal = procAddress(module_, MAKEINTRESOURCEA(ordinal));
    if (exportAt(ordinal) == nullptr) {
      EXPECT_EQ(functions[slot], 0u);
      EXPECT_EQ(byOrdinal, nullptr);
    } else {
      EXPECT_NE(functions[slot], 0u);
      EXPECT_EQ(byOrdinal, image + functions[slot]);
    }
  }
  EXPECT_EQ(procAddress(module_, MAKEINTRESOURCEA(42)), nullptr);

  // Every name at its ordinal, by the directory and by GetProcAddress.
  const auto* names = reinterpret_cast<const DWORD*>(image + dir->AddressOfNames);
  const auto* nameSlots = reinterpret_cast<const WORD*>(image + dir->AddressOfNameOrdinals);
  std::vector<std::string> seen;
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(image + names[i]);
    seen.emplace_back(name);
    const DWORD ordinal = nameSlots[i] + dir->Base;
    const Export* expected = exportAt(ordinal);
    ASSERT_NE(expected, nullptr) << name << " at ordinal " << ordinal;
    EXPECT_STREQ(name, expected->name);
  }
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    const void* byName = procAddress(module_, e.name);
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, procAddress(module_, MAKEINTRESOURCEA(e.ordinal)));
    EXPECT_EQ(byName, vexlor::procByName(api(), e.name)) << "one module, whatever loads it";
  }
  EXPECT_EQ(seen.size(), std::size(kExports));
}

TEST_F(LoadedDll, VersionResourceIdentifiesThePlugin) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_NE(GetFileVersionInfoA(path_.c_str(), 0, size, info.data()), 0);

  void* value = nullptr;
  UINT length = 0;
  ASSERT_NE(VerQueryValueA(info.data(), "\\", &value, &length), 0);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  // Both numbers are the project's version, as the build gives it.
  const DWORD high = MAKELONG(VEXLOR_VERSION_MINOR, VEXLOR_VERSION_MAJOR);
  const DWORD low = MAKELONG(VEXLOR_VERSION_TWEAK, VEXLOR_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);

  ASSERT_NE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length), 0);
  ASSERT_GE(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  char table[16];
  std::snprintf(table, sizeof table, "%04x%04x", translation[0], translation[1]);

  const struct {
    const char* key;
    const char* text;
  } strings[] = {
      {"FileDescription", "Quorin File I/O DLL for PICT format"},
      {"OriginalFilename", "vexlor32.dll"},
      {"InternalName", "VEXLOR"},
      {"FileVersion", VEXLOR_FILE_VERSION_TEXT},
  };
  for (const auto& s : strings) {
    const std::string query = std::string("\\StringFileInfo\\") + table + "\\" + s.key;
    value = nullptr;
    ASSERT_NE(VerQueryValueA(info.data(), query.c_str(), &value, &length), 0) << query;
    EXPECT_EQ(std::string(static_cast<const char*>(value)), s.text) << s.key;
  }
}

// A standard-call export removes its own arguments; a host that pushed the
// table's count finds its stack as it was, on success and failure paths alike.
class StackDiscipline : public iface::PluginTest {};

TEST_F(StackDiscipline, EveryExportRemovesExactlyItsArguments) {
  const iface::Picture p = iface::makePicture(iface::Kind::direct, 9, 4);
  iface::TempFile pict(iface::pictFile(p));
  iface::TempFile notAPicture(iface::Bytes(600, 0x11));
  iface::TempFile out;
  iface::HostBlock block(iface::dibStride(p.kind, p.width) * 4 + 16);
  FioImageTarget target = iface::memoryTarget(block);
  FioImageHeader header{};
  FioImageHeader saving = saveHeaderOf(p);
  FioCapRecord cap{};

  const auto word = [](auto value) -> std::uint32_t {
    if constexpr (std::is_pointer_v<decltype(value)>) {
      return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
      return static_cast<std::uint32_t>(value);
    }
  };
  const std::uint32_t file = word(pict.handle());
  const std::uint32_t none = word(HFILE_ERROR);
  const struct {
    const char* name;
    std::vector<std::uint32_t> args;
  } calls[] = {
      {"fioGetCap", {word(&cap)}},
      {"fioSavePalette", {7, 7}},
      {"fioSaveData", {7, 7, 7, 7}},
      {"fioIsCorrectHeader", {7}},
      {"fioNeedSaveOption", {}},
      {"fioNeedReadOption", {}},
      {"fioSetSaveOption", {7}},
      {"fioSetReadOption", {7}},
      {"fioSetWaitingCallback", {0}},
      {"fioReadPalette", {word(notAPicture.handle())}},
      {"fioReadHeader", {none, word(&header), 0}},
      {"fioReadHeader", {file, word(&header), 0}},
      {"fioReadImg", {file, word(&target)}},
      {"fioReadHeader", {file, word(&header), 0}},
      {"fioReadDIBImg", {file, word(&target), 16}},
      {"fioSaveHeader", {word(out.handle()), word(&saving), 0, 7}},
      {"fioSaveImg", {none, word(&target)}},
      {"fioSaveImg", {word(out.handle()), word(&target)}},
      {"fioSaveHeader", {word(out.handle()), word(&saving), 0, 7}},
      {"fioSaveDIBImg", {word(out.handle()), word(&target), 16}},
  };
  for (const auto& c : calls) {
    const Export* e = nullptr;
    for (const Export& candidate : kExports) {
      if (std::strcmp(candidate.name, c.name) == 0) {
        e = &candidate;
      }
    }
    ASSERT_NE(e, nullptr) << c.name;
    ASSERT_EQ(static_cast<int>(c.args.size()), e->arguments) << c.name;
    const void* fn = vexlor::procByName(api(), c.name);
    ASSERT_NE(fn, nullptr) << c.name;
    EXPECT_EQ(vexlorStackLeft(fn, c.args.data(), e->arguments), 0) << c.name << " left bytes on the stack";
  }
}

// Host files made with _lcreat: a save truncates what the file held before,
// and a read into a new file puts the rows behind the offset.
class CreatedFiles : public iface::PluginTest {};

TEST_F(CreatedFiles, SaveIntoAndReadIntoFilesFromLcreat) {
  using namespace iface;
  const Picture p = makePicture(Kind::direct, 21, 11, 3);
  const Bytes dib = dibOf(p);
  HostBlock source(dib.size());
  source.set(dib);

  TempFile pict(Bytes(64 * 1024, 0xEE)); // longer than the picture: must not survive
  const HFILE created = _lcreat(pict.path().c_str(), 0);
  ASSERT_NE(created, HFILE_ERROR);
  FioImageHeader saving = saveHeaderOf(p);
  ASSERT_EQ(api().saveHeader(created, &saving, 0, 0), 1);
  FioImageTarget from = memoryTarget(source);
  EXPECT_EQ(api().saveImg(created, &from), 1);
  _lclose(created);
  const Bytes written = pict.bytes();
  ASSERT_GT(written.size(), pictHeaderBytes(p.kind));
  EXPECT_LT(written.size(), 64u * 1024u);
  EXPECT_EQ(written[written.size() - 2], 0x00);
  EXPECT_EQ(written.back(), 0xFF);

  TempFile bitmap;
  const HFILE reading = _lopen(pict.path().c_str(), OF_READ);
  ASSERT_NE(reading, HFILE_ERROR);
  const HFILE into = _lcreat(bitmap.path().c_str(), 0);
  ASSERT_NE(into, HFILE_ERROR);
  FioImageHeader header{};
  ASSERT_EQ(api().readHeader(reading, &header, 0), 1);
  FioImageTarget to{};
  to.medium = fioMediumFile;
  to.fileHandle = into;
  constexpr std::int32_t offset = 54;
  EXPECT_EQ(api().readDIBImg(reading, &to, offset), 1);
  _lclose(into);
  _lclose(reading);
  const Bytes got = bitmap.bytes();
  ASSERT_EQ(got.size(), offset + dib.size());
  EXPECT_EQ(Bytes(got.begin() + offset, got.end()), dib);
}

} // namespace
