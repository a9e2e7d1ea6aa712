-- The station database: orders, plans, characteristics, shots, values, the free and
-- USCAR evaluation tables and the master data. The table with an AUTOINC field gets
-- the unique index "@<field>" on it from the engine.

CREATE TABLE PA_auftraege (
  PruefauftragsID STRING(40),
  Standardreport STRING(80),
  Object STRING(80),
  Losnr STRING(80),
  Erstelldatum DATE,
  ErstePruefung DATE,
  LetztePruefung DATE,
  AnzahlGeprueft INTEGER,
  PruefplanIDVersion STRING(60),
  PPKey INTEGER,
  Pruefvorrichtung STRING(80),
  Pruef_TL STRING(80),
  GeraeteTyp STRING(80),
  Anzuendung STRING(80),
  Temp STRING(20),
  Messwandler STRING(80),
  Filter STRING(80),
  Verantwortlich STRING(80),
  Cal_Faktor STRING(80),
  ZG_aktiv SMALLINT,
  Memo STRING(240),
  Zuendstrom FLOAT,
  ZuendRampe FLOAT,
  Impulsdauer FLOAT,
  FTestRampe FLOAT,
  MBZuendspannung SMALLINT,
  Triggerquelle SMALLINT,
  TTFGkanal SMALLINT,
  Triggerlevel FLOAT,
  Pretrigger SMALLINT,
  Aufzeichnungsdauer_12 FLOAT,
  Samplerate_12 FLOAT,
  Aufzeichnungsdauer_34 FLOAT,
  Samplerate_34 FLOAT,
  Kanal_1 SMALLINT,
  Kanal_2 SMALLINT,
  Kanal_3 SMALLINT,
  Kanal_4 SMALLINT,
  LV1_aktiv SMALLINT,
  LV1_TC SMALLINT,
  LV1_LP SMALLINT,
  LV1_TS FLOAT,
  LV1_SC FLOAT,
  LV1_MU STRING(5),
  LV2_aktiv SMALLINT,
  LV2_TC SMALLINT,
  LV2_LP SMALLINT,
  LV2_TS FLOAT,
  LV2_SC FLOAT,
  LV2_MU STRING(5),
  Ext1_Title STRING(40),
  EXt1_Fullrange STRING(20),
  Ext1_ADCRange SMALLINT,
  Ext2_Title STRING(40),
  Ext2_Fullrange STRING(20),
  Ext2_ADCRange SMALLINT,
  Ext3_Title STRING(40),
  Ext3_Fullrange STRING(20),
  Ext3_ADCRange SMALLINT,
  Ext4_Title STRING(40),
  Ext4_Fullrange STRING(20),
  Ext4_ADCRange SMALLINT,
  Kennfeld_Title STRING(40),
  Status SMALLINT,
  use_Kennung SMALLINT,
  Pakey AUTOINC
);
CREATE UNIQUE INDEX PAID_PaKey ON PA_auftraege (PruefauftragsID NOCASE, Pakey);
CREATE INDEX Pakey ON PA_auftraege (Pakey);

CREATE TABLE pp_plaene (
  PruefplanID STRING(40) NOT NULL,
  VersionID STRING(10),
  Planer STRING(80),
  Memo STRING(240),
  ZG_konfig STRING(80),
  ZG_aktiv SMALLINT,
  Zuendstrom FLOAT,
  ZuendRampe FLOAT,
  Impulsdauer FLOAT,
  FTestRampe FLOAT,
  MBZuendspannung SMALLINT,
  TTFGKanal SMALLINT,
  Tr_konfig STRING(80),
  Aufzeichnungsdauer_12 FLOAT,
  Samplerate_12 FLOAT,
  Aufzeichnungsdauer_34 FLOAT,
  Samplerate_34 FLOAT,
  Triggerquelle SMALLINT,
  Triggerlevel FLOAT,
  Pretrigger SMALLINT,
  Kanal_1 SMALLINT,
  Kanal_2 SMALLINT,
  Kanal_3 SMALLINT,
  Kanal_4 SMALLINT,
  LV1_aktiv SMALLINT,
  LV1_Konfig STRING(40),
  LV1_TC SMALLINT,
  LV1_LP SMALLINT,
  LV1_TS FLOAT,
  LV1_SC FLOAT,
  LV1_MU STRING(5),
  LV2_aktiv SMALLINT,
  LV2_Konfig STRING(40),
  LV2_TC SMALLINT,
  LV2_LP SMALLINT,
  LV2_TS FLOAT,
  LV2_SC FLOAT,
  LV2_MU STRING(5),
  Ext1_Title STRING(40),
  Ext1_Fullrange STRING(20),
  Ext1_ADCRange SMALLINT,
  Ext2_Title STRING(40),
  Ext2_Fullrange STRING(20),
  Ext2_ADCRange SMALLINT,
  Ext3_Title STRING(40),
  Ext3_Fullrange STRING(20),
  Ext3_ADCRange SMALLINT,
  Ext4_Title STRING(40),
  Ext4_Fullrange STRING(20),
  Ext4_ADCRange STRING(20),
  Kennfeld_title STRING(40),
  PPKey AUTOINC
);
CREATE UNIQUE INDEX PPId_Vers_Ppkey ON pp_plaene (PruefplanID NOCASE, VersionID NOCASE, PPKey);

