// A fresh temporary folder per test, removed afterwards.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// Creates a unique folder from the pattern /tmp/kivtest.XXXXXX through mkdtemp and removes it with
// everything in it through rm -rf when destroyed. File joins a name under that folder, and Write,
// Read and Exists work on those paths.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kivtest.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    // The status is ignored, so a failed removal still lets the destructor finish quietly.
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    FILE* f = fopen(File(name).c_str(), "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::vector<uint8_t> out;
    FILE* f = fopen(File(name).c_str(), "rb");
    // A missing file reads as an empty vector.
    if (!f) return out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
    fclose(f);
    return out;
  }
  bool Exists(const std::string& name) const { return access(File(name).c_str(), F_OK) == 0; }
  std::string path;
};
