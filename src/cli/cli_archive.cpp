/*
 * Helpers shared by the commands that read archives. ProbeArchive opens a name and checks it for
 * an archive's main flags before any password could be asked. TestArchiveRecords checks the
 * comment and the integrity record, and adds what it finds to the run's error record. Two text
 * transforms turn typed masks into the archive's form and make stored text fit to print. Every
 * message goes through the run's interface and its text table.
 */
#include "cli/cli_archive.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/disk_file.h"
#include "archive/integrity_record.h"
#include "base/run_context.h"
#include "base/messages.h"
#include "sys/error_text.h"

int ProbeArchive(RunContext& run, const char* name) {
  DiskFile file(nullptr);
  if (!file.Open(name)) {
    run.Errors().NoteSystemError(SysLastError());
    run.Errors().ReportOpenFailure(nullptr, name);
    return ExitOpenFailed;
  }
  // PeekMainFlags gives a negative value for bytes it does not recognize, so only a result of zero
  // or more counts as an archive.
  bool recognized = ArchiveReader::PeekMainFlags(file) >= 0;
  if (recognized) return 0;
  run.Ui().ShowError(nullptr, "%s: %s", name, run.Text(MSG_UNKNOWN_FORMAT).text);
  return ExitOpenFailed;
}

void TestArchiveRecords(RunContext& run, const char* name) {
  ArchiveReader reader(run);
  if (!reader.Open(name) || !reader.IsOpen()) return;  // the extraction has said why
  ByteBuffer comment;
  int before = run.Errors().Code();
  // The comment is read with a cleared record so that only its own checksum failure shows. The
  // earlier code is then put back, so the comment counts only through the message below.
  run.Errors().Reset();
  bool read = reader.ReadComment(&comment);
  bool damaged = !read && run.Errors().Code() == ExitBadChecksum;
  run.Errors().Reset();
  run.Errors().Record(before);
  if (damaged) {
    run.Ui().ShowError(name, "%s: %s", name, run.Text(MSG_COMMENT_CORRUPT).text);
    run.Errors().Record(ExitBadChecksum);
  }
  char volume[DiskFile::kNameSize];
  // The message names volume as the check leaves it, so the check gets a writable copy together
  // with its size.
  snprintf(volume, sizeof(volume), "%s", name);
  if (CheckArchiveIntegrity(reader, volume, sizeof(volume)) == IntegrityDamaged) {
    char fact[256];  // the message's first line
    snprintf(fact, sizeof(fact), "%s", run.Text(MSG_INSTALLER_DAMAGED).text);
    // strcspn gives the index of the first newline, or of the terminator when there is none, so a
    // one-line text stays whole.
    fact[strcspn(fact, "\n")] = 0;
    run.Ui().ShowError(volume, "%s: %s", volume, fact);
    run.Errors().Record(ExitBadChecksum);
  }
}

std::string MaskFromArgument(const char* argument) {
  std::string mask = argument;
  // Stored names use "\" between folders, and no stored name holds a "/" (kiv a refuses to
  // store a Unix name with a "\" as it stands, and "/" is a separator on Windows too).
  for (char& c : mask)
    if (c == '/') c = '\\';
  while (mask.size() > 1 && mask.back() == '\\') mask.pop_back();
  return mask;
}

std::string ShownText(const std::string& text, bool keepLines) {
  std::string out;
  char code[8];
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (keepLines && (c == '\n' || c == '\t' || c == '\r')) {
      out.push_back(char(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(code, sizeof(code), "\\x%02X", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      snprintf(code, sizeof(code), "\\u%04X", static_cast<unsigned char>(text[++i]));
      out += code;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}
