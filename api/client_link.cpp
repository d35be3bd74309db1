// api/client_link.cpp - whether the runtime has a client, and the client's
// segment.
#include "api/client_link.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include "api/runtime_state.h"
#include "api/shmem.h"
#include "kavri/kavri_api.h"
#include "lib/slot_files.h"

// Declared in api/runtime_state.h, for the test hooks.
CLIENT_LINK g_client_link;

APP_CLIENT_SHM* client_shm() noexcept { return g_client_link.shm; }

bool runtime_standalone() noexcept { return g_client_link.standalone; }

int kavri_is_standalone() noexcept { return g_client_link.standalone ? 1 : 0; }

bool attach_client_segment(int key) noexcept {
  void* p = nullptr;
  if (key == SHM_MMAP_KEY) {
    // Sized on what was opened: a file replaced meanwhile by a shorter one
    // cannot make the runtime reach past the end of its mapping.
    if (attach_shmem_mmap(MMAPPED_FILE_NAME, &p, SHM_SEGMENT_SIZE) != 0) return false;
  } else {
    if (attach_shmem(key, &p) != 0) return false;
    int id = shmget(key, 0, 0);
    struct shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < SHM_SEGMENT_SIZE) {
      detach_shmem(p);
      return false;
    }
  }
  g_client_link.handle.shm = static_cast<SHARED_MEM*>(p);
  g_client_link.shm = &g_client_link.handle;
  return true;
}

void set_standalone() noexcept {
  g_client_link.standalone = true;
  g_client_link.shm = nullptr;
}
