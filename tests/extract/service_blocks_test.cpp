// Stream paths and security descriptors from service blocks: the name rules that keep a stream
// on its own file, and the bounds check that keeps the system inside a stored descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/service_blocks.h"

namespace {

std::vector<uint8_t> Le16(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  return out;
}

struct StreamCase {
  std::u16string host, name;
  StreamPathResult result;
  std::u16string path;
};

TEST(StreamPath, NamesAndRefusals) {
  const StreamCase cases[] = {
      {u"C:\\dest\\file.txt", u":info", StreamPathOk, u"C:\\dest\\file.txt:info"},
      {u"a", u":s", StreamPathOk, u".\\a:s"},  // not the drive a:
      {u"f", u":s:$DATA", StreamPathOk, u".\\f:s:$DATA"},
      {u"f.txt", u":s:$data", StreamPathOk, u"f.txt:s:$data"},
      {u"f.txt", std::u16string(u":s\0\0", 4), StreamPathOk, u"f.txt:s"},  // trailing NULs
      {u"f.txt", u":..\\..\\x", StreamNameInvalid, u""},
      {u"f.txt", u":../x", StreamNameInvalid, u""},
      {u"f.txt", u"\\..\\x", StreamNameInvalid, u""},
      {u"f.txt", u"x", StreamNameInvalid, u""},                 // no colon
      {u"f.txt", u":", StreamNameInvalid, u""},                 // no name
      {u"f.txt", u"::$DATA", StreamNameInvalid, u""},           // the file's own data
      {u"f.txt", u":a:b", StreamNameInvalid, u""},              // a second colon
      {u"f.txt", u":a:b:$DATA", StreamNameInvalid, u""},
      {u"f.txt", std::u16string(u":a\0b", 4), StreamNameInvalid, u""},
      {u"f.txt", u"", StreamNameInvalid, u""},
      {std::u16string(1000, u'd'), u":" + std::u16string(30, u's'), StreamPathTooLong, u""},
  };
  for (const StreamCase& c : cases) {
    std::vector<uint8_t> stored = Le16(c.name);
    WChar out[1100];
    StreamPathResult r = BuildStreamPath(c.host.c_str(), stored.data(), stored.size(), out, 1100);
    std::string shown(c.name.begin(), c.name.end());
    EXPECT_EQ(c.result, r) << shown;
    if (r == StreamPathOk && c.result == StreamPathOk) EXPECT_EQ(c.path, std::u16string(out)) << shown;
  }
  // The length limit counts host and name: 1025 characters in all still fit.
  std::u16string host(1020, u'd');
  std::vector<uint8_t> name = Le16(u":abcd");
  WChar out[1100];
  EXPECT_EQ(StreamPathOk, BuildStreamPath(host.c_str(), name.data(), name.size(), out, 1100));
  name = Le16(u":abcde");
  EXPECT_EQ(StreamPathTooLong, BuildStreamPath(host.c_str(), name.data(), name.size(), out, 1100));
}

// A self-relative descriptor: header, owner and group SIDs, a discretionary list.
std::vector<uint8_t> Descriptor(uint32_t ownerAt, uint32_t groupAt, uint32_t daclAt, uint16_t aclSize,
                                uint8_t subAuthorities = 1) {
  std::vector<uint8_t> d(20, 0);
  d[0] = 1;
  uint16_t control = 0x8000 | 0x0004;
  d[2] = uint8_t(control);
  d[3] = uint8_t(control >> 8);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) d[at + i] = uint8_t(v >> (8 * i));
  };
  put32(4, ownerAt);
  put32(8, groupAt);
  put32(16, daclAt);
  d.resize(64, 0);
  d[20] = 1;  // owner SID: revision 1
  d[21] = subAuthorities;
  d[32] = 1;  // group SID
  d[33] = 1;
  d[44] = 2;  // list: revision 2, size
  d[46] = uint8_t(aclSize);
  d[47] = uint8_t(aclSize >> 8);
  return d;
}

TEST(SecurityDescriptor, BoundsOfItsParts) {
  EXPECT_TRUE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 8).data(), 64));
  EXPECT_TRUE(IsWholeSecurityDescriptor(Descriptor(0, 0, 0, 8).data(), 64));  // nothing but the header
  EXPECT_TRUE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 20).data(), 64));
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 21).data(), 64));  // list past the end
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 4).data(), 64));   // list too short
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(60, 32, 44, 8).data(), 64));   // owner past the end
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(20, 0xFFFFFFF0u, 44, 8).data(), 64));
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 8, 16).data(), 64));  // 16 sub-authorities
  EXPECT_FALSE(IsWholeSecurityDescriptor(Descriptor(20, 32, 44, 8).data(), 19));
  std::vector<uint8_t> absolute = Descriptor(20, 32, 44, 8);
  absolute[3] = 0;  // not self-relative: the offsets would be pointers
  EXPECT_FALSE(IsWholeSecurityDescriptor(absolute.data(), 64));
}

}  // namespace
