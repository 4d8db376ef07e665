/*
 * Finds what a database login opened by listing the process's descriptors before and after it, and
 * keeps the sockets and regular files among the new ones. Cutting breaks those descriptors
 * underneath the driver without freeing their numbers, so the driver goes on using them and meets
 * the failure. One that was closed or reused since the login is passed over, which the inode noted
 * then tells.
 */
#include "support/connection_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace brenlow::test {
namespace {

struct Open {
  int fd;
  ino_t inode;
  mode_t mode;
  bool operator==(const Open& o) const { return fd == o.fd && inode == o.inode; }
};

std::vector<Open> OpenDescriptors() {
  std::vector<Open> open;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    struct stat st {};
    if (fd != ::dirfd(dir) && ::fstat(fd, &st) == 0) open.push_back({fd, st.st_ino, st.st_mode});
  }
  ::closedir(dir);
  return open;
}

bool StillThere(int fd, ino_t inode) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_ino == inode;
}

}  // namespace

ConnectionCut::ConnectionCut(const std::string& connection_string)
    : connection_(std::make_shared<db::Connection>()) {
  const std::vector<Open> before = OpenDescriptors();
  connection_->Open(connection_string);
  for (const Open& o : OpenDescriptors()) {
    // Number and inode are compared together, so a number reused during the login counts as new.
    if (std::find(before.begin(), before.end(), o) != before.end()) continue;
    if (S_ISSOCK(o.mode) || S_ISREG(o.mode)) opened_.push_back({o.fd, o.inode, S_ISSOCK(o.mode) != 0});
  }
}

bool ConnectionCut::Cut() {
  bool cut = false;
  for (const Descriptor& d : opened_) {
    if (!StillThere(d.fd, d.inode)) continue;
    if (d.socket) {
      // The call stands before `|| cut`: the other way round, one success would keep the remaining
      // sockets from being shut down.
      cut = ::shutdown(d.fd, SHUT_RDWR) == 0 || cut;
      continue;
    }
    // The root folder: a descriptor of it reads as no file can.
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    cut = ::dup2(folder, d.fd) == d.fd || cut;
    ::close(folder);
  }
  return cut;
}

}  // namespace brenlow::test
