// BRENLOW_API marks what libbrenlow-host.so exports: the classes and free
// functions of the public headers, and nothing else. The project builds with
// hidden visibility, so anything unmarked stays inside the library and a host
// cannot come to depend on it. Plain data structs need no mark: they have no
// code of their own. The mark stays on for hosts too: one that builds with
// hidden visibility itself could not link to unmarked declarations.
#ifndef BRENLOW_EXPORT_H_
#define BRENLOW_EXPORT_H_

#define BRENLOW_API __attribute__((visibility("default")))

#endif  // BRENLOW_EXPORT_H_
