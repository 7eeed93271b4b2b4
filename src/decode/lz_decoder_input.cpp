// Packed input of the LZ decoder: buffer refills and table blocks.
#include <cstring>

#include "decode/lz_decoder.h"

using namespace LzFormat;

bool LzDecoder::RefillInput() {
  int32_t kept = inputEnd - input.position;
  if (kept < 0) return false;
  if (input.position > InputMoveThreshold) {
    if (kept > 0) memmove(input.buffer, input.buffer + input.position, size_t(kept));
    input.position = 0;
    inputEnd = kept;
  }
  // Ask for a multiple of 16 bytes so that block decryption stays aligned; short reads are
  // read again until the request is met or the stream ends.
  int32_t wanted = (BitReader::BufferSize - inputEnd) & ~(InputReadAlign - 1);
  int32_t total = 0;
  bool failed = false;
  while (total < wanted) {
    int got = stream.ReadPacked(input.buffer + inputEnd + total, wanted - total);
    if (got < 0) {
      // Bytes read before the failure are still used; the failure shows at the next refill.
      failed = total == 0;
      break;
    }
    if (got == 0) break;
    if (got > wanted - total) got = wanted - total;
    total += got;
  }
  inputEnd += total;
  // With the stream exhausted another refill cannot add bytes: steps run on up to the last one
  // (past it they read the zero spare bytes), and the refill that follows ends the decoding.
  // Without this, each step of the file's last 30 bytes would ask the stream again.
  inputLimit = total == 0 && wanted > 0 && !failed ? inputEnd : inputEnd - InputSafetyMargin;
  // The decoder may look, and at the end of damaged data read, a few bytes past the valid
  // ones: they read as zeros, whatever earlier refills left there.
  memset(input.buffer + inputEnd, 0, BitReader::SpareBytes);
  return !failed;
}

bool LzDecoder::ReadTableBlock() {
  if (inputEnd - 25 < input.position && !RefillInput()) return false;
  input.AlignToByte();
  uint32_t bits = input.Peek16();
  if (bits & TableBlockPpmFlag) {
    blockMode = BlockMode::Ppm;
    usage.ppmBlocks++;
    return StartPpmBlock();
  }
  blockMode = BlockMode::Lz;
  usage.lzBlocks++;
  savedLowBits = 0;
  lowBitsRepeats = 0;
  if ((bits & TableBlockKeepLengthsFlag) == 0) memset(previousLengths, 0, sizeof(previousLengths));
  input.Skip(TableBlockHeaderBits);

  uint8_t codeLengths[CodeLengthSymbols];
  for (int i = 0; i < CodeLengthSymbols;) {
    uint32_t length = input.ReadBits(CodeLengthFieldBits);
    if (length != uint32_t(CodeLengthZeroRunMarker)) {
      codeLengths[i++] = uint8_t(length);
      continue;
    }
    uint32_t zeros = input.ReadBits(CodeLengthZeroRunBits);
    if (zeros == 0) {
      codeLengths[i++] = uint8_t(CodeLengthZeroRunMarker);
    } else {
      for (zeros += CodeLengthZeroRunBias; zeros > 0 && i < CodeLengthSymbols; zeros--) {
        codeLengths[i++] = 0;
      }
    }
  }
  codeLengthTable.Build(codeLengths, CodeLengthSymbols);

  uint8_t lengths[TableLengthsTotal];
  for (int i = 0; i < TableLengthsTotal;) {
    if (inputEnd - 5 < input.position && !RefillInput()) return false;
    uint32_t symbol = codeLengthTable.Decode(input);
    if (symbol < 16) {
      lengths[i] = uint8_t((symbol + previousLengths[i]) & 15);
      i++;
    } else if (symbol < uint32_t(CodeLengthZerosShort)) {
      uint32_t count = symbol == uint32_t(CodeLengthRepeatShort)
                           ? input.ReadBits(CodeLengthShortBits) + CodeLengthShortBias
                           : input.ReadBits(CodeLengthLongBits) + CodeLengthLongBias;
      // At the very first position there is no previous length: it counts as 0.
      uint8_t previous = i > 0 ? lengths[i - 1] : 0;
      for (; count > 0 && i < TableLengthsTotal; count--) lengths[i++] = previous;
    } else {
      uint32_t count = symbol == uint32_t(CodeLengthZerosShort)
                           ? input.ReadBits(CodeLengthShortBits) + CodeLengthShortBias
                           : input.ReadBits(CodeLengthLongBits) + CodeLengthLongBias;
      for (; count > 0 && i < TableLengthsTotal; count--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (input.position > inputEnd) return false;
  literalTable.Build(lengths + LiteralLengthsOffset, LiteralSymbols);
  distanceTable.Build(lengths + DistanceLengthsOffset, DistanceSymbols);
  lowDistanceTable.Build(lengths + LowDistanceLengthsOffset, LowDistanceSymbols);
  repeatLengthTable.Build(lengths + RepeatLengthLengthsOffset, RepeatLengthSymbols);
  memcpy(previousLengths, lengths, sizeof(previousLengths));
  return true;
}
