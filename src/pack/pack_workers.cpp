#include "pack/pack_workers.h"

#include <algorithm>
#include <deque>

#include "crypt/crc32.h"
#include "sys/error_text.h"
#include "sys/thread.h"

namespace {

// More threads than this gain nothing on a single archive: the writing thread and the disk
// keep up with no more.
constexpr int kMaxThreads = 16;
constexpr int kDefaultMaxThreads = 8;
constexpr uint64_t kMb = uint64_t(1) << 20;

// What one encoder of the level takes at most (window and its buffer, match finder tables).
uint64_t LzMemory(int level) {
  static const uint64_t mb[] = {0, 16, 16, 40, 40, 72};
  return mb[level < 0 ? 0 : level > 5 ? 5 : level] * kMb;
}

}  // namespace

InputFile::~InputFile() {
  if (handle != kInvalidHandle) SysCloseFile(handle);
}

bool InputFile::Open(const PackItem& item) {
  if (item.fromStdin) {
    stdinInput = true;
    return true;
  }
  handle = SysOpenFile(item.path.c_str(), item.wideName.empty() ? nullptr : item.wideName.c_str(), false, false);
  return handle != kInvalidHandle;
}

int64_t InputFile::Read(uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t step = count - done < (1u << 30) ? count - done : (1u << 30);
    int64_t n = SysReadFile(stdinInput ? SysStdin() : handle, buffer + done, step);
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

void LoadTask(const PackItem& item, size_t wholeLimit, PackTask* task) {
  task->item = &item;
  uint64_t listed = item.fromStdin ? UINT64_MAX : item.link ? item.linkTarget.size() : item.size;
  if (item.link) {
    task->data.assign(item.linkTarget.begin(), item.linkTarget.end());
    task->have = task->data.size();
  } else {
    if (!task->input.Open(item)) {
      task->openFailed = true;
      task->openError = SysLastError();
      return;
    }
    size_t want = size_t(listed < wholeLimit + 1 ? listed : wholeLimit + 1);
    task->data.resize(want);
    int64_t n = task->input.Read(task->data.data(), want);
    if (n < 0) {
      task->readError = SysLastError();
      task->readFailed = true;
      n = 0;
    }
    task->have = size_t(n);
  }
  task->whole = task->have <= wholeLimit;
  if (!task->whole || task->readFailed || item.link || item.fromStdin) return;
  // Whether the listed size held: a file is read up to it, and one byte more tells it grew.
  uint8_t more;
  if (task->have < listed || (task->have == listed && task->input.Read(&more, 1) > 0)) {
    task->changed = true;
    task->changedRead = task->have == listed ? task->have + 1 : task->have;
  }
}

int PackThreads(const PackOptions& options) {
  int asked = options.threads > 0 ? std::min(options.threads, kMaxThreads)
                                  : std::min(SysProcessorCount(), kDefaultMaxThreads);
  if (asked <= 1 || options.level == 0) return 1;
  // Each worker holds its encoders (outside solid streams; in them only the trials' ones) and
  // up to a read buffer of file data and its packed form; half of the memory is theirs at most.
  uint64_t ppm = uint64_t(options.ppmMemoryMb > 0 ? options.ppmMemoryMb : 32) * kMb;
  uint64_t trials = options.level >= 4 && options.ppmOrder == 0 ? LzMemory(options.level) + ppm : 0;
  uint64_t coders = options.solid ? trials : LzMemory(options.level) + trials + (options.ppmOrder >= 0 ? ppm : 0);
  // Outside solid streams each worker also checks what it packed: a decoder's window and
  // filter memory, and a PPM model where PPM may be used.
  bool mayPpm = options.ppmOrder > 0 || (options.ppmOrder == 0 && options.level >= 4);
  uint64_t check = options.verify && !options.solid ? 8 * kMb + (mayPpm ? ppm : 0) : 0;
  uint64_t perWorker = coders + check + 2 * uint64_t(options.readBuffer);
  uint64_t allowed = SysMemoryLimit() / 2 / perWorker;
  return int(std::max<uint64_t>(1, std::min<uint64_t>(uint64_t(asked), allowed)));
}

struct PackWorkers::Worker {
  PackWorkers* owner = nullptr;
  SysThread* thread = nullptr;
  std::unique_ptr<Packer> packer;
};

struct PackWorkers::Shared {
  SysLock lock;
  SysSignal changed;
  std::vector<std::unique_ptr<PackTask>> tasks;  // by item, from queued until taken
  std::deque<PackTask*> queue;
  size_t next = 0;         // the first item not yet considered for a worker
  size_t inFlight = 0;     // tasks queued, running or done and not taken
  uint64_t inFlightBytes = 0;
  size_t maxTasks = 0;
  uint64_t byteBudget = 0;
  bool stopping = false;
};

PackWorkers::PackWorkers(const std::vector<PackItem>& packItems, const PackOptions& packOptions, size_t limit)
    : items(packItems), options(packOptions), wholeLimit(limit), shared(new Shared) {
  shared->tasks.resize(items.size());
}

PackWorkers::~PackWorkers() {
  {
    SysLocked locked(shared->lock);
    shared->stopping = true;
    shared->changed.WakeAll();
  }
  for (auto& worker : workers) SysJoinThread(worker->thread);
}

int PackWorkers::Start(int count) {
  for (int i = 0; i < count; i++) {
    auto worker = std::make_unique<Worker>();
    worker->owner = this;
    worker->packer = std::make_unique<Packer>(options);
    // In a solid stream the writing thread codes; workers only try samples.
    if (!options.solid && !worker->packer->Prepare()) break;
    worker->thread = SysStartThread(Run, worker.get());
    if (!worker->thread) break;
    workers.push_back(std::move(worker));
  }
  int started = int(workers.size());
  // Enough ahead to keep every worker busy while the writing thread waits for the next file.
  shared->maxTasks = size_t(started) * 4;
  shared->byteBudget = uint64_t(std::max(started, 1)) * wholeLimit;
  return started;
}

void PackWorkers::Run(void* context) {
  Worker& worker = *static_cast<Worker*>(context);
  Shared& s = *worker.owner->shared;
  s.lock.Lock();
  for (;;) {
    while (!s.stopping && s.queue.empty()) s.changed.Wait(s.lock);
    if (s.stopping) break;
    PackTask* task = s.queue.front();
    s.queue.pop_front();
    s.lock.Unlock();
    worker.owner->RunTask(worker, task);
    s.lock.Lock();
    task->done = true;
    s.changed.WakeAll();
  }
  s.lock.Unlock();
}

void PackWorkers::RunTask(Worker& worker, PackTask* task) {
  LoadTask(*task->item, wholeLimit, task);
  if (task->openFailed || !task->whole) return;
  task->crc = Crc32Of(task->data.data(), task->have);
  if (options.solid) {
    task->analysed = worker.packer->Analyse(task->data.data(), task->have, &task->hints);
    return;
  }
  task->packed = true;
  task->packFailed = !worker.packer->Pack(task->data.data(), task->have, false, &task->result, false);
  std::vector<uint8_t>().swap(task->data);
}

void PackWorkers::Dispatch(size_t from) {
  Shared& s = *shared;
  if (s.next < from) s.next = from;
  for (; s.next < items.size() && s.inFlight < s.maxTasks; s.next++) {
    const PackItem& item = items[s.next];
    if (item.folder || item.fromStdin || (!item.link && item.size > wholeLimit)) continue;
    uint64_t bytes = item.link ? item.linkTarget.size() : item.size;
    if (s.inFlight > 0 && s.inFlightBytes + bytes > s.byteBudget) break;
    auto task = std::make_unique<PackTask>();
    task->item = &item;
    s.queue.push_back(task.get());
    s.tasks[s.next] = std::move(task);
    s.inFlight++;
    s.inFlightBytes += bytes;
  }
  s.changed.WakeAll();
}

std::unique_ptr<PackTask> PackWorkers::Take(size_t index, PackProgress* progress) {
  if (workers.empty()) return nullptr;
  Shared& s = *shared;
  SysLocked locked(s.lock);
  Dispatch(index);
  std::unique_ptr<PackTask>& slot = s.tasks[index];
  if (!slot) return nullptr;
  while (!slot->done) {
    if (progress && progress->Cancelled()) return nullptr;
    s.changed.WaitFor(s.lock, 100);
  }
  std::unique_ptr<PackTask> task = std::move(slot);
  s.inFlight--;
  s.inFlightBytes -= task->item->link ? task->item->linkTarget.size() : task->item->size;
  Dispatch(index + 1);
  return task;
}
