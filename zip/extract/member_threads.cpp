// zip/extract/member_threads.cpp - the members of a batch extracted side
// by side.
//
// Each member goes through three steps (member_extract.cpp). The first
// (local header, names, paths, directories, opening the output) and the
// last (reporting the outcome, link placeholders, the CRC check) run on the
// extraction's thread in archive order, exactly as one thread runs them;
// only the decoding, the writing and the closing of ordinary files run on
// workers. Every text a member prints is captured and written when its last
// step is done, so the output is that of one thread, member after member.
// Paths are created and opened in archive order, so the outcome of every
// name check is that of one thread too.
//
// A failed write can end the archive while later members are already
// begun; one thread would never have reached them, so they are undone.
// Their new files and directories can be removed again, but an existing
// file they replaced could not be brought back: a member whose output path
// is taken is only begun once every earlier member has ended, so that it
// is never begun when one thread would not reach it. Extracting into an
// empty tree never waits for that.
//
// A worker reads the archive with positioned reads of its own, decodes
// into a decoder state of its own (made on its first member, released when
// the thread ends), and never asks or ends anything: a short write or a
// failed archive read is noted, and the last step asks the question or
// ends the run in the member's place. A failed read of the archive ends it
// like a failed write (the later members are undone), and the run unwinds
// to its entry point, which reports it.
#include "zip/extract/member_threads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lib/eintr.h"
#include "zip/crc32.h"
#include "zip/extract/archive_input.h"
#include "zip/extract/extract_output.h"
#include "zip/extract/inflate.h"
#include "zip/extract/member_extract.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/worker_pool.h"

// One member of the batch.
struct UZ_BATCH_SLOT {
  UZ_MEMBER_RUN run;
  int status = UZ_OK;
  std::string err;       // captured messages
  std::string out;       // captured informational lines
  bool on_main = false;  // no worker state: the last step decodes it
  // Undoing the member when an earlier one ends the archive.
  std::vector<std::string> made_dirs;  // directories its first step made
  std::size_t dirs_before = 0;         // deferred directories before it
  bool backslash_warned_before = false;
};

namespace {

// The decoder state of a worker thread.
class WORKER_DECODER {
 public:
  ~WORKER_DECODER() {
    std::free(bulk_);
    if (st_ == nullptr) return;
    inflate_free(*st_);
    st_->~DECODER_STATE();
    std::free(st_);
  }
  // Null when no memory could be had.
  DECODER_STATE* get() noexcept {
    if (st_ == nullptr) {
      void* mem = std::calloc(1, sizeof(DECODER_STATE));
      if (mem != nullptr) st_ = new (mem) DECODER_STATE;
    }
    return st_;
  }
  // The buffer of a big member's data (null when no memory could be had).
  unsigned char* bulk() noexcept {
    if (bulk_ == nullptr) bulk_ = static_cast<unsigned char*>(std::malloc(UZ_BULK_PIECE));
    return bulk_;
  }

