// zip/extract/archive_input.cpp - reading the archive through the 8192-byte
// input buffer.
//
// The buffer always holds one block of the file's 8192-byte grid (or the
// short block at its end): 'bufstart' is the block's offset and 'filled'
// the bytes held. A seek inside the held block only moves the read
// position. The decoders take their input from the same buffer: the part of
// the buffer after the read position that belongs to the member, then
// whole blocks through the refill hook. Positioned reads (pread) keep the
// file offset out of the picture, so header reads after decoding need no
// bookkeeping beyond 'bufstart'.
//
// The members' data, which is most of an archive, is read instead from a
// mapping of the whole archive where the system gives one: the decoders
// then take it where the page cache holds it, with no copy and no read per
// block. Headers still go through the buffer. A big member (UZ_BULK_FROM
// bytes or more) is read instead in pieces of UZ_BULK_PIECE bytes into a
// buffer of its own: for data read once, mapping each page in (a fault for
// every few pages) and tearing the mapping down cost more than copying it,
// and the piece is still in the processor's cache when it is decoded or,
// for a stored member, checked and written out.
//
// A failed read of the archive sets read_failed; from then on nothing more
// is read, and each step returns at once, without another message or
// change on disk, up to the entry point, which reports the error and ends
// the process (unzip.cpp).
#include "zip/extract/archive_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "zip/extract/extract_output.h"

namespace {

constexpr std::int64_t BLOCK = static_cast<std::int64_t>(DECODER_INBUFSIZ);

// One positioned read of up to a block into the input buffer. A read error
// sets read_failed and reads nothing (0 bytes, as at the end of the file),
// now and at every later call: the run unwinds from there.
std::size_t read_block(UNZIP_STATE& g, std::int64_t offset) {
  if (g.read_failed) return 0;
  const ssize_t n = retry_on_eintr(
      [&] { return ::pread(g.fd, g.dec.inbuf, DECODER_INBUFSIZ, static_cast<off_t>(offset)); });
  if (n < 0) {
    g.read_failed = true;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

// Refill hook: the member's next bytes, one block at a time.
int refill(void* ctx, DECODER_STATE& st) noexcept {
  UNZIP_STATE& g = *static_cast<UNZIP_STATE*>(ctx);
  st.incnt = 0;
  std::int64_t next = g.bufstart + static_cast<std::int64_t>(g.filled);
  if (g.filled < DECODER_INBUFSIZ) return 0;  // the held block was the last
  std::size_t n = read_block(g, next);
  if (n == 0) return 0;
  g.bufstart = next;
  g.filled = n;
  g.pos = 0;
  std::int64_t take = static_cast<std::int64_t>(n);
  if (take > st.csize) take = st.csize;
  st.inptr = g.dec.inbuf;
  st.incnt = static_cast<int>(take);
  st.csize -= take;
  g.pos = static_cast<std::size_t>(take);
  return st.incnt;
}

// Refill hook of a big member: its next piece, read into the bulk buffer. A
// failed read gives no more input and sets read_failed, as for a block.
int bulk_refill(void* ctx, DECODER_STATE& st) noexcept {
  UNZIP_STATE& g = *static_cast<UNZIP_STATE*>(ctx);
  st.incnt = 0;
  if (g.read_failed) return 0;
  const std::size_t want = st.csize < static_cast<std::int64_t>(UZ_BULK_PIECE)
                               ? static_cast<std::size_t>(st.csize)
                               : UZ_BULK_PIECE;
  const ssize_t n =
      retry_on_eintr([&] { return ::pread(g.fd, g.bulk, want, static_cast<off_t>(g.bulk_next)); });
  if (n < 0) g.read_failed = true;
  if (n <= 0) return 0;
  st.inptr = g.bulk;
  st.incnt = static_cast<int>(n);
  st.csize -= n;
  g.bulk_next += n;
  return st.incnt;
}

}  // namespace

const char* const UZ_TRANSFER_CHECK =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode, byte for byte and not as text)\n";

int uz_seek(UNZIP_STATE& g, std::int64_t offset) noexcept {
  if (offset < 0) return -1;
  std::int64_t block = offset - offset % BLOCK;
  if (block != g.bufstart) {
    const std::size_t n = read_block(g, block);
    if (g.read_failed) return -1;
    g.filled = n;
    g.bufstart = block;
  }
  g.pos = static_cast<std::size_t>(offset - block);
  return 0;
}

std::int64_t uz_tell(const UNZIP_STATE& g) noexcept {
  return g.bufstart + static_cast<std::int64_t>(g.pos);
}

std::size_t uz_read(UNZIP_STATE& g, void* buf, std::size_t n) noexcept {
  if (g.read_failed) return 0;
  unsigned char* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    if (g.pos >= g.filled) {
      if (g.filled < DECODER_INBUFSIZ) break;  // end of the file
      std::int64_t next = g.bufstart + BLOCK;
      std::size_t got = read_block(g, next);
      if (got == 0) break;
      g.bufstart = next;
      g.filled = got;
      g.pos = 0;
    }
    std::size_t take = g.filled - g.pos;
    if (take > n - done) take = n - done;
    if (out != nullptr) std::memcpy(out + done, g.dec.inbuf + g.pos, take);
    g.pos += take;
    done += take;
  }
  return done;
}

