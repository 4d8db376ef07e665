-- A small quality database: one job with every kind of parameter row, its
-- live and history readings and samples, and jobs that each isolate one
-- awkward case of the lookups.

INSERT INTO Customer (CustomerCode, CustomerName) VALUES ('C1', 'Acme Tools');
INSERT INTO Customer (CustomerCode, CustomerName) VALUES ('C2', 'Beta History');

INSERT INTO Part (PartNo, PartName) VALUES ('P1', 'Piston ring');
INSERT INTO Part (PartNo, PartName) VALUES ('P5', 'Gear');

INSERT INTO CustomerPart (CustomerCode, PartNo, CustomerPartNo) VALUES ('C1', 'P1', 'X-1');
INSERT INTO CustomerPart (CustomerCode, PartNo, CustomerPartNo) VALUES ('C2', 'P1', 'Y-1');
-- The customer knows part P5 under two numbers: the customer join repeats.
INSERT INTO CustomerPart (CustomerCode, PartNo, CustomerPartNo) VALUES ('C1', 'P5', 'G-1');
INSERT INTO CustomerPart (CustomerCode, PartNo, CustomerPartNo) VALUES ('C1', 'P5', 'G-2');

INSERT INTO Process (ProcessCode, ProcessDescription) VALUES ('PR1', 'Turning');
INSERT INTO Machine (MachineNo, Description) VALUES ('M1', 'Lathe 1');

INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('D1', 'Outer diameter');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('R1', 'Bore');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('Q''1', 'Quoted code');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES (''';DROP TABLE Job;--', 'Hostile code');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('A1', 'Attribute');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('L1', 'Lower-case type');
INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('N1', 'No type');

INSERT INTO WOQapParameter (WorkOrderNo, WorkOrderDate, QapProcessSeqNo, PartParaCode, QapLineNo, SampleFrequency)
  VALUES ('WO1', '2024-01-15', 10, 'D1', 1, 'Every 10 pcs');
-- R1 stands on two plan lines: its parameter row comes back twice.
INSERT INTO WOQapParameter (WorkOrderNo, WorkOrderDate, QapProcessSeqNo, PartParaCode, QapLineNo, SampleFrequency)
  VALUES ('WO1', '2024-01-15', 10, 'R1', 1, 'Line 1');
INSERT INTO WOQapParameter (WorkOrderNo, WorkOrderDate, QapProcessSeqNo, PartParaCode, QapLineNo, SampleFrequency)
  VALUES ('WO1', '2024-01-15', 10, 'R1', 2, 'Line 2');

INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo)
  VALUES (100, 'P1', 'C1', 'WO1', '2024-01-15', 'M1');
INSERT INTO HistoryJob (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo)
  VALUES (100, 'P1', 'C2', 'WO1', '2024-01-15', 'M1');
-- Job 200 has parameters but no job row; job 300 names an unknown customer.
INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (300, 'P1', 'NOC');
INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (400, 'P1', 'C1');
INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (500, 'P5', 'C1');
INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (600, 'P1', 'C1');

-- Job 100, live: a complete row, a row without any partner, a row whose plan
-- join repeats.
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, SubGroupSize, LSLValue, USLValue,
    NominalValue, LCLXBar, UCLXBar, LCLr, UCLr, LCLs, UCLs, UCLInitXbar, LCLInitXbar, UCLRInitValue,
    LCLRInitValue, WorkOrderNo, WorkOrderDate, QapProcessSeqNo, MachineNo, PartNo, ProcessCode,
    PartParaType, PrecisionInd, UomCode, SampleUnit, InstrumentNo, OneSidedInd, CentPercentInspInd,
    RepetativeReCalc, RecalcLimitAfterSamples)
  VALUES (100, 'D1', 5, 5, 9.9, 10.1, 10, 9.95, 10.05, 0, 0.2, NULL, NULL, 10.04, 9.96, 0.18, 0,
    'WO1', '2024-01-15', 10, 'M1', 'P1', 'PR1', 'V', 2, 'mm', 'pcs', 'I-7', 'B', 'N', 'Y', 2.5);
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue, WorkOrderNo,
    WorkOrderDate, QapProcessSeqNo, MachineNo, PartNo, ProcessCode, PartParaType, PrecisionInd)
  VALUES (100, 'D2', 5, 1, 2, 'NOWO', '2024-01-15', 10, 'NOM', 'NOPART', 'NOP', 'V', 2);
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, WorkOrderNo, WorkOrderDate,
    QapProcessSeqNo, MachineNo, PartNo, ProcessCode, PartParaType, PrecisionInd)
  VALUES (100, 'R1', 5, 'WO1', '2024-01-15', 10, 'M1', 'P1', 'PR1', 'V', 3);

-- Job 100, history: one row only, under other settings.
INSERT INTO HistoryJobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue,
    WorkOrderNo, WorkOrderDate, QapProcessSeqNo, MachineNo, PartNo, ProcessCode, PartParaType,
    PrecisionInd, RecalcLimitAfterSamples)
  VALUES (100, 'D1', 3, 19.9, 20.1, 'WO1', '2024-01-15', 10, 'M1', 'P1', 'PR1', 'V', 1, 5);

-- Samples of job 100 D1: marks N, N, null, Y, something else, N.
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 0, 1, 1, 0.5, 'N', '2024-01-16 08:00:00', 'Ann');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 1, 2, 1, 0.5, 'N', '2024-01-16 09:00:00', 'Bob');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 2, 4, 1, 0.5, NULL, '2024-01-16 10:00:00', 'Cy');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 3, 8, 100, 50, 'Y', '2024-01-16 11:00:00', 'Dee');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 4, 16, 100, 50, 'X', '2024-01-16 12:00:00', 'Eve');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 5, 32, 1, 0.5, 'N', '2024-01-16 13:00:00', 'Fay');

-- Readings of job 100 D1. Sample 1's readings are stored out of serial
-- order; sample 6 has no sample row.
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 0, 1, 10.0, 'S1');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 1, 2, 10.2, 'S1');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 1, 1, 10.1, 'S2');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 2, 1, 10.3, 'S1');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 3, 1, 99, 'S1');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 4, 1, 98, 'S1');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 5, 1, 10.5, 'S2');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 6, 1, 10.6, 'S2');

-- Remarks: one machine event on sample 1, a note that is no machine event on
-- sample 2, two machine events on sample 5.
INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, MachineEvent, Remarks) VALUES (100, 'D1', 1, 1, 'Y', 'Tool change');
INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, MachineEvent, Remarks) VALUES (100, 'D1', 2, 1, 'N', 'Coffee break');
INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, MachineEvent, Remarks) VALUES (100, 'D1', 5, 1, 'Y', 'First');
INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, MachineEvent, Remarks) VALUES (100, 'D1', 5, 2, 'Y', 'Second');

-- History of job 100 D1: one sample of three readings.
INSERT INTO HistoryJobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd, SampleDate, Operator)
  VALUES (100, 'D1', 1, 5, 2, 1, 'N', '2023-05-01 08:00:00', 'Hal');
INSERT INTO HistoryJobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 1, 1, 20.1, 'H1');
INSERT INTO HistoryJobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 1, 2, 20.2, 'H1');
INSERT INTO HistoryJobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) VALUES (100, 'D1', 1, 3, 20.3, 'H1');

INSERT INTO JobParameter (JobSerialNo, PartParaCode, PartNo, PartParaType) VALUES (200, 'D1', 'P1', 'V');
INSERT INTO JobParameter (JobSerialNo, PartParaCode, PartNo, PartParaType) VALUES (300, 'D1', 'P1', 'V');
INSERT INTO JobParameter (JobSerialNo, PartParaCode, PartNo, PartParaType) VALUES (500, 'D1', 'P5', 'V');

-- Job 400: codes that would break a query built by pasting text.
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, PartParaType, PrecisionInd) VALUES (400, 'Q''1', 5, 'V', 2);
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, PartParaType, PrecisionInd) VALUES (400, ''';DROP TABLE Job;--', 5, 'V', 2);
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, HomogenizationInd) VALUES (400, 'Q''1', 1, 'N');
INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, HomogenizationInd) VALUES (400, ''';DROP TABLE Job;--', 1, 'N');
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (400, 'Q''1', 1, 1, 1.5);
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (400, ''';DROP TABLE Job;--', 1, 1, 2.5);
INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (400, ''';DROP TABLE Job;--', 1, 2, 2.6);

-- Job 600: the parameter types and the absent columns of the control load.
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue, LCLXBar, UCLXBar,
    LCLr, UCLr, LCLs, UCLs, PartParaType, PrecisionInd, OneSidedInd, CentPercentInspInd, RepetativeReCalc,
    RecalcLimitAfterSamples)
  VALUES (600, 'A1', 7, 1.5, 2.5, 1.6, 2.4, 0, 0.3, 0.1, 0.2, 'A', 4, 'L', 'Y', 'N', 9);
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue, LCLXBar, UCLXBar,
    LCLr, UCLr, LCLs, UCLs, PartParaType, PrecisionInd, OneSidedInd, CentPercentInspInd, RepetativeReCalc,
    RecalcLimitAfterSamples)
  VALUES (600, 'L1', 4, 2, 3, 2.1, 2.9, 0.02, 0.4, 0.05, 0.25, 'a', 0, 'U', 'N', 'Y', 3.5);
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue, LCLXBar, UCLXBar,
    LCLr, UCLr, LCLs, UCLs, PartParaType, PrecisionInd, OneSidedInd, CentPercentInspInd, RepetativeReCalc,
    RecalcLimitAfterSamples)
  VALUES (600, 'N1', 3, 3, 4, 3.1, NULL, NULL, 0.5, NULL, NULL, NULL, NULL, NULL, 'N', 'Y', 40000);
-- No PartParameter row: the detail query finds nothing.
INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, PartParaType, PrecisionInd)
  VALUES (600, 'Z0', 6, 99, 'V', 5);

-- A factor row of the fixture's own, apart from the published table.
INSERT INTO StatsConstants (SampleSize, A2, D3, D4, D2, B3, B4, E2) VALUES (50, 0.5, 0.25, 1.75, 4.5, 0.75, 1.25, NULL);
