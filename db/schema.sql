-- Quality database: the tables the SPC export reads.
--
-- One file for every backend: plain types only (INTEGER, DOUBLE PRECISION,
-- VARCHAR, DATE, TIMESTAMP), unquoted identifiers, no foreign keys (history
-- rows and half-filled lookups must load), every non-key column nullable.
-- Readings, limits and sample statistics are DOUBLE PRECISION so that every
-- backend hands them back as doubles; serial and sample numbers are INTEGER.
-- Indicators are VARCHAR, never CHAR: a padded CHAR would turn an empty text
-- into a blank and blur it with null.
-- StatsConstants is filled from stats_constants.csv by the schema loader.

CREATE TABLE Customer (
  CustomerCode VARCHAR(20) NOT NULL,
  CustomerName VARCHAR(100),
  PRIMARY KEY (CustomerCode)
);

CREATE TABLE Part (
  PartNo VARCHAR(30) NOT NULL,
  PartName VARCHAR(100),
  DrawingNo VARCHAR(30),
  PRIMARY KEY (PartNo)
);

-- A customer may know one of our parts under several of its own numbers.
CREATE TABLE CustomerPart (
  CustomerCode VARCHAR(20) NOT NULL,
  PartNo VARCHAR(30) NOT NULL,
  CustomerPartNo VARCHAR(30) NOT NULL,
  PRIMARY KEY (CustomerCode, PartNo, CustomerPartNo)
);

CREATE TABLE Process (
  ProcessCode VARCHAR(20) NOT NULL,
  ProcessDescription VARCHAR(100),
  PRIMARY KEY (ProcessCode)
);

CREATE TABLE Machine (
  MachineNo VARCHAR(20) NOT NULL,
  Description VARCHAR(100),
  PRIMARY KEY (MachineNo)
);

CREATE TABLE PartParameter (
  PartParaCode VARCHAR(20) NOT NULL,
  PartParaDescription VARCHAR(100),
  PRIMARY KEY (PartParaCode)
);

-- Inspection plan lines of a work order; one parameter may appear on several
-- lines of the same process step.
CREATE TABLE WOQapParameter (
  WorkOrderNo VARCHAR(20) NOT NULL,
  WorkOrderDate DATE NOT NULL,
  QapProcessSeqNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  QapLineNo INTEGER NOT NULL,
  SampleFrequency VARCHAR(50),
  PRIMARY KEY (WorkOrderNo, WorkOrderDate, QapProcessSeqNo, PartParaCode, QapLineNo)
);

CREATE TABLE Job (
  JobSerialNo INTEGER NOT NULL,
  PartNo VARCHAR(30),
  OstrelCustomerCode VARCHAR(20),
  WorkOrderNo VARCHAR(20),
  WorkOrderDate DATE,
  MachineNo VARCHAR(20),
  JobStartDate DATE,
  JobStatus VARCHAR(1),
  PRIMARY KEY (JobSerialNo)
);

CREATE TABLE HistoryJob (
  JobSerialNo INTEGER NOT NULL,
  PartNo VARCHAR(30),
  OstrelCustomerCode VARCHAR(20),
  WorkOrderNo VARCHAR(20),
  WorkOrderDate DATE,
  MachineNo VARCHAR(20),
  JobStartDate DATE,
  JobStatus VARCHAR(1),
  PRIMARY KEY (JobSerialNo)
);

CREATE TABLE JobParameter (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleSize INTEGER,
  SubGroupSize INTEGER,
  LSLValue DOUBLE PRECISION,
  USLValue DOUBLE PRECISION,
  NominalValue DOUBLE PRECISION,
  LCLXBar DOUBLE PRECISION,
  UCLXBar DOUBLE PRECISION,
  LCLr DOUBLE PRECISION,
  UCLr DOUBLE PRECISION,
  LCLs DOUBLE PRECISION,
  UCLs DOUBLE PRECISION,
  UCLInitXbar DOUBLE PRECISION,
  LCLInitXbar DOUBLE PRECISION,
  UCLRInitValue DOUBLE PRECISION,
  LCLRInitValue DOUBLE PRECISION,
  Pp DOUBLE PRECISION,
  Ppk DOUBLE PRECISION,
  Cp DOUBLE PRECISION,
  Cpk DOUBLE PRECISION,
  JobStartDate DATE,
  JobStartTime TIMESTAMP,
  WorkOrderNo VARCHAR(20),
  WorkOrderDate DATE,
  QapProcessSeqNo INTEGER,
  MachineNo VARCHAR(20),
  PartNo VARCHAR(30),
  ProcessCode VARCHAR(20),
  PartParaType VARCHAR(1),
  PrecisionInd INTEGER,
  UomCode VARCHAR(10),
  SampleUnit VARCHAR(20),
  InstrumentNo VARCHAR(30),
  OneSidedInd VARCHAR(1),
  CentPercentInspInd VARCHAR(1),
  RepetativeReCalc VARCHAR(1),
  RecalcLimitAfterSamples DOUBLE PRECISION,
  PRIMARY KEY (JobSerialNo, PartParaCode)
);

