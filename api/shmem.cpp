// api/shmem.cpp - creating, attaching and removing the client segment.
#include "api/shmem.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/eintr.h"
#include "lib/error_numbers.h"

namespace {

// Opens 'path' for reading and writing, only as a regular file and never
// through a symbolic link: a link planted in the slot would have the
// segment written into whatever file it names, and a FIFO would hold the
// open (O_NONBLOCK). Retries when a signal (the runtime's 0.1 s interval
// timer) interrupts the call. -1 on failure.
int open_retry(const char* path, int flags, mode_t mode) noexcept {
  const int fd = retry_on_eintr(
      [&] { return ::open(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode); });
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Takes over 'fd' and closes it whether or not the mapping succeeds, so callers must not close it
// again. The mapping outlives the descriptor. *p is written only on success; callers have already
// set it to null.
int map_shared(int fd, std::size_t size, void** p) noexcept {
  void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (addr == MAP_FAILED) return ERR_SHMGET;
  *p = addr;
  return 0;
}

}  // namespace

int create_shmem_mmap(const char* path, std::size_t size, void** p) noexcept {
  *p = nullptr;
  if (size == 0) return ERR_SHMGET;
  int fd = open_retry(path, O_RDWR | O_CREAT, SHMEM_CREATE_MODE);
  if (fd < 0) return ERR_SHMGET;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ERR_SHMGET;
  }
  if (static_cast<std::size_t>(st.st_size) < size) {
    // Writing the last byte gives the file its length; the rest reads as
    // zeros, so every channel starts empty.
    const char zero = 0;
    ssize_t n =
        retry_on_eintr([&] { return ::pwrite(fd, &zero, 1, static_cast<off_t>(size - 1)); });
    if (n != 1) {
      ::close(fd);
      return ERR_SHMGET;
    }
  }
  return map_shared(fd, size, p);
}

int attach_shmem_mmap(const char* path, void** p, std::size_t min_size) noexcept {
  *p = nullptr;
  int fd = open_retry(path, O_RDWR, 0);
  if (fd < 0) return ERR_SHMGET;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<std::size_t>(st.st_size) < min_size) {
    ::close(fd);
    return ERR_SHMGET;
  }
  return map_shared(fd, static_cast<std::size_t>(st.st_size), p);
}

int detach_shmem_mmap(void* p, std::size_t size) noexcept { return ::munmap(p, size); }

int destroy_shmem_mmap(key_t) noexcept { return 0; }

int create_shmem(key_t key, std::size_t size, gid_t gid, void** p) noexcept {
  *p = nullptr;
  // Without IPC_EXCL an existing segment is reused with its contents and its mode; the mode given
  // here counts only for a new one.
  int id = ::shmget(key, size, IPC_CREAT | SHMEM_CREATE_MODE);
  if (id < 0) id = ::shmget(key, size, IPC_CREAT | SHMEM_FALLBACK_MODE);
  if (id < 0) {
    std::perror("shmget");
    return ERR_SHMGET;
  }
  if (gid != 0) {
    struct shmid_ds buf;
    // IPC_SET writes owner, group and mode together, so the current record is read first and only
    // the group is changed in it.
    if (::shmctl(id, IPC_STAT, &buf) != 0) {
      std::perror("shmget: shmctl STAT");
      return ERR_SHMGET;
    }
    buf.shm_perm.gid = gid;
    if (::shmctl(id, IPC_SET, &buf) != 0) {
      std::perror("shmget: shmctl IPC_SET");
      return ERR_SHMGET;
    }
  }
  return attach_shmem(key, p);
}

int create_shmem_exclusive(key_t key, std::size_t size, void** p) noexcept {
  *p = nullptr;
  int id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | SHMEM_CREATE_MODE);
  if (id < 0 && errno == EEXIST) return ERR_NOT_UNIQUE;
  if (id < 0) {
    std::perror("shmget");
    return ERR_SHMGET;
  }
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    std::perror("shmat");
    ::shmctl(id, IPC_RMID, nullptr);
    return ERR_SHMAT;
  }
  *p = addr;
  return 0;
}

int attach_shmem(key_t key, void** p) noexcept {
  *p = nullptr;
  int id = ::shmget(key, 0, 0);
  if (id < 0) {
    std::perror("shmget in attach_shmem");
    return ERR_SHMGET;
  }
  void* addr = ::shmat(id, nullptr, 0);
  // shmat reports failure as the address -1, not as null.
  if (addr == reinterpret_cast<void*>(-1)) {
    std::perror("shmat");
    return ERR_SHMAT;
  }
  *p = addr;
  return 0;
}

int detach_shmem(void* p) noexcept { return ::shmdt(p); }

int destroy_shmem(key_t key) noexcept {
  int id = ::shmget(key, 0, 0);
  if (id < 0) return 0;
  struct shmid_ds buf;
  if (::shmctl(id, IPC_STAT, &buf) != 0) {
    std::perror("shmctl STAT");
    return ERR_SHMCTL;
  }
  // The kernel frees the memory only after the last process detaches, so processes still attached
  // can go on using it.
  if (::shmctl(id, IPC_RMID, nullptr) != 0) {
    std::perror("shmctl RMID");
    return ERR_SHMCTL;
  }
  return 0;
}

int print_shmem_info(key_t key) noexcept {
  int id = ::shmget(key, 0, 0);
  if (id < 0) return ERR_SHMGET;
  struct shmid_ds buf;
  if (::shmctl(id, IPC_STAT, &buf) != 0) return ERR_SHMGET;
  std::fprintf(stderr, "shmem key: %x\t\tid: %d, size: %d, nattach: %d\n",
               static_cast<unsigned>(key), id, static_cast<int>(buf.shm_segsz),
               static_cast<int>(buf.shm_nattch));
  return 0;
}
