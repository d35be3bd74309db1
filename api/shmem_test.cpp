// api/shmem_test.cpp - the mapped-file and System V forms of the segment.
#include "api/shmem.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "api/app_client_shm.h"
#include "lib/error_numbers.h"
#include "lib/slot_files.h"
#include "test_support/test_util.h"

using kavri_test::ScopedTempDir;

namespace {

// A failed stat gives -1, which cannot equal the length of a real file.
long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A key of our own for each test run, so parallel runs do not meet.
key_t test_key(int salt) {
  return static_cast<key_t>(0x4b000000 | ((getpid() & 0xffff) << 4) | salt);
}

}  // namespace

TEST(ShmemMmap, CreateAttachShareAndMode) {
  ScopedTempDir dir;
  std::string path = dir.file(MMAPPED_FILE_NAME);
  void* p = nullptr;
  // The size of 0 is refused before the file is opened, so the next call still starts from a
  // missing file and tests its creation.
  EXPECT_EQ(ERR_SHMGET, create_shmem_mmap(path.c_str(), 0, &p));
  EXPECT_EQ(nullptr, p);
  ASSERT_EQ(0, create_shmem_mmap(path.c_str(), SHM_SEGMENT_SIZE, &p));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(static_cast<long>(SHM_SEGMENT_SIZE), file_size(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The umask may clear more bits of the requested mode, so only the absence of access for others
  // is checked, not the exact 0660.
  EXPECT_EQ(0u, st.st_mode & 0007) << "no access for other users";

  // A second mapping of the same file plays the application's part. Its address differs from p,
  // but both show the same memory, so a message sent through one can be read through the other.
  void* q = nullptr;
  ASSERT_EQ(0, attach_shmem_mmap(path.c_str(), &q));
  auto* client = static_cast<SHARED_MEM*>(p);
  auto* app = static_cast<SHARED_MEM*>(q);
  EXPECT_FALSE(app->control_in.has_msg());  // a new file reads as zeros
  ASSERT_TRUE(client->control_in.send_msg("<suspend/>"));
  char out[MSG_CHANNEL_BUF_LEN];
  ASSERT_TRUE(app->control_in.get_msg(out));
  EXPECT_STREQ("<suspend/>", out);
  // Taking the message through the application's mapping also empties the channel as the client
  // sees it.
  EXPECT_FALSE(client->control_in.has_msg());
  EXPECT_EQ(0, detach_shmem_mmap(q, SHM_SEGMENT_SIZE));
  EXPECT_EQ(0, detach_shmem_mmap(p, SHM_SEGMENT_SIZE));
  EXPECT_EQ(0, destroy_shmem_mmap(SHM_MMAP_KEY));
}

TEST(ShmemMmap, ExistingLongerFileKeepsItsLength) {
  ScopedTempDir dir;
  std::string path = dir.file("seg");
  // 10000 bytes is more than the segment's 8192, so create_shmem_mmap skips the extending write
  // and maps only the front of the file.
  ASSERT_TRUE(kavri_test::write_file(path, std::string(10000, 'a')));
  void* p = nullptr;
  ASSERT_EQ(0, create_shmem_mmap(path.c_str(), SHM_SEGMENT_SIZE, &p));
  EXPECT_EQ(10000, file_size(path));
  EXPECT_EQ('a', static_cast<char*>(p)[0]);
  detach_shmem_mmap(p, SHM_SEGMENT_SIZE);
}

TEST(ShmemMmap, AttachFailures) {
  ScopedTempDir dir;
  // The pointer starts out non-null to show that a failed attach resets it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(ERR_SHMGET, attach_shmem_mmap(dir.file("missing").c_str(), &p));
  EXPECT_EQ(nullptr, p);
  ASSERT_TRUE(kavri_test::write_file(dir.file("empty"), ""));
  p = reinterpret_cast<void*>(1);
  // An empty file opens without error; it is the length check that turns it down, before any
  // mapping is tried.
  EXPECT_EQ(ERR_SHMGET, attach_shmem_mmap(dir.file("empty").c_str(), &p));
  EXPECT_EQ(nullptr, p);
}

TEST(ShmemSysV, CreateAttachDestroy) {
  key_t key = test_key(1);
  destroy_shmem(key);
  void* p = nullptr;
  ASSERT_EQ(0, create_shmem(key, SHM_SEGMENT_SIZE, 0, &p));
  ASSERT_NE(nullptr, p);
  int id = shmget(key, 0, 0);
  ASSERT_GE(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  EXPECT_EQ(0660u, ds.shm_perm.mode & 0777);
  EXPECT_EQ(SHM_SEGMENT_SIZE, ds.shm_segsz);

  void* q = nullptr;
  ASSERT_EQ(0, attach_shmem(key, &q));
  ASSERT_TRUE(static_cast<SHARED_MEM*>(p)->heartbeat_in.send_msg("<heartbeat/>"));
  char out[MSG_CHANNEL_BUF_LEN];
  ASSERT_TRUE(static_cast<SHARED_MEM*>(q)->heartbeat_in.get_msg(out));
  EXPECT_STREQ("<heartbeat/>", out);

  testing::internal::CaptureStderr();
  EXPECT_EQ(0, print_shmem_info(key));
  std::string info = testing::internal::GetCapturedStderr();
  char want[128];
  std::snprintf(want, sizeof want, "shmem key: %x\t\tid: %d, size: 8192, nattach: 2\n",
                static_cast<unsigned>(key), id);
  EXPECT_EQ(want, info);

  EXPECT_EQ(0, detach_shmem(q));
  EXPECT_EQ(0, detach_shmem(p));
  EXPECT_EQ(0, destroy_shmem(key));
  EXPECT_LT(shmget(key, 0, 0), 0);
  EXPECT_EQ(0, destroy_shmem(key));  // nothing left to remove
}

TEST(ShmemSysV, MissingSegment) {
  key_t key = test_key(2);
  destroy_shmem(key);
  void* p = reinterpret_cast<void*>(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_SHMGET, attach_shmem(key, &p));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nullptr, p);
  // perror puts the given text, a colon and a space before the system's message, so the output
  // must start with exactly this.
  EXPECT_EQ(0u, err.find("shmget in attach_shmem: ")) << err;
  EXPECT_EQ(ERR_SHMGET, print_shmem_info(key));
}
