/* io_faults: an LD_PRELOAD library that makes the file calls of a program
 * fail, or signal it, at a chosen call, to see what a save does when the
 * system lets it down at that point.
 *
 * Only calls on files under IO_FAULTS_DIR count (every call when unset); a
 * call's name is its family: open, mkstemp, write, fsync (of a file),
 * fsync-dir (of a folder), close, rename, chown, chmod.
 *
 *   IO_FAULTS_LOG=FILE        appends "NAME PATH" for each counted call
 *   IO_FAULTS_FAIL=[NAME:]N   the Nth counted call (of NAME) fails, not done;
 *                             NAME:* every call of NAME
 *   IO_FAULTS_ERRNO=E         with this errno (a number or EIO, ENOSPC,
 *                             EPERM, EDQUOT, EROFS, EINTR); EIO by default
 *   IO_FAULTS_SIGNAL=NAME:N:S signal S goes to the process once the Nth
 *                             NAME call has been done
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_long counted;        /* every counted call */
static atomic_long of_name[16];    /* counted calls per family */
static const char* const kNames[] = {"open", "mkstemp", "write", "fsync", "fsync-dir",
                                     "close", "rename", "chown", "chmod"};
enum { kFamilies = sizeof kNames / sizeof kNames[0] };

static int family_of(const char* name) {
  for (int i = 0; i < kFamilies; ++i) {
    if (strcmp(kNames[i], name) == 0) return i;
  }
  return -1;
}

static const char* env(const char* name) {
  const char* v = getenv(name);
  return v != NULL && *v != '\0' ? v : NULL;
}

/* The next definition of a function, the C library's; through a void* as
 * POSIX has dlsym return a function. */
#define REAL(fn) \
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, #fn)

static int under_dir(const char* path) {
  const char* dir = env("IO_FAULTS_DIR");
  if (dir == NULL) return 1;
  if (path == NULL) return 0;
  char full[PATH_MAX];
  const char* p = path;
  if (path[0] != '/') {
    if (getcwd(full, sizeof full) == NULL) return 0;
    size_t n = strlen(full);
    snprintf(full + n, sizeof full - n, "/%s", path);
    p = full;
  }
  size_t len = strlen(dir);
  return strncmp(p, dir, len) == 0 && (p[len] == '\0' || p[len] == '/');
}

static int fd_path(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  return 1;
}

static void log_call(const char* name, const char* path) {
  const char* file = env("IO_FAULTS_LOG");
  if (file == NULL) return;
  char line[PATH_MAX + 32];
  int n = snprintf(line, sizeof line, "%s %s\n", name, path ? path : "?");
  if (n <= 0) return;
  /* Straight to the kernel: the calls below are the ones this file counts. */
  int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
  syscall(SYS_close, fd);
}

static int errno_wanted(void) {
  const char* e = env("IO_FAULTS_ERRNO");
  if (e == NULL) return EIO;
  static const struct { const char* name; int value; } known[] = {
      {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EPERM", EPERM}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EINTR", EINTR}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
    if (strcmp(known[i].name, e) == 0) return known[i].value;
  }
  return atoi(e) > 0 ? atoi(e) : EIO;
}

/* Whether the call `name`, numbered `any` among all and `own` among its
 * family, is the one IO_FAULTS_FAIL names. */
static int chosen_to_fail(const char* name, long any, long own) {
  const char* rule = env("IO_FAULTS_FAIL");
  if (rule == NULL) return 0;
  const char* colon = strchr(rule, ':');
  if (colon == NULL) return atol(rule) == any;
  return (size_t)(colon - rule) == strlen(name) && strncmp(rule, name, strlen(name)) == 0 &&
         (strcmp(colon + 1, "*") == 0 || atol(colon + 1) == own);
}

/* Counts the call; returns nonzero (errno set) when it is to fail. */
static int before(const char* name, const char* path, long* own_number) {
  const int family = family_of(name);
  const long any = atomic_fetch_add(&counted, 1) + 1;
  const long own = atomic_fetch_add(&of_name[family], 1) + 1;
  *own_number = own;
  log_call(name, path);
  if (chosen_to_fail(name, any, own)) {
    errno = errno_wanted();
    return 1;
  }
  return 0;
}