CREATE TABLE pp_merkmale (
  Ppkey INTEGER NOT NULL,
  Merkmalnr SMALLINT,
  Merkmalbez STRING(40),
  Messgroesse STRING(10),
  OT FLOAT,
  UT FLOAT,
  Formel STRING(255)
);
CREATE UNIQUE INDEX Ppkey_Merkmalnr ON pp_merkmale (Ppkey, Merkmalnr);

CREATE TABLE pa_merkmale (
  PaKey INTEGER NOT NULL,
  Merkmalnr SMALLINT,
  Merkmalbez STRING(40),
  Messgroesse STRING(10),
  OT FLOAT,
  UT FLOAT,
  Formel STRING(255),
  MWTemp STRING(40)
);
CREATE INDEX Pakey_MMnr ON pa_merkmale (PaKey, Merkmalnr);

CREATE TABLE Pa_Messwerte (
  Pakey INTEGER NOT NULL,
  Schuss INTEGER,
  Merkmalnr INTEGER,
  Merkmalbez STRING(40),
  Wert FLOAT,
  Einheit STRING(20),
  Valid SMALLINT,
  NIO SMALLINT,
  Kennung STRING(20)
);
CREATE INDEX Pakey_Schuss_MMnr ON Pa_Messwerte (Pakey, Schuss, Merkmalnr);

CREATE TABLE Pa_Zuendungen (
  Pakey INTEGER NOT NULL,
  Schuss INTEGER,
  Kennung STRING(20),
  Valid SMALLINT,
  Zeitpunkt DATETIME,
  R_vorher FLOAT,
  R_Nachher FLOAT,
  Gezuendet SMALLINT,
  Param STRING(20),
  Label1 STRING(20),
  Scale1min FLOAT,
  Scale1max FLOAT,
  Ticks1 FLOAT,
  Max1 FLOAT,
  Anz1 INTEGER,
  Format1 STRING(10),
  Einheit1 STRING(10),
  Label2 STRING(20),
  Scale2min FLOAT,
  Scale2max FLOAT,
  Ticks2 FLOAT,
  Max2 FLOAT,
  Anz2 INTEGER,
  Format2 STRING(10),
  Einheit2 STRING(10),
  Label3 STRING(20),
  Scale3min FLOAT,
  Scale3max FLOAT,
  Ticks3 FLOAT,
  Max3 FLOAT,
  Anz3 INTEGER,
  Format3 STRING(10),
  Einheit3 STRING(10),
  Label4 STRING(20),
  Scale4min FLOAT,
  Scale4max FLOAT,
  Ticks4 FLOAT,
  Max4 FLOAT,
  Anz4 INTEGER,
  Format4 STRING(10),
  Einheit4 STRING(10),
  Overflow1 SMALLINT,
  Overflow2 SMALLINT,
  Overflow3 SMALLINT,
  Overflow4 SMALLINT,
  Aktiv1 SMALLINT,
  Aktiv2 SMALLINT,
  Aktiv3 SMALLINT,
  Aktiv4 SMALLINT,
  Zuendstrom FLOAT,
  Impulsdauer FLOAT,
  TTFG FLOAT,
  TTFGKanal SMALLINT,
  ZuendRampe FLOAT,
  FTestRampe FLOAT
);
CREATE UNIQUE INDEX Pakey_Schuss ON Pa_Zuendungen (Pakey, Schuss);

