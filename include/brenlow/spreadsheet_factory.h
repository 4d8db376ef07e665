// How the component obtains its spreadsheet application: by program
// identifier through a factory that a host can replace.
#ifndef BRENLOW_SPREADSHEET_FACTORY_H_
#define BRENLOW_SPREADSHEET_FACTORY_H_

#include <memory>
#include <string_view>

#include "brenlow/export.h"

namespace brenlow::spreadsheet {

class Application;
class Worksheet;

class BRENLOW_API ApplicationFactory {
 public:
  virtual ~ApplicationFactory() = default;
  // A new application object for `prog_id` ("Excel.Application"), or nullptr
  // when this factory cannot make one.
  virtual std::shared_ptr<Application> Create(std::string_view prog_id) = 0;
};

// The factory of the built-in workbook engine.
BRENLOW_API std::shared_ptr<ApplicationFactory> DefaultApplicationFactory();

// Creates the object or raises error 429.
BRENLOW_API std::shared_ptr<Application> CreateApplication(ApplicationFactory& factory, std::string_view prog_id);

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_SPREADSHEET_FACTORY_H_
