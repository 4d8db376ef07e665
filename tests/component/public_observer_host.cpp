// Compiled with only the public include folder on the path, as a host built
// against the installed package is: it must be able to follow an export.
#include <brenlow/cls_main.h>
#include <brenlow/export_observer.h>

namespace {

class CountingObserver final : public brenlow::ExportObserver {
 public:
  void OnStart(int32_t row_count) override { expected_ = row_count; }
  void OnRowDone(const brenlow::ExportedRow& row) override { readings_ += row.reading_count; }

 private:
  int32_t expected_ = 0;
  int64_t readings_ = 0;
};

}  // namespace

void FollowExport(brenlow::ClsMain& exporter) {
  static CountingObserver observer;
  exporter.SetObserver(&observer);
  exporter.ExportToExcel();
  exporter.SetObserver(nullptr);
}
