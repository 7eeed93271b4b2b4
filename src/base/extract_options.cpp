/*
 * Stores NameList's names packed: narrow names back to back with their terminators in one buffer,
 * wide forms likewise in a second, and an index of the narrow offsets that have a wide form, which
 * Next walks with three cursors in step. ExtractOptions registers its password buffer as a secret
 * when built, and wipes it on Reset and on destruction.
 */
#include "base/extract_options.h"

#include <cstdlib>
#include <cstring>

#include "base/run_context.h"
#include "sys/secure_wipe.h"

namespace {

// Makes room for needed elements: capacity + capacity / 4 + 32, or the need if that is more.
template <class T>
void Grow(T** buffer, size_t* capacity, size_t needed) {
  if (needed <= *capacity) return;
  // Grows by a quarter plus 32: from 0 to 32, from 100 to 157, or straight to the need when that
  // is larger.
  size_t next = *capacity + *capacity / 4 + 32;
  if (next < needed) next = needed;
  void* grown = realloc(*buffer, next * sizeof(T));
  if (!grown) EndOutOfMemory();
  *buffer = static_cast<T*>(grown);
  *capacity = next;
}

size_t WideLen(const WChar* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}


}  // namespace

NameList::~NameList() {
  free(narrow);
  free(wide);
  free(index);
}

void NameList::Add(const char* name, const WChar* wideName) {
  if (!name) name = "";
  size_t len = strlen(name) + 1;
  Grow(&narrow, &narrowCapacity, narrowUsed + len);
  if (wideName && wideName[0]) {
    size_t wlen = WideLen(wideName) + 1;
    Grow(&wide, &wideCapacity, wideUsed + wlen);
    Grow(&index, &indexCapacity, indexUsed + 1);
    memcpy(wide + wideUsed, wideName, wlen * sizeof(WChar));
    wideUsed += wlen;
    // Records the narrow offset before narrowUsed advances below, so it points at this name's
    // start.
    index[indexUsed++] = uint32_t(narrowUsed);
  }
  memcpy(narrow + narrowUsed, name, len);
  narrowUsed += len;
  count++;
}

void NameList::ToStart() { readCursor = wideCursor = indexCursor = 0; }

bool NameList::Next(const char** name, const WChar** wideName) {
  if (readCursor >= narrowUsed) return false;
  *name = narrow + readCursor;
  *wideName = nullptr;
  // Index offsets rise with each Add, so the next index entry alone tells whether the current name
  // has a wide form.
  if (indexCursor < indexUsed && index[indexCursor] == readCursor) {
    *wideName = wide + wideCursor;
    wideCursor += WideLen(wide + wideCursor) + 1;
    indexCursor++;
  }
  readCursor += strlen(narrow + readCursor) + 1;
  return true;
}

bool NameList::NextCopy(char* buffer, WChar* wideBuffer, size_t maxLength) {
  const char* name;
  const WChar* wideName;
  if (!Next(&name, &wideName) || maxLength == 0) return false;
  size_t n = strlen(name);
  // Truncates to maxLength - 1 characters: with maxLength 4, "abcdef" becomes "abc".
  if (n >= maxLength) n = maxLength - 1;
  memcpy(buffer, name, n);
  buffer[n] = 0;
  if (wideBuffer) {
    size_t w = 0;
    if (wideName) {
      while (wideName[w] && w + 1 < maxLength) {
        wideBuffer[w] = wideName[w];
        w++;
      }
    }
    wideBuffer[w] = 0;
  }
  return true;
}

void NameList::Clear() {
  ToStart();
  // Buffers and capacities stay for reuse; only the fill levels and the count go back to zero.
  narrowUsed = wideUsed = indexUsed = 0;
  count = 0;
}

ExtractOptions::ExtractOptions() {
  Reset();
  RegisterSecret(password, sizeof(password));
}

ExtractOptions::~ExtractOptions() {
  ClearPassword();
  UnregisterSecret(password);
}

void ExtractOptions::ClearPassword() { SecureWipe(password, sizeof(password)); }

void ExtractOptions::Reset() {
  memset(command, 0, sizeof(command));
  fileMasks.Clear();
  archiveNames.Clear();
  ClearPassword();
  memset(destination, 0, sizeof(destination));
  memset(destinationW, 0, sizeof(destinationW));
  restoreSecurity = false;
  modificationTimeMode = 4;
  creationTimeMode = 0;
  accessTimeMode = 0;
  maskHits = nullptr;
  restoreUnixModes = false;
  keepSpecialBits = false;
  toStandardOutput = false;
  onEntryDecoded = nullptr;
  hookContext = nullptr;
}
