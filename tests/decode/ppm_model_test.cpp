#include <gtest/gtest.h>

#include <vector>

#include "decode/ppm_decoder.h"
#include "decode/ppm_model_coding.h"
#include "support/ppm_stream.h"

namespace {

// Drives the model with known symbols and codes nothing.
struct NullCoder {
  static constexpr bool kDecoding = false;
  uint32_t Divide(uint32_t) { return 0; }
  uint32_t DivideShift14() { return 0; }
  void Consume(uint32_t, uint32_t) {}
  void Normalize() {}
};

TEST(PpmModelTest, LookupTables) {
  const uint8_t* row = PpmModel::SeeRowOf();
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 1);
  EXPECT_EQ(row[2], 2);
  EXPECT_EQ(row[3], 3);
  EXPECT_EQ(row[4], 4);
  EXPECT_EQ(row[5], 4);
  EXPECT_EQ(row[6], 5);
  EXPECT_EQ(row[8], 5);
  EXPECT_EQ(row[9], 6);
  EXPECT_EQ(row[255], 24);
  // Each value v >= 3 occurs v - 2 times.
  int runs[25] = {};
  for (int i = 0; i < 256; ++i) ++runs[row[i]];
  for (int v = 3; v < 24; ++v) EXPECT_EQ(runs[v], v - 2) << v;

  const uint8_t* column = PpmModel::BinaryColumnOf();
  EXPECT_EQ(column[0], 0);
  EXPECT_EQ(column[1], 2);
  EXPECT_EQ(column[2], 4);
  EXPECT_EQ(column[10], 4);
  EXPECT_EQ(column[11], 6);
  EXPECT_EQ(column[255], 6);
  EXPECT_EQ(PpmModel::HighSymbolFlag()[63], 0);
  EXPECT_EQ(PpmModel::HighSymbolFlag()[64], 8);
}

TEST(PpmModelTest, OpenModelStartsWithUniformRoot) {
  PpmModel m;
  m.Allocator().ReserveArena(1);
  m.OpenModel(6);
  uint32_t root = m.currentContext;
  EXPECT_EQ(root, m.topContext);
  EXPECT_EQ(m.StateCount(root), 256u);
  EXPECT_EQ(m.WeightSum(root), 257u);
  EXPECT_EQ(m.Shorter(root), 0u);
  EXPECT_EQ(m.orderDrop, 6);
  EXPECT_EQ(m.hitRunStart, -7);
  EXPECT_EQ(m.maskGeneration, 1);
  EXPECT_EQ(m.fallbackSee.rate, 7);
  EXPECT_EQ(m.binaryProbs[0][0], 0x4000 - 0x3CDD / 2);
  EXPECT_EQ(m.binaryProbs[127][63], 0x4000 - 0x6051 / 129);
  EXPECT_EQ(m.seeContexts[24][15].accum, (5 * 24 + 10) << 3);
  PpmModel deep;
  deep.Allocator().ReserveArena(1);
  deep.OpenModel(40);
  EXPECT_EQ(deep.hitRunStart, -13);
}

