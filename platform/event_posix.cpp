// Events over one mutex and condition variable that all events share: a
// wait for either of two events is then a wait on one condition. Waits are
// few (a writer and a reader), so the shared wake-ups cost nothing.
#include <pthread.h>

#include "platform/event.h"

namespace platform {

namespace {

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;

}  // namespace

ManualResetEvent::ManualResetEvent() : state_(0) {}

ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::Set() {
  pthread_mutex_lock(&g_mutex);
  state_ = 1;
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
}

void ManualResetEvent::Reset() {
  pthread_mutex_lock(&g_mutex);
  state_ = 0;
  pthread_mutex_unlock(&g_mutex);
}

int WaitForEitherEvent(ManualResetEvent& first, ManualResetEvent& second) {
  pthread_mutex_lock(&g_mutex);
  while (first.state_ == 0 && second.state_ == 0) pthread_cond_wait(&g_changed, &g_mutex);
  int which = first.state_ != 0 ? 0 : 1;
  pthread_mutex_unlock(&g_mutex);
  return which;
}

}  // namespace platform