CREATE TABLE HistoryJobParameter (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleSize INTEGER,
  SubGroupSize INTEGER,
  LSLValue DOUBLE PRECISION,
  USLValue DOUBLE PRECISION,
  NominalValue DOUBLE PRECISION,
  LCLXBar DOUBLE PRECISION,
  UCLXBar DOUBLE PRECISION,
  LCLr DOUBLE PRECISION,
  UCLr DOUBLE PRECISION,
  LCLs DOUBLE PRECISION,
  UCLs DOUBLE PRECISION,
  UCLInitXbar DOUBLE PRECISION,
  LCLInitXbar DOUBLE PRECISION,
  UCLRInitValue DOUBLE PRECISION,
  LCLRInitValue DOUBLE PRECISION,
  Pp DOUBLE PRECISION,
  Ppk DOUBLE PRECISION,
  Cp DOUBLE PRECISION,
  Cpk DOUBLE PRECISION,
  JobStartDate DATE,
  JobStartTime TIMESTAMP,
  WorkOrderNo VARCHAR(20),
  WorkOrderDate DATE,
  QapProcessSeqNo INTEGER,
  MachineNo VARCHAR(20),
  PartNo VARCHAR(30),
  ProcessCode VARCHAR(20),
  PartParaType VARCHAR(1),
  PrecisionInd INTEGER,
  UomCode VARCHAR(10),
  SampleUnit VARCHAR(20),
  InstrumentNo VARCHAR(30),
  OneSidedInd VARCHAR(1),
  CentPercentInspInd VARCHAR(1),
  RepetativeReCalc VARCHAR(1),
  RecalcLimitAfterSamples DOUBLE PRECISION,
  PRIMARY KEY (JobSerialNo, PartParaCode)
);

CREATE TABLE JobSample (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleNo INTEGER NOT NULL,
  XBAR DOUBLE PRECISION,
  SampleRange DOUBLE PRECISION,
  StdDeviation DOUBLE PRECISION,
  HomogenizationInd VARCHAR(1),
  SampleDate TIMESTAMP,
  Operator VARCHAR(50),
  PRIMARY KEY (JobSerialNo, PartParaCode, SampleNo)
);

CREATE TABLE HistoryJobSample (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleNo INTEGER NOT NULL,
  XBAR DOUBLE PRECISION,
  SampleRange DOUBLE PRECISION,
  StdDeviation DOUBLE PRECISION,
  HomogenizationInd VARCHAR(1),
  SampleDate TIMESTAMP,
  Operator VARCHAR(50),
  PRIMARY KEY (JobSerialNo, PartParaCode, SampleNo)
);

CREATE TABLE JobReading (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleNo INTEGER NOT NULL,
  ReadingSerialNo INTEGER NOT NULL,
  Reading DOUBLE PRECISION,
  ShiftCode VARCHAR(10),
  PRIMARY KEY (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo)
);

CREATE TABLE HistoryJobReading (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleNo INTEGER NOT NULL,
  ReadingSerialNo INTEGER NOT NULL,
  Reading DOUBLE PRECISION,
  ShiftCode VARCHAR(10),
  PRIMARY KEY (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo)
);

-- Several remarks may be written against one sample.
CREATE TABLE EventRemarks (
  JobSerialNo INTEGER NOT NULL,
  PartParaCode VARCHAR(20) NOT NULL,
  SampleNo INTEGER NOT NULL,
  RemarkSerialNo INTEGER NOT NULL,
  MachineEvent VARCHAR(1),
  Remarks VARCHAR(500),
  PRIMARY KEY (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo)
);

CREATE TABLE StatsConstants (
  SampleSize INTEGER NOT NULL,
  A2 DOUBLE PRECISION,
  D3 DOUBLE PRECISION,
  D4 DOUBLE PRECISION,
  D2 DOUBLE PRECISION,
  B3 DOUBLE PRECISION,
  B4 DOUBLE PRECISION,
  E2 DOUBLE PRECISION,
  PRIMARY KEY (SampleSize)
);

-- The per-parameter queries filter on job, parameter and sample number, which
-- the primary keys above lead with. These serve the lookups by parameter code
-- alone and the sample filters on the homogenization mark.
CREATE INDEX JobParameterByPart ON JobParameter (PartParaCode);
CREATE INDEX HistoryJobParameterByPart ON HistoryJobParameter (PartParaCode);
CREATE INDEX JobSampleByHomogenization ON JobSample (JobSerialNo, PartParaCode, HomogenizationInd, SampleNo);
CREATE INDEX HistoryJobSampleByHomogenization ON HistoryJobSample (JobSerialNo, PartParaCode, HomogenizationInd, SampleNo);
CREATE INDEX WOQapParameterByPart ON WOQapParameter (PartParaCode);
