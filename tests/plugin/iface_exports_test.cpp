// The export table, the capability record, the exports that do nothing and
// the callback registration, as a host binding the plug-in sees them.
#include "iface_support.h"

namespace iface {
namespace {

class ExportsTest : public PluginTest {};

TEST_F(ExportsTest, EveryNameKeepsItsOrdinalAndTheOtherSlotsAreEmpty) {
  for (const vexlor::FioExportName& e : vexlor::kFioExportNames) {
    void* byName = vexlor::procByName(api(), e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(vexlor::procByOrdinal(api(), e.ordinal), byName) << e.name;
  }
  for (int ordinal : {14, 20, 27, 30, 35, 40, 42}) {
    EXPECT_EQ(vexlor::procByOrdinal(api(), ordinal), nullptr) << ordinal;
  }
  // The module's own routines and the codec stay inside the library.
  for (const char* hidden : {"fioReleaseBuffers", "fioModule", "fioReadCallback", "fioReadTransfer",
                             "fioWaitStep", "pictDecInit", "pictEncBand"}) {
    EXPECT_EQ(vexlor::procByName(api(), hidden), nullptr) << hidden;
  }
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

TEST_F(ExportsTest, CapabilityRecordIsTheFixed44Bytes) {
  std::array<std::uint8_t, 52> buffer;
  buffer.fill(0xEE);
  EXPECT_EQ(api().getCap(reinterpret_cast<FioCapRecord*>(buffer.data())), 1);
  const std::uint8_t* cap = buffer.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cap), 8), std::string("PCT\0\0\0\0\0", 8));
  EXPECT_EQ(le32(cap + 8), 1u);
  EXPECT_EQ(le32(cap + 12), 1u);
  EXPECT_EQ(le32(cap + 16), 0u);
  EXPECT_EQ(le32(cap + 20), 0u);
  EXPECT_EQ(cap[24], 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cap + 25), 13), std::string("vexlor32.dll\0", 13));
  EXPECT_EQ(cap[38] | cap[39] << 8, 2);
  EXPECT_EQ(le32(cap + 40), 909u);
  for (std::size_t i = 44; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xEE) << "byte " << i << " is beyond the record";
  }
}

TEST_F(ExportsTest, InertExportsAnswerZeroAndLeaveAnOpenRunAsItWas) {
  const Picture p = makePicture(Kind::indexed, 12, 5);
  TempFile pict(pictFile(p));
  FioImageHeader header{};
  ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);

  const vexlor::FioExports& x = api();
  for (std::int32_t v : {0, 1, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(x.savePalette(v, v), 0);
    EXPECT_EQ(x.saveData(v, v, v, v), 0);
    EXPECT_EQ(x.isCorrectHeader(v), 0);
    EXPECT_EQ(x.setSaveOption(v), 0);
    x.setReadOption(v);
  }
  EXPECT_EQ(x.needSaveOption(), 0);
  EXPECT_EQ(x.needReadOption(), 0);

  HostBlock block(dibStride(p.kind, p.width) * 5);
  FioImageTarget target = memoryTarget(block);
  EXPECT_EQ(api().readImg(pict.handle(), &target), 1);
  EXPECT_EQ(block.get(), dibOf(p));
}

TEST_F(ExportsTest, SetWaitingCallbackAnswersWhatItWasGiven) {
  EXPECT_EQ(api().setWaitingCallback(recordingCallback), recordingCallback);
  EXPECT_EQ(api().setWaitingCallback(nullptr), nullptr);
  EXPECT_TRUE(waitLog().calls.empty());
}

} // namespace
} // namespace iface