void uz_map_archive(UNZIP_STATE& g) noexcept {
  if (g.map_tried) return;
  g.map_tried = true;
  if (g.fd < 0 || g.ziplen <= 0) return;
  void* p = ::mmap(nullptr, static_cast<std::size_t>(g.ziplen), PROT_READ, MAP_PRIVATE, g.fd, 0);
  if (p == MAP_FAILED) return;
  ::madvise(p, static_cast<std::size_t>(g.ziplen), MADV_SEQUENTIAL);
  g.map = static_cast<const unsigned char*>(p);
}

void uz_unmap_archive(UNZIP_STATE& g) noexcept {
  if (g.map != nullptr)
    ::munmap(const_cast<unsigned char*>(g.map), static_cast<std::size_t>(g.ziplen));
  g.map = nullptr;
  g.map_tried = false;
}

bool uz_bulk_member(const UNZIP_STATE& g, std::int64_t offset, std::int64_t csize) noexcept {
  return csize >= UZ_BULK_FROM && offset >= 0 && offset <= g.ziplen && csize <= g.ziplen - offset;
}

bool uz_mapped_member_input(const UNZIP_STATE& g, DECODER_STATE& st, std::int64_t offset,
                            std::int64_t csize) noexcept {
  if (g.map == nullptr || offset < 0 || csize < 0 || offset > g.ziplen ||
      csize > g.ziplen - offset) {
    return false;
  }
  decoder_set_memory_input(st, g.map + offset, static_cast<std::size_t>(csize));
  st.bitbuf = 0;
  st.bitcnt = 0;
  return true;
}

void uz_start_member_input(UNZIP_STATE& g, std::uint64_t csize) noexcept {
  DECODER_STATE& st = g.dec;
  if (csize <= static_cast<std::uint64_t>(INT64_MAX) &&
      uz_bulk_member(g, uz_tell(g), static_cast<std::int64_t>(csize))) {
    if (g.bulk == nullptr) g.bulk = static_cast<unsigned char*>(std::malloc(UZ_BULK_PIECE));
    if (g.bulk != nullptr) {
      g.bulk_next = uz_tell(g);
      st.inptr = g.bulk;
      st.incnt = 0;
      st.csize = static_cast<std::int64_t>(csize);
      st.bitbuf = 0;
      st.bitcnt = 0;
      st.refill = bulk_refill;
      st.flush = uz_flush;
      st.hook_ctx = &g;
      return;
    }
  }
  if (csize <= static_cast<std::uint64_t>(INT64_MAX) &&
      uz_mapped_member_input(g, st, uz_tell(g), static_cast<std::int64_t>(csize))) {
    st.flush = uz_flush;
    st.hook_ctx = &g;
    return;
  }
  std::size_t held = g.pos < g.filled ? g.filled - g.pos : 0;
  std::uint64_t take = held;
  if (take > csize) take = csize;
  st.inptr = st.inbuf + g.pos;
  st.incnt = static_cast<int>(take);
  // Sizes beyond the signed range are cut: the archive ends long before.
  std::uint64_t rest = csize - take;
  st.csize =
      rest > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(rest);
  g.pos += static_cast<std::size_t>(take);
  st.bitbuf = 0;
  st.bitcnt = 0;
  st.refill = refill;
  st.flush = uz_flush;
  st.hook_ctx = &g;
}