CREATE TABLE frei_zuendungen (
  SchussID STRING(80),
  Zeitpunkt DATETIME,
  R_vorher FLOAT,
  R_Nachher FLOAT,
  Gezuendet SMALLINT,
  Param STRING(20),
  Aktiv1 SMALLINT,
  Label1 STRING(20),
  Scale1min FLOAT,
  Scale1max FLOAT,
  Ticks1 FLOAT,
  Max1 FLOAT,
  Anz1 INTEGER,
  Format1 STRING(10),
  Einheit1 STRING(10),
  Overflow1 SMALLINT,
  Aktiv2 SMALLINT,
  Label2 STRING(20),
  Scale2min FLOAT,
  Scale2max FLOAT,
  Ticks2 FLOAT,
  Max2 FLOAT,
  Anz2 INTEGER,
  Format2 STRING(10),
  Einheit2 STRING(10),
  Overflow2 SMALLINT,
  Aktiv3 SMALLINT,
  Label3 STRING(20),
  Scale3min FLOAT,
  Scale3max FLOAT,
  Ticks3 FLOAT,
  Max3 FLOAT,
  Anz3 INTEGER,
  Format3 STRING(10),
  Einheit3 STRING(10),
  Overflow3 SMALLINT,
  Aktiv4 SMALLINT,
  Label4 STRING(20),
  Scale4min FLOAT,
  Scale4max FLOAT,
  Ticks4 FLOAT,
  Max4 FLOAT,
  Anz4 INTEGER,
  Format4 STRING(10),
  Einheit4 STRING(10),
  Overflow4 SMALLINT,
  Zuendstrom FLOAT,
  Impulsdauer FLOAT,
  TTFG FLOAT,
  TTFGKanal SMALLINT,
  ZuendRampe FLOAT,
  FtestRampe FLOAT
);
CREATE UNIQUE INDEX Schuss ON frei_zuendungen (SchussID);

CREATE TABLE frei_messwerte (
  SchussID STRING(80),
  Merkmalbez STRING(40),
  Wert FLOAT,
  Einheit STRING(20),
  NIO SMALLINT
);
CREATE INDEX Schuss_MM ON frei_messwerte (SchussID, Merkmalbez);

CREATE TABLE frei_merkmale (
  Merkmalbez STRING(40),
  Messgroesse STRING(10),
  Formel STRING(255)
);
CREATE INDEX mmbez ON frei_merkmale (Merkmalbez);

CREATE TABLE USCAR_messwerte (
  Merkmalbez STRING(20),
  SchussID STRING(80),
  Wert STRING(10),
  Einheit STRING(10)
);
CREATE INDEX Schuss_MM ON USCAR_messwerte (SchussID, Merkmalbez);

CREATE TABLE USCAR_merkmale (
  Nominal FLOAT,
  OT FLOAT,
  UT FLOAT,
  Merkmalbez STRING(8),
  Merkmalname STRING(20),
  Punkte SMALLINT,
  aktiv INTEGER,
  Param STRING(8)
);
CREATE INDEX MMName ON USCAR_merkmale (Merkmalname);

CREATE TABLE Setup_LV (
  Title STRING(40),
  TC SMALLINT,
  LP SMALLINT,
  TS FLOAT,
  SC FLOAT,
  MU STRING(10)
);
CREATE INDEX Title ON Setup_LV (Title);

CREATE TABLE Setup_TR (
  Title STRING(40),
  Triggerquelle SMALLINT,
  Triggerlevel_bar FLOAT,
  PretriggerProz SMALLINT,
  Aufzeichnungsdauer_12 FLOAT,
  Aufzeichnungsdauer_34 FLOAT,
  Samplerate_34 FLOAT,
  Samplerate_12 FLOAT,
  TTFGkanal SMALLINT
);
CREATE INDEX Title ON Setup_TR (Title);

CREATE TABLE Setup_KLD (
  Title STRING(40),
  Zuendstrom FLOAT,
  Impulsdauer FLOAT,
  MB_Spannung SMALLINT,
  Zuendrampe FLOAT,
  FTestRampe FLOAT
);
CREATE INDEX Title ON Setup_KLD (Title);

CREATE TABLE Setup_Ext (
  Title STRING(40),
  Fullrange STRING(20),
  Beschreibung STRING(80),
  ADCSense FLOAT
);
CREATE INDEX Title ON Setup_Ext (Title);

CREATE TABLE Setup_KF (
  Title STRING(40),
  Daten MEMO
);
CREATE INDEX Title ON Setup_KF (Title);

CREATE TABLE setup_fo (
  Merkmalbez STRING(40),
  Formel STRING(255),
  Messgroesse STRING(10)
);
CREATE INDEX Title ON setup_fo (Merkmalbez);
