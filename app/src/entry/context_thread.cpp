/*
 * Builds the application's context on a thread of its own, with a stack size the caller chooses,
 * and waits for it. The factory and its result travel in a heap-allocated Job that the new thread
 * fills and the caller reads after the join, so no lock is needed. Failures to start, to join and
 * to build come back as distinct kinds.
 */
#include "app/entry/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>

namespace app {
namespace {

struct Job {
  ContextFactory factory;
  std::optional<std::expected<AppContext, std::string>> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->result.emplace(job->factory());
  return nullptr;
}

}  // namespace

std::expected<AppContext, ContextThreadError> build_context_on_thread(ContextFactory factory,
                                                                      std::size_t stack_size) {
  using Kind = ContextThreadError::Kind;
  auto job = std::make_unique<Job>();
  job->factory = std::move(factory);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return std::unexpected(
        ContextThreadError{Kind::Spawn, "unable to create thread with 8MiB stack"});
  }
  pthread_t thread;
  // A refused stack size skips pthread_create, so the factory never runs on a stack of another
  // size.
  bool started = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                 pthread_create(&thread, &attr, run_job, job.get()) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    return std::unexpected(
        ContextThreadError{Kind::Spawn, "unable to create thread with 8MiB stack"});
  }
  if (int rc = pthread_join(thread, nullptr); rc != 0) {
    // The thread may still use the job; leaking it is the only safe choice left.
    (void)job.release();
    return std::unexpected(ContextThreadError{
        Kind::Join, std::string("failed to join the context thread: ") + std::strerror(rc)});
  }
  // An empty optional means that run_job stored nothing; a stored error keeps the factory's own
  // text.
  if (!job->result || !*job->result) {
    std::string cause = job->result ? job->result->error() : "no result";
    return std::unexpected(ContextThreadError{
        Kind::Creation, "the generated context failed during creation: " + cause});
  }
  return std::move(**job->result);
}

}  // namespace app
