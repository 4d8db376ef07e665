// One row of the job parameter query: the parameter an export is writing.
// Columns keep their database values (null included), since the sheets tell
// a null column from an empty or zero one. A column that the query's
// variant does not select is null.
#ifndef BRENLOW_CORE_PARAMETER_ROW_H_
#define BRENLOW_CORE_PARAMETER_ROW_H_

#include "brenlow/value.h"

namespace brenlow::core {

struct ParameterRow {
  Value job_serial_no;
  Value part_para_code;
  Value part_para_description;
  Value part_para_type;   // "V" variable, "A" attribute
  Value precision_ind;    // decimals shown; the working precision is one more
  Value part_no;
  Value part_name;        // control chart variant only
  Value customer_name;    // customer variant only
  Value instrument_no;    // customer variant only
  Value process_description;
  Value machine_no;
  Value lsl_value;
  Value usl_value;
  Value sample_size;
  Value sample_frequency;
  Value sample_unit;      // control chart variant only
  Value ucl_init_xbar;
  Value lcl_init_xbar;
  Value ucl_init_r;
  Value lcl_init_r;
};

}  // namespace brenlow::core

#endif  // BRENLOW_CORE_PARAMETER_ROW_H_