 private:
  DECODER_STATE* st_ = nullptr;
  unsigned char* bulk_ = nullptr;
};

thread_local WORKER_DECODER worker_decoder;

// What the hooks of one member's decoding work on.
struct WORKER_IO {
  int archive_fd;
  std::int64_t offset;  // archive offset of the next byte to load
  int out_fd;
  std::uint32_t crc;
  UZ_MEMBER_RUN* run;
  unsigned char* buf = nullptr;  // where a refill reads to, and how much
  std::size_t buf_size = 0;
};

int worker_refill(void* ctx, DECODER_STATE& st) noexcept {
  WORKER_IO& io = *static_cast<WORKER_IO*>(ctx);
  st.incnt = 0;
  const ssize_t n =
      retry_on_eintr([&] { return ::pread(io.archive_fd, io.buf, io.buf_size, io.offset); });
  if (n < 0) {
    io.run->read_failed = true;
    return 0;
  }
  std::int64_t take = n;
  if (take > st.csize) take = st.csize;
  st.inptr = io.buf;
  st.incnt = static_cast<int>(take);
  st.csize -= take;
  io.offset += take;
  return st.incnt;
}

int worker_flush(void* ctx, const unsigned char* buf, std::size_t n, bool) noexcept {
  WORKER_IO& io = *static_cast<WORKER_IO*>(ctx);
  if (n == 0) return UZ_OK;
  io.crc = crc32(io.crc, buf, n);
  if (write_fully(io.out_fd, buf, n)) return UZ_OK;
  io.run->write_failed = true;
  return UZ_DISK;
}

void decode_on_worker(const UNZIP_STATE& g, const UZ_MEMBER& m, UZ_BATCH_SLOT& slot) noexcept {
  UZ_MEMBER_RUN& run = slot.run;
  if (!run.proceed) return;
  DECODER_STATE* st = worker_decoder.get();
  if (st == nullptr) {
    slot.on_main = true;
    return;
  }
  WORKER_IO io{g.fd, run.data_offset, run.out_fd, 0, &run};
  // A big member is read in pieces of its own (see archive_input.cpp), a
  // small one from the mapping; without either, block by block.
  unsigned char* bulk =
      uz_bulk_member(g, run.data_offset, run.decode_csize) ? worker_decoder.bulk() : nullptr;
  if (bulk != nullptr || !uz_mapped_member_input(g, *st, run.data_offset, run.decode_csize)) {
    io.buf = bulk != nullptr ? bulk : st->inbuf;
    io.buf_size = bulk != nullptr ? UZ_BULK_PIECE : DECODER_INBUFSIZ;
    st->inptr = io.buf;
    st->incnt = 0;
    st->csize = run.decode_csize;
    st->bitbuf = 0;
    st->bitcnt = 0;
    st->refill = worker_refill;
  }
  st->flush = worker_flush;
  st->hook_ctx = &io;
  uz_member_decode(*st, m, run);
  run.out_crc = io.crc;
  // A link placeholder is read back by the last step; a failed read ends
  // the run there.
  if (m.symlink || run.read_failed) return;
  std::string none;
  UZ_MESSAGE_CAPTURE capture(&run.close_messages, &none);
  run.close_status =
      uz_close_file(run.out_fd, m, run.path, run.times.atime, run.times.mtime, run.mode_given);
  run.out_fd = -1;
  run.closed = true;
}

// The last step of member 'slot', then its output.
void finish(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_BATCH_SLOT& slot, int* status) noexcept {
  UZ_MEMBER_RUN& run = slot.run;
  if (run.read_failed) g.read_failed = true;
  if (!g.read_failed) {
    UZ_MESSAGE_CAPTURE capture(&slot.err, &slot.out);
    if (slot.on_main) {
      g.out_fd = run.out_fd;
      g.out_name = run.path;
      g.write_abandoned = false;
      uz_seek(g, run.data_offset);
      uz_start_member_input(g, static_cast<std::uint64_t>(run.decode_csize));
      g.crc = 0;
      uz_member_decode(g.dec, m, run);
      run.out_fd = g.out_fd;
      g.out_fd = -1;
      run.out_crc = g.crc;
    }
    if (run.proceed && !g.read_failed) slot.status = uz_member_end(g, m, run, slot.status);
  }
  uz_write_captured(slot.err, slot.out);
  if (g.read_failed) {
    // The archive could not be read: nothing after this member happens, as
    // with one thread; the output stays as far as it was written.
    g.stop_archive = true;
    if (run.out_fd >= 0) ::close(run.out_fd);
    run.out_fd = -1;
    return;
  }
  *status = uz_merge(*status, slot.status);
}

// The workers a batch keeps busy, at most 'cap' (0: none). The
// extraction's thread reads the headers and creates every file; a worker
// decodes, writes and closes one. Each member handed over costs a wake-up
// and the pool's lock, and every worker more makes the kernel's work on the
// files (creating, writing and closing them) contend more: workers beyond
// those that the creating thread can feed only wait, wake and contend. So
// the count follows the work: a worker's share of a member is a fixed part
// (writing and closing the file) and its bytes, the creating thread's share
// a fixed part. Measured on 2,000 files (extraction alone, no workers / one
// / two / three): of 2 KB, 50 / 39 / 58 / 79 ms; of 3.6 KB in one
// directory, 61 / 44 / 64 ms; of 16 KB (1,000 files), 41 / 37 / 23 / 36 ms;
// of 64 KB (300), 29 / 26 / 15 / 11 ms and no better up to five. One
// worker pays even for the smallest files, since creating a file and
// writing and closing the one before overlap; more pay only where decoding
// takes a good part of a worker's time.
unsigned batch_workers(const UNZIP_STATE& g, unsigned cap) noexcept {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < g.batch_count; ++i) bytes += g.batch[i].ucsize;
  const std::uint64_t n = g.batch_count;
  const std::uint64_t worker_work = n * UZ_WORKER_MEMBER_COST + bytes;
  const std::uint64_t creator_work = n * UZ_CREATOR_MEMBER_COST;
  const std::uint64_t want = (worker_work + creator_work - 1) / creator_work;
  return want < cap ? static_cast<unsigned>(want) : cap;
}

void extract_serially(UNZIP_STATE& g, int* status) noexcept {
  for (std::size_t i = 0; i < g.batch_count && !g.stop_archive && !g.read_failed; ++i) {
    *status = uz_merge(*status, uz_extract_member(g, g.batch[i]));
  }
}

}  // namespace

UZ_MEMBER_WORKERS::UZ_MEMBER_WORKERS(UNZIP_STATE& g, unsigned threads) noexcept
    : g_(g), threads_(threads) {}

UZ_MEMBER_WORKERS::~UZ_MEMBER_WORKERS() = default;

