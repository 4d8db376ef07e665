// The old place of "db/quality_schema.h", kept while code outside this
// folder still includes it by that path; it goes once they have moved over.
#include "db/quality_schema.h"
