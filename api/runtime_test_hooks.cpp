// api/runtime_test_hooks.cpp - what the runtime's tests need of its
// modules' state.
#include "api/runtime_test_hooks.h"

#include <memory>

#include "api/client_link.h"
#include "api/graphics_app.h"
#include "api/runtime_options.h"
#include "api/runtime_state.h"
#include "api/trickle.h"

namespace {

// Records of atomics cannot be assigned; they are built afresh in place.
template <typename T>
void rebuild(T& record) noexcept {
  std::destroy_at(&record);
  std::construct_at(&record);
}

}  // namespace

void trickle_reset_for_test() noexcept { rebuild(g_trickle); }

void graphics_reset_for_test() noexcept { rebuild(g_graphics); }

void runtime_reset_for_test() noexcept {
  set_runtime_options(KAVRI_OPTIONS{});
  g_client_link = CLIENT_LINK{};
  g_aid.free_project_preferences();
  g_aid.clear();
  rebuild(g_app_progress);
  rebuild(g_checkpoint_timer);
  rebuild(g_client_requests);
  rebuild(g_runtime_exit);
  rebuild(g_timer);
  trickle_reset_for_test();
  graphics_reset_for_test();
}

APP_INIT_DATA& init_data_for_test() noexcept { return g_aid; }
APP_PROGRESS& progress_for_test() noexcept { return g_app_progress; }
CHECKPOINT_TIMER& checkpoint_timer_for_test() noexcept { return g_checkpoint_timer; }
CLIENT_REQUESTS& client_requests_for_test() noexcept { return g_client_requests; }
TIMER_STATE& timer_state_for_test() noexcept { return g_timer; }
RUNTIME_EXIT_STATE& runtime_exit_for_test() noexcept { return g_runtime_exit; }

void use_segment_for_test(SHARED_MEM* shm) noexcept {
  g_client_link.handle.shm = shm;
  g_client_link.shm = shm != nullptr ? &g_client_link.handle : nullptr;
}

void set_standalone_for_test(bool standalone) noexcept { g_client_link.standalone = standalone; }
