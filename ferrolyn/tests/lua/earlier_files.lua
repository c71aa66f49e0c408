-- Files an earlier version stored: the reflection recalibration of a file
-- of 240,000 empty slices goes past the load (it fails later, on what the
-- file holds), and a file the reader refuses names its cause in the
-- warning text.
-- Arguments: sensor database, the compressed file.
local check = require "check"
local F = require "Ferrolyn"
local sensordb = assert(arg[1], "sensor database")
local packed = assert(arg[2], "compressed XML file")

local xml = "earlier_slices.xml"
assert(os.execute(string.format("xz -dc '%s' > %s", packed, xml)), "xz -dc")

F.set_config { sensordb = sensordb }
check.err(F.generate_buf4("CX-C3", nil, nil), 0, nil, "generate_buf4")
check.err(F.set_serialnumber_buf("S-1"), 0, nil, "serial number")
-- Read whole, the file names another sensor than the working set.
check.err(F.recal_abso_refl_buf(nil, xml, nil), 102, xml, "past the load")
check.eq(F.warning_messages(), "", "no refusal of the file")

-- Cut short, it is refused, and the caller reads why.
local f = assert(io.open(xml, "rb"))
local text = f:read(4096)
f:close()
f = assert(io.open("cut.xml", "wb"))
f:write(text)
f:close()
check.err(F.recal_abso_refl_buf(nil, "cut.xml", nil), 107, nil, "a cut file")
check.eq(F.warning_messages(), "cut.xml: not well-formed XML.\n", "the cause in the warning text")
os.remove("cut.xml")
os.remove(xml)
check.finish()
