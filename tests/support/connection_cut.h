// A connection that a test cuts under the code that uses it, as a network
// or a disk gives way in the middle of an export: on a server the
// connection's sockets are shut down (the driver's next read or write
// fails, as when the server is gone); on SQLite the database file's
// descriptor is made to lead to a folder, so that every read of the file
// fails from then on with an I/O error, as on a share that went away.
#ifndef BRENLOW_TESTS_SUPPORT_CONNECTION_CUT_H_
#define BRENLOW_TESTS_SUPPORT_CONNECTION_CUT_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "brenlow/db.h"

namespace brenlow::test {

class ConnectionCut {
 public:
  // Opens a connection on `connection_string`, noting the descriptors its
  // login opened. Raises brenlow::Error as Connection::Open does.
  explicit ConnectionCut(const std::string& connection_string);

  const std::shared_ptr<db::Connection>& connection() const { return connection_; }
  // Cuts it; false when the login opened nothing to cut.
  bool Cut();

 private:
  struct Descriptor {
    int fd;
    ino_t inode;
    bool socket;
  };
  std::shared_ptr<db::Connection> connection_;
  std::vector<Descriptor> opened_;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTS_SUPPORT_CONNECTION_CUT_H_
