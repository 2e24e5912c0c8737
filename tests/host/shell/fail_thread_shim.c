// Test-only preload library: every thread asked for with an 8 MiB stack fails to start with
// EAGAIN, as on a system short of memory. The host's context thread is the first such thread.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  size_t size = 0;
  if (attr && pthread_attr_getstacksize(attr, &size) == 0 && size == 8u * 1024 * 1024) return EAGAIN;
  static create_fn real;
  if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attr, start, arg);
}
