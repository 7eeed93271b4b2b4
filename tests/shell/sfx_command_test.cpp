// kiv sfx end to end without Windows: the installer it writes holds the module, the translation
// that the module's own search finds, and an archive whose comment is the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/archive_reader.h"
#include "ui/message_table.h"

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(SfxCommand, InstallerHoldsModuleTranslationAndScript) {
  const std::string kiv = std::string(KIV_BINARY_DIR) + "/kiv";
  if (!std::ifstream(kiv).good()) GTEST_SKIP() << "kiv is not built";
#ifdef KIV_EMULATED_TESTS
  GTEST_SKIP() << "starts kiv through the shell, which cannot start the 32-bit build here";
#endif
  const std::string dir = std::string(KIV_BINARY_DIR) + "/sfx_command_test";
  ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/payload/App'").c_str()), 0);
  const std::string module = "MZ" + std::string(5000, '\x90') + "module end";
  std::ofstream(dir + "/module.exe", std::ios::binary) << module;
  const std::string script = "Title=Demo\r\nPath=.\\Sub\r\n";
  std::ofstream(dir + "/script.txt", std::ios::binary) << script;
  char key[9];
  TranslationKey('s', nullptr, "Error", key);
  std::ofstream(dir + "/de.txt", std::ios::binary) << key << "=\"Fehler\"\r\n";
  std::ofstream(dir + "/payload/App/file.txt") << "payload\n";

  std::string command = "cd '" + dir + "/payload' && '" + kiv + "' sfx -q -o ../setup.exe --module ../module.exe" +
                        " --script ../script.txt --lang ../de.txt App";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string installer = ReadFile(dir + "/setup.exe");
  ASSERT_GT(installer.size(), module.size());
  EXPECT_EQ(installer.compare(0, module.size(), module), 0);  // the module comes first, unchanged

  MessageSource texts;
  MessageTable table;
  table.Install(texts);
  table.Load((dir + "/setup.exe").c_str());
  EXPECT_STREQ(texts.Text(126).text, "Fehler");
  table.Clear();

  RunContext run;
  ArchiveReader archive(run);
  ASSERT_TRUE(archive.Open((dir + "/setup.exe").c_str()));
  ByteBuffer comment;
  ASSERT_TRUE(archive.ReadComment(&comment));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.data()), comment.size()), script);
  archive.Close();

  // Without a module to embed, nothing is written.
  command = "cd '" + dir + "/payload' && KIV_SFX_MODULE= '" + kiv + "' sfx -q -o ../none.exe --module ../missing.exe App 2>/dev/null";
  EXPECT_NE(system(command.c_str()), 0);
  EXPECT_FALSE(std::ifstream(dir + "/none.exe").good());
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// An installer in volumes: the first volume carries the name given, the next ones follow the
// extension scheme that the reader (and the module) finds from that name.
TEST(SfxCommand, VolumesFollowTheInstallersName) {
  const std::string kiv = std::string(KIV_BINARY_DIR) + "/kiv";
  if (!std::ifstream(kiv).good()) GTEST_SKIP() << "kiv is not built";
#ifdef KIV_EMULATED_TESTS
  GTEST_SKIP() << "starts kiv through the shell, which cannot start the 32-bit build here";
#endif
  const std::string dir = std::string(KIV_BINARY_DIR) + "/sfx_volume_test";
  ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/payload/App'").c_str()), 0);
  std::ofstream(dir + "/module.exe", std::ios::binary) << "MZ" + std::string(3000, '\x90');
  std::string data;
  for (int i = 0; i < 90000; i++) data.push_back(char((i * 7919) >> 3));
  std::ofstream(dir + "/payload/App/data.bin", std::ios::binary) << data;
  std::string command = "cd '" + dir + "/payload' && '" + kiv + "' sfx -q -m0 -v 30k -o ../env.exe --module ../module.exe App";
  ASSERT_EQ(system(command.c_str()), 0);
  for (const char* name : {"env.exe", "env.k00", "env.k01"}) EXPECT_TRUE(std::ifstream(dir + "/" + name).good()) << name;
  EXPECT_FALSE(std::ifstream(dir + "/env.part1.exe").good());
  EXPECT_EQ(system(("'" + kiv + "' t '" + dir + "/env.exe' >/dev/null 2>&1").c_str()), 0);
  // A name with a part number keeps the numbered scheme.
  command = "cd '" + dir + "/payload' && '" + kiv + "' sfx -q -m0 -v 30k -o ../set.part1.exe --module ../module.exe App";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_TRUE(std::ifstream(dir + "/set.part2.kiv").good());
  EXPECT_EQ(system(("'" + kiv + "' t '" + dir + "/set.part1.exe' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