// A context with one state keeps it over its weightSum and states fields: the 16-bit weightSum
// then reads symbol + 256 * weight, which the model's growth step uses as it is.
TEST(PpmModelTest, SingleStateOverlaysWeightSum) {
  PpmModel m;
  m.Allocator().ReserveArena(1);
  m.OpenModel(4);
  std::vector<uint8_t> text = PpmSampleText(20000, 3);
  std::vector<uint8_t> packed;
  // Walk the contexts reachable from the root's states and check every one-state context.
  NullCoder coder;
  for (uint8_t b : text) ASSERT_EQ(m.CodeByte(coder, b), b);
  int checked = 0;
  uint32_t root = m.currentContext;
  while (m.Shorter(root) != 0) root = m.Shorter(root);
  for (uint32_t i = 0; i < m.StateCount(root); ++i) {
    uint32_t next = m.Next(m.States(root) + i * 6);
    if (!m.ValidContext(next) || m.StateCount(next) != 1) continue;
    uint32_t s = PpmModel::SingleState(next);
    EXPECT_EQ(m.WeightSum(next), m.Symbol(s) + 256u * m.Weight(s));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The growth step reads the current context's weightSum also when that context has one state:
// then it is the state's symbol + 256 * weight. Here that makes rest = 'x' + 768 - 3 = 885 and
// the new state in the longer context gets weight 1 (with the weight alone it would get 5).
TEST(PpmModelTest, GrowthReadsOverlaidWeightSum) {
  PpmModel m;
  m.Allocator().ReserveArena(1);
  m.OpenModel(4);
  PpmAllocator& a = m.Allocator();
  uint32_t root = m.currentContext;

  uint32_t one = a.TakeContextUnit();
  m.SetStateCount(one, 1);
  uint32_t s = PpmModel::SingleState(one);
  a.Base()[s] = 'x';
  a.Base()[s + 1] = 3;
  m.SetNext(s, 0);
  m.SetShorter(one, root);
  ASSERT_EQ(m.WeightSum(one), 'x' + 256u * 3);

  uint32_t top = a.TakeContextUnit();
  uint32_t states = a.TakeUnits(0);
  m.SetStateCount(top, 2);
  m.SetWeightSum(top, 12);
  m.SetStates(top, states);
  m.SetShorter(top, one);
  const uint8_t two[12] = {'a', 5, 0, 0, 0, 0, 'b', 3, 0, 0, 0, 0};
  std::memcpy(a.Base() + states, two, sizeof(two));

  m.topContext = top;
  m.currentContext = one;
  m.codedState = s;
  m.orderDrop = 1;
  uint32_t textBefore = a.textPos;
  m.GrowModel();

  EXPECT_EQ(m.restartCount, 0u);
  EXPECT_EQ(a.Base()[textBefore], 'x');
  EXPECT_EQ(m.Next(s), textBefore + 1);  // the coded state now links to the text
  ASSERT_EQ(m.StateCount(top), 3u);
  uint32_t added = m.States(top) + 2 * PpmModel::kStateSize;
  EXPECT_EQ(m.Symbol(added), 'x');
  EXPECT_EQ(m.Weight(added), 1);
  EXPECT_EQ(m.Next(added), textBefore + 1);
  EXPECT_EQ(m.WeightSum(top), 15u);
  EXPECT_EQ(m.currentContext, one);
  EXPECT_EQ(m.topContext, one);
}

// A new context takes its symbol from the text byte its link points at, even when that byte lies
// at textPos and was never written by this model: the block's old contents count, so neither a
// restart nor a new model of the same size clears them.
TEST(PpmModelTest, ContextSymbolComesFromUnwrittenText) {
  PpmModel m;
  m.Allocator().ReserveArena(1);
  m.OpenModel(3);
  NullCoder coder;
  PpmAllocator& a = m.Allocator();
  a.Base()[2] = 'Q';
  for (uint8_t b : {'a', 'b', 'c', 'd'}) ASSERT_EQ(m.CodeByte(coder, b), b);
  a.Base()[2] = 'Q';
  m.Allocator().ReserveArena(1);
  m.ResetModel();
  for (uint8_t b : {'a', 'b'}) ASSERT_EQ(m.CodeByte(coder, b), b);
  ASSERT_EQ(a.textPos, 2u);
  ASSERT_EQ(a.Base()[2], 'Q');  // neither the same-size arena nor the restart cleared it
  m.currentContext = m.topContext;
  while (m.Shorter(m.currentContext) != 0) m.currentContext = m.Shorter(m.currentContext);
  uint32_t root = m.currentContext;
  uint32_t z = m.FindState(m.States(root), 256, 'z');
  m.SetNext(z, a.textPos);
  m.codedState = z;
  uint32_t before = m.unwrittenTextReads;
  uint32_t made = m.BuildContextChain(false, 0);
  ASSERT_TRUE(m.ValidContext(made));
  EXPECT_EQ(m.Next(z), made);
  EXPECT_EQ(m.StateCount(made), 1u);
  EXPECT_EQ(m.Symbol(PpmModel::SingleState(made)), 'Q');
  EXPECT_EQ(m.Next(PpmModel::SingleState(made)), a.textPos + 1);
  EXPECT_EQ(m.Shorter(made), root);
  EXPECT_EQ(m.unwrittenTextReads, before + 1);
}

// The first byte after a new model is coded in the 256-symbol root with all weights 1 and the
// escape weight 1: count = code / (0xFFFFFFFF / 257).
TEST(PpmModelTest, FirstByteIsUniform) {
  const uint32_t step = 0xFFFFFFFFu / 257;
  for (uint32_t symbol : {0u, 65u, 200u, 255u, 256u}) {
    uint32_t code = symbol * step + step / 2;
    std::vector<uint8_t> data = {0xA5, 0x00, uint8_t(code >> 24), uint8_t(code >> 16),
                                 uint8_t(code >> 8), uint8_t(code), 0, 0, 0, 0};
    PpmMemorySource src{&data, 0};
    PpmDecoder d;
    d.SetInput(&PpmMemorySource::Read, &src);
    int32_t command = 2;
    ASSERT_TRUE(d.BeginBlock(&command));
    EXPECT_EQ(d.DecodeByte(), symbol == 256 ? -1 : int(symbol)) << symbol;
  }
}

}  // namespace
