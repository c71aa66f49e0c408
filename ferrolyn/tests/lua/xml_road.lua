-- The XML road of the module as it is installed: required through a link
-- named Ferrolyn.so in another folder, or as a copy without Sorrelby beside
-- it; either way the reflection recalibration from an XML file binds
-- Sorrelby and fills the table.
-- Arguments: sensor database, the XML reflection coefficient file.
local check = require "check"
local F = require "Ferrolyn"
local sensordb = assert(arg[1], "sensor database")
local xml = assert(arg[2], "XML file")

F.set_config { sensordb = sensordb }
local e = F.generate_buf4("CX-C3", nil, nil)
check.err(e, 0, nil, "generate_buf4")
check.err(F.set_serialnumber_buf("S-1"), 0, nil, "serial number")
check.err(F.recal_abso_refl_buf(nil, xml, nil), 0, nil, "reflection recalibration from the XML file")
check.err(F.recal_abso_refl_buf(nil, xml, nil), 0, nil, "again on the same binding")

check.err(F.visualize_buf("xml_road_report.txt", nil), 0, nil, "report")
local f = assert(io.open("xml_road_report.txt", "rb"))
local report = f:read("a")
f:close()
os.remove("xml_road_report.txt")
check.ok(report:find("{1.00000e+09 Hz,  1.000e-03 W}, {  1.2500e-02,  -3.0000e-03, 0.0020}", 1, true),
         "the file's first point in the reflection table")
check.finish()