void UZ_MEMBER_WORKERS::extract_batch(int* status) noexcept {
  UNZIP_STATE& g = g_;
  const std::size_t n = g.batch_count;
  const unsigned workers = threads_ < 2 || n < 2 ? 0 : batch_workers(g, threads_);
  if (workers == 0) return extract_serially(g, status);
  std::unique_ptr<UZ_BATCH_SLOT[]> slots(new (std::nothrow) UZ_BATCH_SLOT[n]);
  if (!slots) return extract_serially(g, status);
  if (pool_ && pool_workers_ != workers) {
    // A batch of other needs: between batches every job has ended.
    pool_.reset();
    base_ = 0;
  }
  if (!pool_) {
    pool_workers_ = workers;
    // One pool for the whole archive: job base_ + i decodes member i of
    // the current batch. The batch and the slots change only once every
    // job of the batch before has ended.
    pool_ = std::unique_ptr<WorkerPool>(new (std::nothrow) WorkerPool(
        workers, SIZE_MAX, UZ_DIR_BATCH, 0,
        [this](WorkerPool&, std::size_t job) {
          const std::size_t i = job - base_;
          decode_on_worker(g_, g_.batch[i], slots_[i]);
        },
        true));
    if (!pool_) return extract_serially(g, status);
  }
  slots_ = slots.get();
  WorkerPool& pool = *pool_;
  std::size_t next_end = 0;
  std::size_t begun = 0;
  for (std::size_t i = 0; i < n && !g.stop_archive; ++i) {
    UZ_BATCH_SLOT& slot = slots[i];
    slot.dirs_before = g.dirs.size();
    slot.backslash_warned_before = g.backslash_warned;
    {
      UZ_MESSAGE_CAPTURE capture(&slot.err, &slot.out);
      g.made_dirs = &slot.made_dirs;
      slot.status = uz_member_begin_header(g, g.batch[i], &slot.run);
      g.made_dirs = nullptr;
    }
    if (g.read_failed) {
      // One thread reads this header only once every earlier member has
      // ended; if one of them ends the archive, the read never happens.
      g.read_failed = false;
      while (next_end < i && !g.stop_archive) {
        pool.wait(base_ + next_end);
        finish(g, g.batch[next_end], slots[next_end], status);
        pool.consumed(base_ + next_end++, 0);
      }
      begun = i + 1;
      if (!g.stop_archive) {
        uz_write_captured(slot.err, slot.out);
        g.read_failed = true;
        g.stop_archive = true;
        next_end = begun;
      }
      break;
    }
    // Replacing what is at the output path cannot be undone: the member
    // goes on only once every earlier one has ended without ending the
    // archive, as with one thread. A new path needs no wait.
    struct stat st;
    if (slot.run.open_pending && next_end < i && ::lstat(slot.run.path.c_str(), &st) == 0) {
      while (next_end < i && !g.stop_archive) {
        pool.wait(base_ + next_end);
        finish(g, g.batch[next_end], slots[next_end], status);
        pool.consumed(base_ + next_end++, 0);
      }
    }
    begun = i + 1;
    if (g.stop_archive) break;
    {
      UZ_MESSAGE_CAPTURE capture(&slot.err, &slot.out);
      slot.status = uz_member_begin_output(g, g.batch[i], &slot.run, slot.status);
    }
    pool.release(base_ + begun);
    // Members whose decoding is done end now, in order, so that their
    // output is not held back by the rest of the batch.
    while (next_end < begun && !g.stop_archive && pool.finished(base_ + next_end)) {
      finish(g, g.batch[next_end], slots[next_end], status);
      pool.consumed(base_ + next_end++, 0);
    }
  }
  while (next_end < begun && !g.stop_archive) {
    pool.wait(base_ + next_end);
    finish(g, g.batch[next_end], slots[next_end], status);
    pool.consumed(base_ + next_end++, 0);
  }
  if (next_end < begun) {
    // The archive ended at a failed write: wait for the jobs still
    // running, then undo what one thread would not have reached, latest
    // member first. These members replaced nothing (see above); they lose
    // the files and directories they made, and their directory entries.
    pool_.reset();
    for (std::size_t i = begun; i-- > next_end;) {
      UZ_BATCH_SLOT& slot = slots[i];
      if (slot.run.out_fd >= 0) ::close(slot.run.out_fd);
      if (slot.run.proceed) ::unlink(slot.run.path.c_str());
      for (std::size_t d = slot.made_dirs.size(); d-- > 0;) ::rmdir(slot.made_dirs[d].c_str());
    }
    const UZ_BATCH_SLOT& first = slots[next_end];
    if (first.dirs_before < g.dirs.size())
      g.dirs.erase(g.dirs.begin() + static_cast<std::ptrdiff_t>(first.dirs_before), g.dirs.end());
    g.backslash_warned = first.backslash_warned_before;
  }
  base_ += n;
  slots_ = nullptr;
}
