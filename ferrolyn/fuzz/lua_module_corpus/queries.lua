local F = Ferrolyn
F.sensorDB_parse3(nil, "1000", "std")
for id = 0, 100 do F.sensorDB_query(id, id % 3) end
F.set_s_para_global_flags(F.sParaCorr.useFactoryFlags)
F.swap_s_para_devices(0, -1)
F.clip_calfreqs_buf("1e9")
F.recal_testpower_buf(1e-3)
F.error_text({ type = 2, file = 3 })
F.error_text(setmetatable({}, { __index = function(t, k) return k == "type" and 104 or "f" end }))
