// The archive format: block types, flags and the records the reader fills.
#pragma once
#include <cstddef>
#include <cstdint>
#include "archive/byte_buffer.h"

#include "fs/time_record.h"
#include "sys/codepage.h"

// The marker is compared byte by byte against these constants; it must never appear as seven
// consecutive bytes in the module's own image (the module searches its own file for it).
constexpr uint8_t kMarkerByte0 = 0x4B;  // 'K'
constexpr uint8_t kMarkerByte1 = 0x69;  // 'i'
constexpr uint8_t kMarkerByte2 = 0x76;  // 'v'
constexpr uint8_t kMarkerByte3 = 0x21;  // '!'
constexpr uint8_t kMarkerByte4 = 0x1A;
constexpr uint8_t kMarkerByte5 = 0x07;
constexpr uint8_t kMarkerByte6 = 0x00;
constexpr size_t kMarkerSize = 7;
// Writes the marker into out[0..6].
void PutMarker(uint8_t* out);
// True when p[0..6] is the marker.
bool IsMarker(const uint8_t* p);

enum BlockType : uint8_t {
  BlockMain = 0x73,
  BlockFile = 0x74,
  BlockOldComment = 0x75,
  BlockOldAuthenticity = 0x76,
  BlockOldAuthenticity2 = 0x79,
  BlockService = 0x7A,
  BlockEnd = 0x7B,
};

// Main header flags.
constexpr uint16_t ARCHIVE_OLD_COMMENT = 0x0002;
constexpr uint16_t ARCHIVE_SOLID = 0x0008;
constexpr uint16_t ARCHIVE_NUMBERED_VOLUMES = 0x0010;
constexpr uint16_t ARCHIVE_VOLUME = 0x0001;       // written by the archiver: the file is a volume
constexpr uint16_t ARCHIVE_FIRST_VOLUME = 0x0100; // written by the archiver: first volume of a set
constexpr uint16_t ARCHIVE_ENCRYPTED_HEADERS = 0x0080;
constexpr uint16_t ARCHIVE_HAS_CRYPT_VERSION = 0x0200;

// File and service header flags.
constexpr uint16_t FILE_CONTINUED_FROM_PREVIOUS = 0x0001;
constexpr uint16_t FILE_CONTINUES_IN_NEXT = 0x0002;
constexpr uint16_t FILE_ENCRYPTED = 0x0004;
constexpr uint16_t FILE_PARTIAL_HEADER_CRC = 0x0008;
constexpr uint16_t FILE_SOLID = 0x0010;
constexpr uint16_t FILE_FOLDER_MASK = 0x00E0;
constexpr uint16_t FILE_WIDE_SIZES = 0x0100;
constexpr uint16_t FILE_UNICODE_NAME = 0x0200;
constexpr uint16_t FILE_HAS_SALT = 0x0400;
constexpr uint16_t FILE_HAS_VERSION = 0x0800;
constexpr uint16_t FILE_EXTENDED_TIMES = 0x1000;
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;  // unknown blocks: a 32-bit data size follows

// End block flags.
constexpr uint16_t END_MORE_VOLUMES = 0x0001;
constexpr uint16_t END_HAS_DATA_CRC = 0x0002;
constexpr uint16_t END_ZERO_TAIL = 0x0004;
constexpr uint16_t END_HAS_VOLUME_NUMBER = 0x0008;

constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;
// The method byte of a compression level (0 stored, 1 fastest .. 5 best), and back.
constexpr uint8_t MethodOfLevel(int level) { return static_cast<uint8_t>(kMethodStored + level); }
constexpr int LevelOfMethod(uint8_t method) { return method - kMethodStored; }
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;

constexpr size_t kMaxNameChars = 1023;   // characters kept of a name
constexpr size_t kMaxNameField = 4095;   // bytes taken of a name field
constexpr uint32_t kFolderAttribute = 0x10;

struct BlockHeader {
  uint16_t crc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
};

struct MainBlock {
  uint16_t crc = 0;
  uint8_t type = BlockMain;
  uint16_t flags = 0;
  uint16_t size = 13;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;
};

struct EntryHeader {
  uint16_t crc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
  uint32_t packedLow = 0, packedHigh = 0;
  uint32_t unpackedLow = 0, unpackedHigh = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  char name[kMaxNameChars + 1] = {};       // OEM code page
  WChar wideName[kMaxNameChars + 1] = {};  // empty when none
  uint8_t salt[8] = {};
  ByteBuffer serviceData;                  // service headers only
  TimeRecord modificationTime, creationTime, accessTime, fourthTime;

  bool IsFolder() const { return (flags & FILE_FOLDER_MASK) == FILE_FOLDER_MASK; }
  // A 32-bit unpacked size of 0xFFFFFFFF (without the 64-bit sizes) means "not known when the
  // header was written": the reader holds it as high 0x7FFFFFFF, low 0, and the data ends where
  // its stream does.
  bool SizeUnknown() const {
    return !(flags & FILE_WIDE_SIZES) && unpackedHigh == 0x7FFFFFFF && unpackedLow == 0;
  }
  void ClearFields();
};

struct EndBlock {
  uint16_t flags = 0;
  uint32_t dataCrc = 0;
  uint16_t volumeNumber = 0;
};

// Decodes the packed form of a Unicode name against its narrow name (at most 1024 units, the last
// always the terminator).
void DecodePackedUnicodeName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded,
                             size_t encodedCount, WChar* output1024);
// Encodes a wide name in the packed form against the given narrow (OEM) name.
void EncodePackedUnicodeName(const char* narrow, const WChar* wide, ByteBuffer* out);
