// The error trap that every trapped operation runs its body in. One
// mechanism: the operation names itself, the trap runs the body, and a
// failure is handed to the handler (the component's shows the box and
// records the error); the operation then returns as a success, and its
// caller goes on with whatever the body had done before it failed. While a
// Subject lives, every failure is told as one of that subject.
//
// One failure no plain trap may absorb: a connection that can give no more
// (lost, or a wait past its limit). A caller going on after it would fill
// its sheets from reads that failed or never came, and a workbook of
// wrong figures would pass for a finished one; so it passes the plain
// traps to the export's own, which ends the export with it, once.
#ifndef BRENLOW_CORE_TRAP_H_
#define BRENLOW_CORE_TRAP_H_

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "brenlow/db.h"
#include "brenlow/error.h"

namespace brenlow::core {

enum class TrapKind {
  kPlain,   // any error shown as DisplayError shows it, but a lost connection, which passes
  kExport,  // a whole export, which a failure ends; 429 goes to ShowMessage 478, the rest as kPlain
};

class ErrorTrap {
 public:
  virtual ~ErrorTrap() = default;

  // What the trapped operations work on for as long as it lives (for a
  // row, "Parameter A"): a failure is handled as "Parameter A: Division by
  // zero", so each line of a row names its parameter, whichever step of the
  // row failed. Subjects nest; the earlier one is back when a later goes.
  class Subject {
   public:
    Subject(ErrorTrap& trap, std::string subject)
        : trap_(trap), earlier_(std::exchange(trap.subject_, std::move(subject))) {}
    ~Subject() { trap_.subject_ = std::move(earlier_); }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

   private:
    ErrorTrap& trap_;
    std::string earlier_;
  };

  // Runs `body`; returns false when it failed (the failure has been handled).
  template <class Body>
  bool Run(std::string_view operation, TrapKind kind, Body&& body) {
    try {
      body();
      return true;
    } catch (const Error& e) {
      if (kind == TrapKind::kPlain && db::errc::IsConnectionFailure(e.number())) throw;
      Caught(operation, kind, e);
    } catch (const std::bad_alloc&) {
      Caught(operation, kind, Error(7, "Out of memory"));
    } catch (const std::exception& e) {
      Caught(operation, kind, Error(51, std::string("Internal error: ") + e.what()));
    } catch (...) {
      // Host code (a message provider, a presenter, a factory) may throw
      // anything; nothing may pass the trap into the host.
      Caught(operation, kind, Error(51, "Internal error: an exception of an unknown type"));
    }
    return false;
  }

 protected:
  virtual void Handle(std::string_view operation, TrapKind kind, const Error& error) = 0;

 private:
  void Caught(std::string_view operation, TrapKind kind, const Error& error) {
    if (subject_.empty()) {
      Handle(operation, kind, error);
    } else {
      Handle(operation, kind, Error(error.number(), subject_ + ": " + error.description()));
    }
  }

  std::string subject_;
};

}  // namespace brenlow::core

#endif  // BRENLOW_CORE_TRAP_H_