static void after(const char* name, long own) {
  const char* rule = env("IO_FAULTS_SIGNAL");
  if (rule == NULL) return;
  char want[32];
  long n = 0;
  int sig = 0;
  if (sscanf(rule, "%31[^:]:%ld:%d", want, &n, &sig) != 3) return;
  if (strcmp(want, name) == 0 && n == own) kill(getpid(), sig);
}

/* A call on a path: counted when the path lies under the folder. */
#define ON_PATH(name, path, call, fail_value)   \
  do {                                          \
    if (!under_dir(path)) return call;          \
    long own_ = 0;                              \
    if (before(name, path, &own_)) return fail_value; \
    __typeof__(call) r_ = call;                 \
    int saved_ = errno;                         \
    after(name, own_);                          \
    errno = saved_;                             \
    return r_;                                  \
  } while (0)

/* A call on a file descriptor: counted when its file lies under the folder. */
#define ON_FD(name, fd, call, fail_value)                                      \
  do {                                                                          \
    char path_[PATH_MAX];                                                       \
    if (!fd_path(fd, path_, sizeof path_) || !under_dir(path_)) return call;    \
    ON_PATH(name, path_, call, fail_value);                                     \
  } while (0)

int mkstemp(char* pattern) {
  static int (*real)(char*);
  REAL(mkstemp);
  ON_PATH("mkstemp", pattern, real(pattern), -1);
}

int mkostemp(char* pattern, int flags) {
  static int (*real)(char*, int);
  REAL(mkostemp);
  ON_PATH("mkstemp", pattern, real(pattern, flags), -1);
}

// open and open64 alike: the mode is there only with O_CREAT or O_TMPFILE.
#define OPEN_LIKE(fn)                                       \
  int fn(const char* path, int flags, ...) {                \
    static int (*real)(const char*, int, ...);              \
    REAL(fn);                                               \
    mode_t mode = 0;                                        \
    if (flags & (O_CREAT | O_TMPFILE)) {                    \
      va_list ap;                                           \
      va_start(ap, flags);                                  \
      mode = (mode_t)va_arg(ap, int);                       \
      va_end(ap);                                           \
    }                                                       \
    ON_PATH("open", path, real(path, flags, mode), -1);     \
  }

OPEN_LIKE(open)
OPEN_LIKE(open64)

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  REAL(write);
  ON_FD("write", fd, real(fd, data, size), -1);
}

static int is_dir(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int fsync(int fd) {
  static int (*real)(int);
  REAL(fsync);
  ON_FD(is_dir(fd) ? "fsync-dir" : "fsync", fd, real(fd), -1);
}

int fdatasync(int fd) {
  static int (*real)(int);
  REAL(fdatasync);
  ON_FD(is_dir(fd) ? "fsync-dir" : "fsync", fd, real(fd), -1);
}

int close(int fd) {
  static int (*real)(int);
  REAL(close);
  char path[PATH_MAX];
  if (!fd_path(fd, path, sizeof path) || !under_dir(path)) return real(fd);
  long own = 0;
  if (before("close", path, &own)) {
    /* As on Linux: the descriptor is gone even when close reports failure. */
    int e = errno;
    real(fd);
    errno = e;
    return -1;
  }
  int r = real(fd);
  after("close", own);
  return r;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  REAL(rename);
  ON_PATH("rename", to, real(from, to), -1);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  static int (*real)(int, uid_t, gid_t);
  REAL(fchown);
  ON_FD("chown", fd, real(fd, uid, gid), -1);
}

int chown(const char* path, uid_t uid, gid_t gid) {
  static int (*real)(const char*, uid_t, gid_t);
  REAL(chown);
  ON_PATH("chown", path, real(path, uid, gid), -1);
}

int fchmod(int fd, mode_t mode) {
  static int (*real)(int, mode_t);
  REAL(fchmod);
  ON_FD("chmod", fd, real(fd, mode), -1);
}

int chmod(const char* path, mode_t mode) {
  static int (*real)(const char*, mode_t);
  REAL(chmod);
  ON_PATH("chmod", path, real(path, mode), -1);
}
